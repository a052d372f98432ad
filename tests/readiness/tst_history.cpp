// The local history on real SQLite files: what a row holds, how long it is
// kept, what the reader makes of it, and that every fault of the database
// is logged once an hour and never stops the caller.
#include "engine/commandrequest.h"
#include "engine/finishedtest.h"
#include "historyfixture.h"
#include "readiness/historydatabase.h"
#include "readiness/historyreader.h"
#include "readiness/historystore.h"
#include "readiness/historywriter.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

// The file modes, a process that may not change them, and a file system to
// fill are Linux's; the Windows build runs the rest of the suite.
#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Readiness;

namespace {
const QDateTime t0 = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);

// Counts the writer's fault lines and what is said about a missing driver;
// anything else goes on to the default.
QStringList faultLines;
QStringList driverLines;
QtMessageHandler previousHandler = nullptr;
void countFaults(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith("HistoryWriter - cannot"))
        faultLines << message;
    else if (type == QtWarningMsg && (message.startsWith("HistoryWriter - the local history") ||
                                      message.startsWith("QSqlDatabase")))
        driverLines << message;
    else
        previousHandler(type, context, message);
}

struct Clock
{
    QDateTime now = t0;
    HistoryWriter::Options options(int busyTimeoutMs = 0)
    {
        HistoryWriter::Options o;
        o.busyTimeoutMs = busyTimeoutMs;
        o.clock = [this] { return now; };
        return o;
    }
};

int rowsIn(const QString &path)
{
    HistoryReader reader(path);
    if (!reader.open())
        return -1;
    return reader.count(t0.addYears(-1), t0.addYears(1));
}

