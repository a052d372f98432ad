// qova-readiness as a customer or a script runs it: its exit status, its
// three forms and its messages for histories that cannot be read.
#include "historyfixture.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const char tool[] = QOVA_BINARY_DIR "/bin/qova-readiness";

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

Run run(const QStringList &arguments)
{
    QProcess process;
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
        << with(healthy, "natbindingtimeout", Fixture::natTimeout(10)) << 2 << "every 5 s";
    QTest::newRow("2 % loss injected: 1")
        << with(with(healthy, "udpping", Fixture::udpPing(0.02, 20)), "icmpping",
                Fixture::icmpPing(0.02, 20))
        << 1 << "AMBER   Path to the provider";
    QTest::newRow("only results older than the period: 3")
        << QVector<Readiness::HistoryRecord>{Fixture::record("udpping", now.addDays(-20),
                                                             Fixture::udpPing(0, 5))}
        << 3 << "not been measured";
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
    QCOMPARE(nat.value("figures").toObject().value("keepalive_interval_s").toInt(), 15);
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
    // 31 round trips, two series (average and maximum) in one chart.
    QCOMPARE(page.count("<circle"), 31 + 31 * 2 + 2 + 2);
}

QTEST_GUILESS_MAIN(TestReadinessTool)
#include "tst_readinesstool.moc"
