// qova-readiness as a customer or a script runs it: its exit status, its
// three forms and its messages for histories that cannot be read.
#include "historyfixture.h"
#include "readiness/report.h"
#include "readiness/svgchart.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
const char tool[] = QOVA_READINESS_TOOL;

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run run(const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QString::fromLatin1(tool), arguments);
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return result;
    }
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // The C runtime writes Windows line ends; a carriage return of any
    // other kind still shows.
    result.out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.err.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    return result;
}

QVector<Readiness::HistoryRecord> with(QVector<Readiness::HistoryRecord> records,
                                       const QString &type, const QJsonObject &document)
{
    for (auto &r : records) {
        if (r.type == type)
            r.document = document;
    }
    return records;
}

QVector<Readiness::HistoryRecord> moved(QVector<Readiness::HistoryRecord> records,
                                        const QString &type, const QDateTime &time)
{
    for (auto &r : records) {
        if (r.type == type)
            r.time = time;
    }
    return records;
}

// Runs SQL on a file as anyone who can write it could.
bool plant(const QString &path, const QStringList &statements)
{
    bool ok = true;
    {
        auto database = QSqlDatabase::addDatabase("QSQLITE", "plant");
        database.setDatabaseName(path);
        ok = database.open();
        for (const QString &statement : statements) {
            QSqlQuery query(database);
            ok = ok && query.exec(statement);
        }
        database.close();
    }
    QSqlDatabase::removeDatabase("plant");
    return ok;
}

// Relative luminance of a "#rrggbb" colour, as WCAG defines it.
double luminance(const QString &colour)
{
    const auto channel = [&colour](int at) {
        const double c = colour.mid(at, 2).toInt(nullptr, 16) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

double contrast(const QString &a, const QString &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}
} // namespace

class TestReadinessTool : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exitStatusFollowsTheWorstVerdict_data();
    void exitStatusFollowsTheWorstVerdict();
    void unreadableHistories_data();
    void unreadableHistories();
    void jsonCarriesVerdictsAndLatestDocuments();
    void htmlIsSelfContainedWithCharts();
    void htmlRefusesTargetsThatAreNotPlainFiles_data();
    void htmlRefusesTargetsThatAreNotPlainFiles();
    void terminalEscapesControlCharacters();
    void hostileHistories_data();
    void hostileHistories();
    void documentedHistoryPathIsTheServices();
    void denseMonthDrawsLinesAndGapsStayGaps();
    void seriesDifferWithoutColour();

private:
    QTemporaryDir dir;
    QDateTime now;
};

void TestReadinessTool::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(QFile::exists(tool), tool);
    now = QDateTime::currentDateTimeUtc();
}

void TestReadinessTool::exitStatusFollowsTheWorstVerdict_data()
{
    QTest::addColumn<QVector<Readiness::HistoryRecord>>("records");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    const auto healthy = Fixture::healthyLine(now);
    QTest::newRow("healthy line: 0") << healthy << 0 << "GREEN   Call quality, sending";
    QTest::newRow("NAT forgets after 10 s: 2")
        << with(healthy, "natbindingtimeout", Fixture::natTimeout(10)) << 2 << "every 4 s";
    // 10 % of pings lost is 5 % each way.
    QTest::newRow("10 % ping loss injected: 1")
        << with(with(healthy, "udpping", Fixture::udpPing(0.10, 20)), "icmpping",
                Fixture::icmpPing(0.10, 20))
        << 1 << "AMBER   Path to the provider";
    QTest::newRow("only results older than the period: 3")
        << QVector<Readiness::HistoryRecord>{Fixture::record("udpping", now.addDays(-20),
                                                             Fixture::udpPing(0, 5))}
        << 3 << "last measured 20 days ago";
    QTest::newRow("a 10-day-old in-depth result is old, not missing: 0")
        << moved(healthy, "natbindingtimeout", now.addDays(-10).addSecs(-60)) << 0
        << "UNKNOWN NAT keepalive              The NAT binding timeout test was last measured 10 "
           "days ago";
    QTest::newRow("bandwidth server unreachable: grey, not red: 0")
        << with(healthy, "bandwidth", Fixture::bandwidth(0, 0)) << 0
        << "UNKNOWN Call capacity              Not measured: the last test could not reach the "
           "test server";
    QTest::newRow("UDP ping without replies: 2")
        << with(healthy, "udpping", Fixture::udpPing(1.0, 0, 0)) << 2
        << "None of the 250 UDP pings got a reply (100 % loss)";
}