#ifdef Q_OS_LINUX
// Makes every chmod of this process fail, as on a file system that ignores
// modes: whatever a file is created with is what it keeps.
bool refuseChmod()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#ifdef __NR_chmod
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_chmod, 3, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 3, 0),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmod, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fchmodat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    struct sock_fprog program = {sizeof(filter) / sizeof(filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#endif

// Holds the write lock of a history as another process's writer would.
class Locker
{
public:
    explicit Locker(const QString &path) : name(QUuid::createUuid().toString())
    {
        auto database = QSqlDatabase::addDatabase("QSQLITE", name);
        database.setDatabaseName(path);
        database.open();
        QSqlQuery(database).exec("BEGIN EXCLUSIVE");
    }
    ~Locker() { release(); }
    void release()
    {
        if (!QSqlDatabase::contains(name))
            return;
        {
            auto database = QSqlDatabase::database(name, false);
            QSqlQuery(database).exec("ROLLBACK");
            database.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    QString name;
};
} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void rowIsPrivateAndInWalMode();
    void keepsThirtyDaysPruningAtMostHourly();
    void createdPrivateFromTheStart();
    void writerMakesItsFolder();
    void keepsWithinItsSizeOldestFirst();
    void pageCacheStaysSmallAsTheHistoryGrows();
    void readerTakesNewestSuccessfulResult();
    void readerSeesWhatTheRunningWriterStored();
    void readerSeriesSkipsMissingFigures();
    void readerInterruptsALongQuery();
    void originAndDestinationOfFinishedRuns_data();
    void originAndDestinationOfFinishedRuns();
    void faultIsLoggedOnceAnHourAndHeals_data();
    void faultIsLoggedOnceAnHourAndHeals();
    void storeNeverWaitsForALockedDatabase();
    void diskFull();
    void withoutTheDriverSaysSoOnce();
    void defaultPathIsTheUsersOwn();

private:
    QTemporaryDir dir;
    QString path;
};

void TestHistory::initTestCase()
{
    QVERIFY(dir.isValid());
    previousHandler = qInstallMessageHandler(countFaults);
}

void TestHistory::init()
{
    faultLines.clear();
    driverLines.clear();
    path =
        dir.filePath(QString(QTest::currentTestFunction()) + QTest::currentDataTag() + ".sqlite");
}

void TestHistory::cleanupTestCase()
{
    qInstallMessageHandler(previousHandler);
}

void TestHistory::writerMakesItsFolder()
{
    // As on a new Windows account, where nothing else makes the folder.
    const QString fresh = dir.filePath("new-account/Qova Network Test/history.sqlite");
    {
        HistoryWriter writer(fresh, {});
        writer.write(Fixture::record("udpping", t0, Fixture::udpPing(0.04, 12.5)));
    }
    QVERIFY(QFile::exists(fresh));
    QVERIFY2(faultLines.isEmpty(), qPrintable(faultLines.join('\n')));
}

void TestHistory::rowIsPrivateAndInWalMode()
{
    HistoryRecord stored = Fixture::record("udpping", t0, Fixture::udpPing(0.04, 12.5));
    stored.origin = "in-depth";
    {
        HistoryWriter writer(path, {});
        writer.write(stored);
        // While the probe runs its WAL file exists beside the database.
        for (const QString &file : {path, path + "-wal"}) {
            QVERIFY2(QFile::exists(file), qPrintable(file));
#ifdef Q_OS_LINUX
            struct stat status = {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
            QCOMPARE(status.st_mode & 0777, 0600u);
#endif
        }
    }

    auto database = QSqlDatabase::addDatabase("QSQLITE", "inspect");
    database.setDatabaseName(path);
    QVERIFY(database.open());
    {
        QSqlQuery query(database);
        QVERIFY(query.exec("PRAGMA journal_mode") && query.next());
        QCOMPARE(query.value(0).toString(), QString("wal"));
        QVERIFY(query.exec("SELECT time, type, destination, test_code, origin, success, document "
                           "FROM results") &&
                query.next());
        QCOMPARE(query.value(0).toLongLong(), t0.toMSecsSinceEpoch());
        QCOMPARE(query.value(1).toString(), QString("udpping"));
        QCOMPARE(query.value(2).toString(), QString("198.18.2.2"));
        QCOMPARE(query.value(3).toString(), stored.testCode.toString(QUuid::WithoutBraces));
        QCOMPARE(query.value(4).toString(), QString("in-depth"));
        QCOMPARE(query.value(5).toInt(), 1);
        QCOMPARE(QJsonDocument::fromJson(query.value(6).toByteArray()).object(), stored.document);
    }
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase("inspect");
}

void TestHistory::keepsThirtyDaysPruningAtMostHourly()
{
    Clock clock;
    {
        HistoryWriter writer(path, clock.options());
        // The first write prunes: the 31-day-old row goes, the 29-day-old stays.
        writer.write(Fixture::record("dns", t0.addDays(-31), {}));
        writer.write(Fixture::record("dns", t0.addDays(-29), {}));
        QCOMPARE(rowsIn(path), 1);
        clock.now = t0.addSecs(1800);
        writer.write(Fixture::record("dns", t0.addDays(-40), {}));
        QCOMPARE(rowsIn(path), 2);
        clock.now = t0.addSecs(3600);
        writer.write(Fixture::record("dns", t0, {}));
        QCOMPARE(rowsIn(path), 2);
    }
    QVERIFY(faultLines.isEmpty());
}

// Private from the first byte: with chmod refused (and a umask that lets
// others read), a file created first and restricted afterwards stays
// readable by everyone.
void TestHistory::createdPrivateFromTheStart()
{
#ifndef Q_OS_LINUX
    QSKIP("file modes are Linux's; on Windows the user's own folder keeps the history private");
#else
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::umask(022);
        if (!refuseChmod())
            _exit(2);
        HistoryWriter writer(path, {});
        writer.write(Fixture::record("udpping", t0, Fixture::udpPing(0, 10)));
        _exit(0);
    }
    int status = -1;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    struct stat file = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &file), 0);
    QCOMPARE(file.st_mode & 0777, 0600u);
    QCOMPARE(rowsIn(path), 1);
#endif
}