void TestReadinessTool::exitStatusFollowsTheWorstVerdict()
{
    QFETCH(QVector<Readiness::HistoryRecord>, records);
    QFETCH(int, status);
    QFETCH(QString, says);
    const QString path = dir.filePath(QString(QTest::currentDataTag()) + ".sqlite");
    QVERIFY(Fixture::write(path, records));
    const Run result = run({"--database", path, "--since", "7d"});
    QVERIFY2(result.out.contains(says), qPrintable(result.out + result.err));
    QCOMPARE(result.status, status);
    // Not a terminal: no colour codes in a pasted report.
    QVERIFY(!result.out.contains(QChar(0x1b)));
}

void TestReadinessTool::unreadableHistories_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    QTest::newRow("missing file") << QByteArray() << QStringList() << 3 << "There is no history";
    QTest::newRow("not a database")
        << QByteArray(4096, 'x') << QStringList() << 4 << "cannot be read";
    QTest::newRow("bad period") << QByteArray(4096, 'x') << QStringList{"--since", "yesterday"}
                                << 64 << "--since takes a count";
}

void TestReadinessTool::unreadableHistories()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, says);
    const QString path = dir.filePath(QString(QTest::currentDataTag()) + ".sqlite");
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const Run result = run(QStringList{"--database", path} + arguments);
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
}

void TestReadinessTool::jsonCarriesVerdictsAndLatestDocuments()
{
    const QString path = dir.filePath("json.sqlite");
    QVERIFY(Fixture::write(
        path, with(Fixture::healthyLine(now), "natbindingtimeout", Fixture::natTimeout(20))));
    const Run result = run({"--database", path, "--json"});
    QCOMPARE(result.status, 1);
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(result.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(report.value("overall").toString(), QString("amber"));
    const QJsonArray verdicts = report.value("verdicts").toArray();
    QCOMPARE(verdicts.size(), 7);
    const QJsonObject nat = verdicts.at(3).toObject();
    QCOMPARE(nat.value("id").toString(), QString("nat_keepalive"));
    QCOMPARE(nat.value("level").toString(), QString("amber"));
    QCOMPARE(nat.value("figures").toObject().value("keepalive_interval_s").toInt(), 9);
    QVERIFY(QDateTime::fromString(nat.value("measured").toString(), Qt::ISODate).isValid());
    QCOMPARE(report.value("latest").toObject().value("udpping").toObject().value("document"),
             QJsonValue(Fixture::udpPing(0.0, 20.0)));
}

void TestReadinessTool::htmlIsSelfContainedWithCharts()
{
    const QString path = dir.filePath("html.sqlite");
    auto records = Fixture::healthyLine(now);
    for (int i = 1; i <= 30; ++i)
        records << Fixture::record("udpping", now.addSecs(-1200 * i),
                                   Fixture::udpPing(0.004 * (i % 3), 18 + i % 5));
    // The only DNS result, so it is the one the latest figures show.
    records[7].destination = "<script>alert(1)</script>";
    QCOMPARE(records[7].type, QString("dns"));
    QVERIFY(Fixture::write(path, records));
    const QString html = dir.filePath("report.html");
    const Run result = run({"--database", path, "--html", html, "--since", "24h"});
    QCOMPARE(result.status, 0);
    QFile file(html);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    QCOMPARE(page.count("<svg "), 4);
    QVERIFY(page.contains("&lt;script&gt;"));
    QVERIFY(!page.contains("<script"));
    // Nothing is fetched: the only URL is the SVG namespace name.
    QCOMPARE(page.count(QRegularExpression("(src|href)=")), 0);
    QCOMPARE(page.count("http"), page.count("http://www.w3.org/2000/svg"));
    // 31 round trips, two series (average as circles, maximum as squares)
    // in one chart, one stream point per direction, a marker per legend
    // entry.
    QCOMPARE(page.count("<circle"), 31 + 31 + 1 + 1 + 4);
    QCOMPARE(page.count("<rect"), 31 + 1 + 1 + 3);
}

void TestReadinessTool::htmlRefusesTargetsThatAreNotPlainFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
#ifdef Q_OS_WIN
    // Only administrators make symbolic links on Windows, and FIFOs are not
    // files there; a hard link is replaced by the new report, never written
    // through.
    QTest::newRow("hard link to another file") << "hardlink" << 0 << "";
#else
    QTest::newRow("link to another file") << "symlink" << 4 << "it is a symbolic link";
    QTest::newRow("dangling link") << "dangling" << 4 << "it is a symbolic link";
    QTest::newRow("hard link to another file") << "hardlink" << 4 << "it has other hard links";
    QTest::newRow("FIFO") << "fifo" << 4 << "it is not a regular file";
#endif
    QTest::newRow("directory") << "directory" << 4 << "not a regular file";
    QTest::newRow("an earlier report is replaced") << "file" << 0 << "";
}