void TestHistory::keepsWithinItsSizeOldestFirst()
{
    Clock clock;
    HistoryWriter::Options options = clock.options();
    options.maxBytes = 256 * 1024;
    // 8 KiB documents: 200 of them are six times the bound.
    QJsonObject large = Fixture::udpPing(0, 10);
    large.insert("padding", QString(8192, 'x'));
    {
        HistoryWriter writer(path, options);
        for (int i = 0; i < 200; ++i)
            writer.write(Fixture::record("udpping", t0.addSecs(60 * (i - 200)), large));
    }
    QVERIFY(faultLines.isEmpty());
    auto database = QSqlDatabase::addDatabase("QSQLITE", "size");
    database.setDatabaseName(path);
    QVERIFY(database.open());
    {
        QSqlQuery query(database);
        QVERIFY(query.exec("SELECT count(*), min(time), max(time) FROM results") && query.next());
        const int rows = query.value(0).toInt();
        QVERIFY2(rows > 10 && rows < 40, qPrintable(QString::number(rows)));
        // The newest rows stayed, the oldest went.
        QCOMPARE(query.value(2).toLongLong(), t0.addSecs(-60).toMSecsSinceEpoch());
        QCOMPARE(query.value(1).toLongLong(), t0.addSecs(-60 * rows).toMSecsSinceEpoch());
        // Freed pages are reused, so the file itself stays near the bound.
        QVERIFY(query.exec("PRAGMA page_count") && query.next());
        const qint64 pages = query.value(0).toLongLong();
        QVERIFY(query.exec("PRAGMA page_size") && query.next());
        QVERIFY2(pages * query.value(0).toLongLong() <= 2 * options.maxBytes,
                 qPrintable(QString::number(pages)));
    }
    database.close();
    database = QSqlDatabase();
    QSqlDatabase::removeDatabase("size");
}

// A soaking daemon's memory climbed for hours with the history behind it:
// SQLite keeps every page it has written until its cache is full.
void TestHistory::pageCacheStaysSmallAsTheHistoryGrows()
{
    Clock clock;
    QJsonObject large = Fixture::udpPing(0, 10);
    large.insert("padding", QString(8192, 'x'));
    const qint64 before = sqlite3_memory_used();
    HistoryWriter writer(path, clock.options());
    // About 5 MB of pages, more than twice SQLite's default cache.
    for (int i = 0; i < 600; ++i)
        writer.write(Fixture::record("udpping", t0.addSecs(60 * (i - 600)), large));
    QVERIFY(faultLines.isEmpty());
    QVERIFY(QFileInfo(path).size() + QFileInfo(path + "-wal").size() > 4 * 1024 * 1024);
    // The cache plus what a connection and its statements hold besides.
    const qint64 grown = sqlite3_memory_used() - before;
    QVERIFY2(grown < (HistoryWriter::pageCacheKiB + 512) * 1024,
             qPrintable(QString::number(grown)));
}

// The window and qova-readiness read while the probe's writer holds the
// history open in WAL mode: each stored row is there for them at once.
void TestHistory::readerSeesWhatTheRunningWriterStored()
{
    Clock clock;
    HistoryWriter writer(path, clock.options());
    for (int stored = 1; stored <= 3; ++stored) {
        writer.write(Fixture::record("udpping", t0.addSecs(-stored), Fixture::udpPing(0, 5)));
        QCOMPARE(rowsIn(path), stored);
    }
    QVERIFY(faultLines.isEmpty());
}