// A root that writes a report into a folder others can write must not be
// turned into writing somewhere else.
void TestReadinessTool::htmlRefusesTargetsThatAreNotPlainFiles()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    QFETCH(QString, says);
    const QString history = dir.filePath("links.sqlite");
    if (!QFile::exists(history))
        QVERIFY(Fixture::write(history, Fixture::healthyLine(now)));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString victim = folder.filePath("victim");
    const QString target = folder.filePath("report.html");
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("precious\n");
    }
#ifdef Q_OS_WIN
    if (kind == "hardlink")
        QVERIFY(CreateHardLinkW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(target).utf16()),
                                reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(victim).utf16()),
                                nullptr));
#else
    const QByteArray t = QFile::encodeName(target);
    if (kind == "symlink")
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), t.constData()), 0);
    else if (kind == "dangling")
        QCOMPARE(::symlink(QFile::encodeName(folder.filePath("new")).constData(), t.constData()),
                 0);
    else if (kind == "hardlink")
        QCOMPARE(::link(QFile::encodeName(victim).constData(), t.constData()), 0);
    else if (kind == "fifo")
        QCOMPARE(::mkfifo(t.constData(), 0600), 0);
#endif
    else if (kind == "directory")
        QVERIFY(QDir().mkdir(target));
    else
        QVERIFY(QFile::copy(victim, target));

    const Run result = run({"--database", history, "--html", target});
    QCOMPARE(result.status, status);
    QVERIFY2(result.err.contains(says), qPrintable(result.err));
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("precious\n"));
    QVERIFY(!QFile::exists(folder.filePath("new")));
    if (status == 0) {
        QFile report(target);
        QVERIFY(report.open(QIODevice::ReadOnly));
        QVERIFY(report.readAll().startsWith("<!DOCTYPE html>"));
    }
}