void TestHistory::readerTakesNewestSuccessfulResult()
{
    QVERIFY(Fixture::write(
        path, {Fixture::record("bandwidth", t0.addSecs(-7200), Fixture::bandwidth(10, 20)),
               Fixture::record("bandwidth", t0.addSecs(-3600), Fixture::bandwidth(30, 40)),
               // A refused bandwidth test measured nothing.
               Fixture::record("bandwidth", t0.addSecs(-60), Fixture::bandwidth(0, 0), false),
               // Written while the clock was a day ahead: not the newest.
               Fixture::record("bandwidth", t0.addDays(1), Fixture::bandwidth(90, 90)),
               Fixture::record("udpping", t0.addDays(-3), Fixture::udpPing(0, 5)),
               // Older than any period: still the newest of its type.
               Fixture::record("natbindingtimeout", t0.addDays(-10), Fixture::natTimeout(20))}));
    HistoryReader reader(path);
    QVERIFY2(reader.open(), qPrintable(reader.errorString()));
    const LatestResults all = reader.latest(t0);
    QVERIFY2(!reader.failed(), qPrintable(reader.errorString()));
    QCOMPARE(all.byType.size(), 3);
    QCOMPARE(all.byType.value("bandwidth").time, t0.addSecs(-3600));
    QCOMPARE(all.byType.value("bandwidth").document.value("up_upstream_bandwidth_avg").toDouble(),
             30.0);
    QCOMPARE(all.byType.value("natbindingtimeout").time, t0.addDays(-10));
    QCOMPARE(all.now, t0);
    // The week's runs, newest first, without the refused or the future one.
    QCOMPARE(all.recent.value("bandwidth").size(), 2);
    QCOMPARE(all.recent.value("bandwidth").at(1).time, t0.addSecs(-7200));
    QCOMPARE(all.recent.value("udpping").size(), 1);
    QVERIFY(!all.recent.contains("natbindingtimeout"));
    QCOMPARE(reader.count(t0.addDays(-1), t0), 3);
}

void TestHistory::readerSeriesSkipsMissingFigures()
{
    QJsonObject fewPackets = Fixture::udpStream(1.0, 0.5, 2.0, 0.9);
    fewPackets.remove("upstream_jitter");
    QVERIFY(Fixture::write(
        path, {Fixture::record("udpstream", t0.addSecs(-600), fewPackets),
               Fixture::record("udpstream", t0.addSecs(-1200), Fixture::udpStream(4, 0, 5, 0)),
               Fixture::record("udpstream", t0.addDays(-2), Fixture::udpStream(9, 0, 9, 0))}));
    HistoryReader reader(path);
    QVERIFY(reader.open());
    const auto series =
        reader.series("udpstream", {"upstream_jitter", "downstream_jitter"}, t0.addDays(-1), t0);
    QCOMPARE(series.value("upstream_jitter").size(), 1);
    QCOMPARE(series.value("upstream_jitter").at(0).value, 4.0);
    QCOMPARE(series.value("downstream_jitter").size(), 2);
    QCOMPARE(series.value("downstream_jitter").at(0).time, t0.addSecs(-1200));
    QCOMPARE(series.value("downstream_jitter").at(1).value, 2.0);
}

// A file can make SQLite work for as long as its author likes; the reader
// stops a query at its time limit (here none at all) and says so.
void TestHistory::readerInterruptsALongQuery()
{
    if (!HistoryReader::canInterrupt())
        QSKIP("this build cannot interrupt SQLite");
    QVector<HistoryRecord> records;
    for (int i = 0; i < 300; ++i)
        records << Fixture::record("udpping", t0.addSecs(-60 * i), Fixture::udpPing(0, 10));
    QVERIFY(Fixture::write(path, records));
    HistoryReader patient(path);
    QVERIFY(patient.open());
    QCOMPARE(patient.latest(t0).recent.value("udpping").size(), 300);
    QVERIFY(!patient.failed());

    HistoryReader hasty(path, QStringLiteral("QSQLITE"), 0);
    QVERIFY2(hasty.open(), qPrintable(hasty.errorString()));
    const LatestResults latest = hasty.latest(t0);
    QVERIFY(hasty.failed());
    QVERIFY2(hasty.errorString().contains("took longer than 0 s"), qPrintable(hasty.errorString()));
    QVERIFY(latest.recent.value("udpping").size() < 300);
}

void TestHistory::originAndDestinationOfFinishedRuns_data()
{
    QTest::addColumn<QString>("requestType");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("expectedOrigin");
    QTest::addColumn<QString>("expectedDestination");
    const QJsonObject withAddress{{"destination", "198.18.2.2"}};
    QTest::newRow("periodic cycle")
        << QString() << RequestOrigin::Periodic << withAddress << "periodic"
        << "198.18.2.2";
    QTest::newRow("in-depth cycle")
        << QString() << RequestOrigin::InDepth << withAddress << "in-depth"
        << "198.18.2.2";
    QTest::newRow("scheduled command")
        << RequestType::Scheduled << QString() << withAddress << "scheduled"
        << "198.18.2.2";
    QTest::newRow("immediate command, no address in the data")
        << RequestType::Immediate << QString() << QJsonObject() << "immediate"
        << "server.lab";
}

void TestHistory::originAndDestinationOfFinishedRuns()
{
    QFETCH(QString, requestType);
    QFETCH(QString, origin);
    QFETCH(QJsonObject, data);
    QFETCH(QString, expectedOrigin);
    QFETCH(QString, expectedDestination);
    CommandRequest request("TST_TCP", "server.lab 443", "note");
    request.setTestCode(QUuid::createUuid());
    request.setRequestType(requestType);
    request.setOrigin(origin);
    const HistoryRecord record = recordOfFinishedTest(request, "tcp", data, false, t0);
    QCOMPARE(record.origin, expectedOrigin);
    QCOMPARE(record.destination, expectedDestination);
    QCOMPARE(record.testCode, request.getTestCode());
    QCOMPARE(record.time, t0);
    QVERIFY(!record.success);
}

void TestHistory::faultIsLoggedOnceAnHourAndHeals_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("unwritable folder") << "unwritable";
    QTest::newRow("locked by another writer") << "locked";
    QTest::newRow("corrupt file") << "corrupt";
}

void TestHistory::faultIsLoggedOnceAnHourAndHeals()
{
    QFETCH(QString, fault);
    QString target = path;
    std::unique_ptr<Locker> locker;
    if (fault == "unwritable") {
        // A file where the folder should be: not even root can create there.
        QFile blocker(dir.filePath("blocker-" + QString(QTest::currentDataTag())));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        target = blocker.fileName() + "/history.sqlite";
    } else if (fault == "locked") {
        QVERIFY(Fixture::write(target, {Fixture::record("dns", t0, {})}));
        locker = std::make_unique<Locker>(target);
    } else {
        QFile garbage(target);
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(8192, 'x'));
        garbage.close();
    }

    Clock clock;
    HistoryWriter writer(target, clock.options());
    QSignalSpy written(&writer, &HistoryWriter::written);
    for (int i = 0; i < 3; ++i)
        writer.write(Fixture::record("udpping", t0, Fixture::udpPing(0, 1)));
    QCOMPARE(written.size(), 3);
    QCOMPARE(written.at(2).at(0).toBool(), false);
    QCOMPARE(faultLines.size(), 1);
    QVERIFY2(faultLines.at(0).contains(target), qPrintable(faultLines.at(0)));

    clock.now = t0.addSecs(3599);
    writer.write(Fixture::record("udpping", t0, Fixture::udpPing(0, 1)));
    QCOMPARE(faultLines.size(), 1);
    clock.now = t0.addSecs(3600);
    writer.write(Fixture::record("udpping", t0, Fixture::udpPing(0, 1)));
    QCOMPARE(faultLines.size(), 2);

    // Once the cause is gone the next row is stored without a restart.
    if (fault == "unwritable") {
        QVERIFY(QFile::remove(dir.filePath("blocker-" + QString(QTest::currentDataTag()))));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
    } else if (fault == "locked") {
        locker->release();
    } else {
        QVERIFY(QFile::remove(target));
    }
    writer.write(Fixture::record("udpping", t0, Fixture::udpPing(0, 1)));
    QCOMPARE(written.last().at(0).toBool(), true);
}

void TestHistory::storeNeverWaitsForALockedDatabase()
{
    QVERIFY(Fixture::write(path, {Fixture::record("dns", t0, {})}));
    Locker locker(path);
    // The writer would wait a minute for the lock; the test releases it only
    // after record() has returned three times, which a blocking store could
    // never let happen.
    HistoryWriter::Options patient;
    patient.busyTimeoutMs = 60000;
    HistoryStore store(path, patient);
    QSignalSpy written(&store, &HistoryStore::recordWritten);
    for (int i = 0; i < 3; ++i)
        store.record(Fixture::record("udpping", t0, Fixture::udpPing(0, 1)));
    locker.release();
    QTRY_COMPARE_WITH_TIMEOUT(written.size(), 3, 30000);
    for (const auto &arguments : written)
        QVERIFY(arguments.at(0).toBool());
    QCOMPARE(rowsIn(path), 4);
    QVERIFY(faultLines.isEmpty());
}