// Destinations and names come from the network; in a terminal an escape
// sequence could rewrite a red line or set the window's title.
void TestReadinessTool::terminalEscapesControlCharacters()
{
    const QString path = dir.filePath("escapes.sqlite");
    auto records = Fixture::healthyLine(now);
    records[7].destination = "\x1b]0;owned\x07\x1b[2K";
    QJsonObject dns = Fixture::dns("SUCCESS", {"TIMEOUT"});
    dns.insert("a_lookup_name", QString("evil\x1b[1A\x1b[32mGREEN") + QChar(0x9b) + "2J");
    records[7].document = dns;
    QVERIFY(Fixture::write(path, records));
    const Run result = run({"--database", path});
    QCOMPARE(result.status, 2);
    for (const QChar c : result.out)
        QVERIFY2(c == '\n' ||
                     (c >= ' ' && c != QChar(0x7f) && (c < QChar(0x80) || c > QChar(0x9f))),
                 qPrintable(QString::number(c.unicode(), 16)));
    QVERIFY2(result.out.contains("\\u001b]0;owned\\u0007\\u001b[2K"), qPrintable(result.out));
    QVERIFY2(result.out.contains("No name server answered for evil\\u001b[1A\\u001b[32mGREEN"
                                 "\\u009b2J"),
             qPrintable(result.out));
}

void TestReadinessTool::hostileHistories_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("says");
    const QString columns = "time, type, destination, test_code, origin, success, document";
    // Endless and ever-growing: without the table check it hangs at full
    // CPU while its memory grows.
    QTest::newRow("a view with a recursive query")
        << QStringList{"CREATE VIEW results AS WITH RECURSIVE r(" + columns +
                       ") AS (SELECT 0, 'udpping', 'x', 'x', 'x', 1, '{}' UNION ALL SELECT "
                       "time + 1, type || type, destination, test_code, origin, success, "
                       "document FROM r) SELECT * FROM r"}
        << 4 << "not a table as the probe writes it";
    QTest::newRow("a table with other columns")
        << QStringList{"CREATE TABLE results (time INTEGER, type TEXT)"} << 4
        << "other columns than the probe writes";
    QTest::newRow("no results at all")
        << QStringList{"CREATE TABLE other (x)"} << 4 << "it holds no results table";
    // Opens and passes the checks, then fails in the first query: the
    // pages behind the schema are garbage.
    QTest::newRow("pages corrupted behind the schema")
        << QStringList{"corrupt"} << 4 << "reading the history";
    // A document beyond what one read may return is not read; the older
    // result of the same type is used instead.
    QTest::newRow("a newest result too large to read")
        << QStringList{"huge"} << 0 << "GREEN   Path to the provider";
}

void TestReadinessTool::hostileHistories()
{
    QFETCH(QStringList, statements);
    QFETCH(int, status);
    QFETCH(QString, says);
    const QString path = dir.filePath(QString(QTest::currentDataTag()) + ".sqlite");
    if (statements == QStringList{"corrupt"}) {
        QVector<Readiness::HistoryRecord> records = Fixture::healthyLine(now);
        for (int i = 0; i < 300; ++i)
            records << Fixture::record("udpping", now.addSecs(-60 * i - 7200),
                                       Fixture::udpPing(0.0, 20 + i % 7));
        QVERIFY(Fixture::write(path, records));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const qint64 size = file.size();
        QVERIFY(size > 16 * 4096);
        QVERIFY(file.seek(4096));
        QVERIFY(file.write(QByteArray(int(size - 4096), '\xa5')) == size - 4096);
    } else if (statements == QStringList{"huge"}) {
        QVERIFY(Fixture::write(path, Fixture::healthyLine(now)));
        QJsonObject huge = Fixture::udpPing(0.9, 900.0);
        huge.insert("padding", QString(1024 * 1024, 'x'));
        QVERIFY(Fixture::write(path, {Fixture::record("udpping", now.addSecs(-60), huge)}));
    } else {
        QVERIFY(plant(path, statements));
    }
    QElapsedTimer clock;
    clock.start();
    const Run result = run({"--database", path});
    QVERIFY2(result.status == status, qPrintable(result.out + result.err));
    QVERIFY2((result.out + result.err).contains(says), qPrintable(result.out + result.err));
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
}

// The documentation names the service's history where the service keeps it:
// the unit points the configuration folder at its state directory, and the
// history lies beside the settings in the organisation's folder there.
void TestReadinessTool::documentedHistoryPathIsTheServices()
{
    const QString documented = "/var/lib/qova-network-test/BrenvikInc/history.sqlite";
    for (const char *file : {"/docs/readiness.md", "/README.md"}) {
        QFile text(QStringLiteral(QOVA_SOURCE_DIR) + QLatin1String(file));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(text.readAll()).simplified();
        QVERIFY2(content.contains(documented), file);
        QVERIFY2(!content.contains("/var/lib/qova-network-test/history.sqlite"), file);
    }
    QFile unit(QStringLiteral(QOVA_SOURCE_DIR "/packaging/qova-network-test.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QVERIFY(unit.readAll().contains("XDG_CONFIG_HOME=%S/qova-network-test"));
#ifdef Q_OS_WIN
    QSKIP("the service and its folders are Linux's; on Windows the history lies in the user's "
          "application data folder");
#endif

    // The same layout under a temporary state directory.
    QTemporaryDir state;
    QVERIFY(state.isValid());
    QVERIFY(QDir(state.path()).mkpath("BrenvikInc"));
    const QString history = state.filePath("BrenvikInc/history.sqlite");
    QVERIFY(Fixture::write(history, Fixture::healthyLine(now)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", state.path());
    environment.insert("HOME", state.path());
    const Run result = run({}, environment);
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains("Voice readiness from " + history), qPrintable(result.out));
}

// Five-minute points for 30 days are thinned to pixel columns (66 minutes
// each); gaps are decided before that, so the series is still a line.
void TestReadinessTool::denseMonthDrawsLinesAndGapsStayGaps()
{
    const QDateTime to = QDateTime(QDate(2026, 12, 1), QTime(12, 0), Qt::UTC);
    const QDateTime from = to.addDays(-30);
    Readiness::ChartSeries series{"loss", "#c0392b", {}};
    for (QDateTime t = from; t <= to; t = t.addSecs(300)) {
        // Two hours without results in the middle.
        if (t > from.addDays(15) && t < from.addDays(15).addSecs(7200))
            continue;
        series.points.append({t, 1.0 + (t.toSecsSinceEpoch() / 300) % 3});
    }
    const Readiness::Chart chart{"UDP ping loss", "%", {series}};
    const QString svg = Readiness::svgChart(chart, from, to);
    const QRegularExpression path("<path d=\"([^\"]*)\"");
    const auto match = path.match(svg);
    QVERIFY(match.hasMatch());
    const QString d = match.captured(1);
    QCOMPARE(d.count('M'), 2);
    QVERIFY2(d.count('L') > 600, qPrintable(QString::number(d.count('L'))));
}

void TestReadinessTool::seriesDifferWithoutColour()
{
    const QString path = dir.filePath("colours.sqlite");
    QVERIFY(Fixture::write(path, Fixture::healthyLine(now)));
    Readiness::HistoryReader reader(path);
    QVERIFY(reader.open());
    const auto charts = Readiness::historyCharts(reader, now.addDays(-1), now);
    QCOMPARE(charts.size(), 4);
    for (const Readiness::Chart &chart : charts) {
        const QString svg = Readiness::svgChart(chart, now.addDays(-1), now);
        for (int i = 0; i < chart.series.size(); ++i) {
            const Readiness::ChartSeries &series = chart.series.at(i);
            // The legend names each series.
            QVERIFY2(svg.contains(">" + series.name + "</text>"), qPrintable(series.name));
            if (i == 0)
                continue;
            // Line and marker differ as well as colour.
            const Readiness::ChartSeries &first = chart.series.at(0);
            QVERIFY(series.dashed != first.dashed);
            QVERIFY(series.marker != first.marker);
            QVERIFY2(contrast(series.colour, first.colour) >= 3.0,
                     qPrintable(chart.title + ": " +
                                QString::number(contrast(series.colour, first.colour))));
        }
        if (chart.series.size() > 1)
            QVERIFY(svg.contains("stroke-dasharray"));
    }
}

QTEST_GUILESS_MAIN(TestReadinessTool)
#include "tst_readinesstool.moc"