void TestHistory::diskFull()
{
#ifndef Q_OS_LINUX
    QSKIP("fills a small tmpfs in a private mount namespace");
#else
    // Needs a file system of its own to fill: a small tmpfs in a private
    // mount namespace (CTest runs this case under unshare as root).
    auto namespaceOf = [](const QString &process) {
        struct stat status = {};
        ::stat(QFile::encodeName("/proc/" + process + "/ns/mnt").constData(), &status);
        return status.st_ino;
    };
    if (geteuid() != 0 || namespaceOf("self") == namespaceOf(QString::number(getppid())))
        QSKIP("needs root in a private mount namespace (unshare --mount)");
    const QString mountPoint = dir.filePath("tiny");
    QVERIFY(QDir().mkpath(mountPoint));
    QCOMPARE(::mount("tmpfs", mountPoint.toLocal8Bit().constData(), "tmpfs", 0, "size=96k"), 0);
    const QString target = mountPoint + "/history.sqlite";
    {
        Clock clock;
        HistoryWriter writer(target, clock.options());
        QSignalSpy written(&writer, &HistoryWriter::written);
        QJsonObject bulky = Fixture::udpPing(0, 1);
        bulky.insert("padding", QString(8000, 'p'));
        int attempts = 0;
        while (attempts < 200 && (written.isEmpty() || written.last().at(0).toBool())) {
            writer.write(Fixture::record("udpping", t0, bulky));
            ++attempts;
        }
        QVERIFY2(attempts < 200, "the small file system never filled up");
        for (int i = 0; i < 3; ++i)
            writer.write(Fixture::record("udpping", t0, bulky));
        QCOMPARE(faultLines.size(), 1);
        QVERIFY2(faultLines.at(0).contains("full"), qPrintable(faultLines.at(0)));
    }
    QCOMPARE(::umount(mountPoint.toLocal8Bit().constData()), 0);
#endif
}

void TestHistory::withoutTheDriverSaysSoOnce()
{
    // As in a build whose Qt has no SQLite driver: one clear line when the
    // store starts, then every result is passed over in silence and no file
    // is left behind.
    Clock clock;
    HistoryWriter::Options options = clock.options();
    options.driver = "QNOSUCHDRIVER";
    {
        HistoryStore store(path, options);
        QSignalSpy written(&store, &HistoryStore::recordWritten);
        for (int i = 0; i < 3; ++i)
            store.record(Fixture::record("udpping", t0, Fixture::udpPing(0, 1)));
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 3, 30000);
        for (const auto &arguments : written)
            QVERIFY(!arguments.at(0).toBool());
    }
    QCOMPARE(driverLines.size(), 1);
    QVERIFY2(driverLines.at(0).contains("not available in this build"),
             qPrintable(driverLines.at(0)));
    QVERIFY(faultLines.isEmpty());
    QVERIFY(!QFile::exists(path));
    // The window and the report then say why they stay empty, instead of
    // "nothing stored yet".
    HistoryReader reader(path, "QNOSUCHDRIVER");
    QVERIFY(!reader.open());
    QVERIFY(!reader.isMissing());
    QVERIFY2(reader.errorString().contains("driver is missing from this installation"),
             qPrintable(reader.errorString()));
}

// The probe, the window and qova-readiness find the history here without
// being told.
void TestHistory::defaultPathIsTheUsersOwn()
{
    QCoreApplication::setOrganizationName("BrenvikInc");
    QCoreApplication::setApplicationName("Qova Network Test");
    const QSettings native;
#ifdef Q_OS_WIN
    // Beside a registry key there is no folder: the user's application data.
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#else
    const QString expected = QFileInfo(native.fileName()).absolutePath();
#endif
    QCOMPARE(defaultHistoryPath(native), QDir(expected).filePath("history.sqlite"));
    const QSettings file(dir.filePath("probe.ini"), QSettings::IniFormat);
    QCOMPARE(defaultHistoryPath(file), dir.filePath("history.sqlite"));
}

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
