#include "readiness/historystore.h"
#include "ui/customermainwindow.h"
#include "ui/levelindicator.h"
#include "ui/readinesspanel.h"

#include "../readiness/historyfixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

using Readiness::Level;

namespace {
// Local time of the window's clock; the fixture's results are an hour older.
const QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(14, 0), Qt::UTC);

const QStringList verdictIds = {
    "call_quality_up", "call_quality_down", "call_capacity", "nat_keepalive",
    "sip_alg",         "name_resolution",   "path"};

// Every verdict at one level.
QStringList all(const QString &level)
{
    QStringList levels;
    for (int i = 0; i < verdictIds.size(); ++i)
        levels.append(level);
    return levels;
}

// The healthy line with one result replaced, so a row names what went wrong.
QVector<Readiness::HistoryRecord> healthyExcept(const QString &type, const QJsonObject &document)
{
    QVector<Readiness::HistoryRecord> records = Fixture::healthyLine(now);
    for (Readiness::HistoryRecord &record : records)
        if (record.type == type)
            record.document = document;
    return records;
}
} // namespace

class TestReadinessTab : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rows_data();
    void rows();
    void indicatorsDifferInShape();
    void refreshesWhenTheHistoryStoresAResult();
    void savesTheReport_data();
    void savesTheReport();
    void germanTexts();

private:
    void makeWindow(const QString &language = "en_US");
    QString levelOf(const QString &id);
    QString text(const QString &name);

    QTemporaryDir dir;
    QString history;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<CustomerMainWindow> window;
};

void TestReadinessTab::initTestCase()
{
    qRegisterMetaType<QVector<Readiness::Verdict>>("QVector<Readiness::Verdict>");
}

void TestReadinessTab::init()
{
    history = dir.filePath(QStringLiteral("%1-%2.sqlite")
                               .arg(QTest::currentTestFunction(), QTest::currentDataTag())
                               .replace(' ', '-'));
    settings = std::make_unique<QSettings>(history + ".ini", QSettings::IniFormat);
    settings->setValue("is_qova_rebranding_announced", "true");
}

void TestReadinessTab::cleanup()
{
    window.reset();
    settings.reset();
}

void TestReadinessTab::makeWindow(const QString &language)
{
    window = std::make_unique<CustomerMainWindow>(settings.get(), language);
    window->setClock([] { return now.toLocalTime(); });
    window->setPrequalEndpoints({QUrl("https://127.0.0.1:9"), QUrl("https://127.0.0.1:9")});
    window->showHistory(history);
}

QString TestReadinessTab::levelOf(const QString &id)
{
    auto *label = window->findChild<QLabel *>("level_" + id);
    return label ? label->property("level").toString() : QStringLiteral("no row");
}

QString TestReadinessTab::text(const QString &name)
{
    auto *label = window->findChild<QLabel *>(name);
    return label ? label->text() : QStringLiteral("no label %1").arg(name);
}

void TestReadinessTab::rows_data()
{
    QTest::addColumn<QVector<Readiness::HistoryRecord>>("records");
    QTest::addColumn<QStringList>("levels"); // in the order of verdictIds
    QTest::addColumn<QString>("tooltip");

    const QStringList allGreen = all("green");
    QTest::newRow("no history yet")
        << QVector<Readiness::HistoryRecord>{} << all("unknown") << "Qova Network Test";
    QTest::newRow("healthy line") << Fixture::healthyLine(now) << allGreen
                                  << "Qova Network Test: call quality, sending good";
    QTest::newRow("short NAT binding timeout")
        << healthyExcept("natbindingtimeout", Fixture::natTimeout(20))
        << QStringList{"green", "green", "green", "amber", "green", "green", "green"}
        << "Qova Network Test: NAT keepalive fair";
    // The path takes the median of the week's pings: 0 % and 20 % are 10 %
    // of pings, 5 % each way, fair for voice.
    QTest::newRow("SIP ALG alters the INVITE and 5 % loss")
        << healthyExcept("sipalg", Fixture::sipAlg(true, false)) +
               QVector<Readiness::HistoryRecord>{
                   Fixture::record("udpping", now.addSecs(-60), Fixture::udpPing(0.20, 20.0, 200))}
        << QStringList{"green", "green", "green", "green", "red", "green", "amber"}
        << "Qova Network Test: SIP ALG poor";
    QTest::newRow("a week old is no data")
        << QVector<Readiness::HistoryRecord>{Fixture::record("natbindingtimeout", now.addDays(-8),
                                                             Fixture::natTimeout(32))}
        << all("unknown") << "Qova Network Test";
}

void TestReadinessTab::rows()
{
    QFETCH(QVector<Readiness::HistoryRecord>, records);
    QFETCH(QStringList, levels);
    QFETCH(QString, tooltip);
    if (!records.isEmpty())
        QVERIFY(Fixture::write(history, records));

    makeWindow();
    auto *tabs = window->findChild<QTabWidget *>("tabWidget");
    auto *panel = window->findChild<ReadinessPanel *>("readinessPanel");
    // After the window's own three tabs, History last.
    QCOMPARE(tabs->count(), 5);
    QCOMPARE(tabs->indexOf(panel), 3);
    QCOMPARE(tabs->tabText(3), QString("Readiness"));

    const QVector<Readiness::Verdict> verdicts = panel->verdicts();
    QCOMPARE(verdicts.size(), verdictIds.size());
    for (int i = 0; i < verdictIds.size(); ++i) {
        const QString &id = verdictIds.at(i);
        QCOMPARE(verdicts.at(i).id, id);
        QCOMPARE(levelOf(id), levels.at(i));
        QCOMPARE(text("title_" + id), verdicts.at(i).title);
        QCOMPARE(text("sentence_" + id), verdicts.at(i).sentence);
        QVERIFY(!verdicts.at(i).sentence.isEmpty());
        const QDateTime measured = verdicts.at(i).measured;
        QCOMPARE(text("measured_" + id),
                 measured.isValid()
                     ? QLocale("en_US").toString(measured.toLocalTime(), QLocale::ShortFormat)
                     : QString());
    }
    QCOMPARE(window->findChild<QSystemTrayIcon *>()->toolTip(), tooltip);
}

void TestReadinessTab::indicatorsDifferInShape()
{
    // Compared by coverage only, as a customer who cannot tell the colours
    // apart sees them.
    const QVector<Level> levels = {Level::Green, Level::Amber, Level::Red, Level::Unknown};
    QVector<QImage> shapes;
    for (Level level : levels)
        shapes.append(levelIndicator(level, 16).toImage().convertToFormat(QImage::Format_Alpha8));
    for (int a = 0; a < shapes.size(); ++a)
        for (int b = a + 1; b < shapes.size(); ++b)
            QVERIFY2(shapes.at(a) != shapes.at(b),
                     qPrintable(QStringLiteral("levels %1 and %2 share a shape").arg(a).arg(b)));
}

void TestReadinessTab::refreshesWhenTheHistoryStoresAResult()
{
    makeWindow();
    QCOMPARE(levelOf("nat_keepalive"), QString("unknown"));

    // The probe's own wiring: the store's writer thread announces the row.
    Readiness::HistoryStore store(history);
    connect(&store, &Readiness::HistoryStore::recordWritten, window.get(),
            &CustomerMainWindow::refreshHistoryTabs);
    store.record(Fixture::record("natbindingtimeout", now.addSecs(-30), Fixture::natTimeout(10)));
    // Not the next refresh: one the window queued when it showed itself
    // (no tray here) may come first, before the row is stored.
    QTRY_COMPARE_WITH_TIMEOUT(levelOf("nat_keepalive"), QString("red"), 20000);
    QCOMPARE(window->findChild<QSystemTrayIcon *>()->toolTip(),
             QString("Qova Network Test: NAT keepalive poor"));
}

void TestReadinessTab::savesTheReport_data()
{
    QTest::addColumn<bool>("withHistory");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("saved");

    QTest::newRow("healthy line") << true << "report.html" << true;
    QTest::newRow("no history yet") << false << "report.html" << true;
    QTest::newRow("folder missing") << true << "missing/report.html" << false;
}

void TestReadinessTab::savesTheReport()
{
    QFETCH(bool, withHistory);
    QFETCH(QString, file);
    QFETCH(bool, saved);
    if (withHistory)
        QVERIFY(Fixture::write(history, Fixture::healthyLine(now)));
    makeWindow();
    auto *panel = window->findChild<ReadinessPanel *>("readinessPanel");
    QCOMPARE(window->findChild<QPushButton *>("saveReportButton")->text(), QString("Save report…"));

    QTemporaryDir out;
    const QString path = out.filePath(file);
    QCOMPARE(panel->saveReport(path), saved);
    QCOMPARE(QFile::exists(path), saved);
    if (!saved) {
        QVERIFY(text("reportStatus")
                    .startsWith("Cannot write the report to " + QDir::toNativeSeparators(path)));
        return;
    }
    // Paths in the window are the system's own: backslashes on Windows.
    QCOMPARE(text("reportStatus"), "Report saved to " + QDir::toNativeSeparators(path));
    QFile page(path);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    QVERIFY(html.startsWith("<!DOCTYPE html>", Qt::CaseInsensitive));
    for (const Readiness::Verdict &verdict : panel->verdicts())
        QVERIFY2(html.contains(verdict.sentence.toHtmlEscaped()), qPrintable(verdict.sentence));
}

void TestReadinessTab::germanTexts()
{
    QVERIFY(Fixture::write(history, healthyExcept("natbindingtimeout", Fixture::natTimeout(20))));
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(QOVA_BINARY_DIR "/bin/lang/zelk_de_DE")));
    QCoreApplication::installTranslator(&translator);
    makeWindow("de_DE");
    auto *tabs = window->findChild<QTabWidget *>("tabWidget");
    const QString tab = tabs->tabText(3);
    const QString historyTab = tabs->tabText(4);
    const QString button = window->findChild<QPushButton *>("saveReportButton")->text();
    const QString tooltip = window->findChild<QSystemTrayIcon *>()->toolTip();
    const QString measured = text("measured_nat_keepalive");
    const QString natSentence = text("sentence_nat_keepalive");
    const QString sipSentence = text("sentence_sip_alg");
    // All five tabs fit the fixed width with the longer German names, also
    // with the widest one selected in bold: no scroll arrows.
    QTabBar *bar = tabs->tabBar();
    window->show();
    const bool exposed = QTest::qWaitForWindowExposed(window.get(), 20000);
    int overflow = 0;
    for (int selected = 0; selected < tabs->count(); ++selected) {
        tabs->setCurrentIndex(selected);
        overflow = std::max(overflow, bar->tabRect(tabs->count() - 1).right() + 1 - tabs->width());
    }
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(tab, QString("Bereitschaft"));
    QCOMPARE(historyTab, QString("Verlauf"));
    QVERIFY(exposed);
    QCOMPARE(tabs->width(), 460);
    QCOMPARE(overflow, 0);
    QCOMPARE(button, QString("Bericht speichern…"));
    QCOMPARE(tooltip, QString("Qova Network Test: NAT-Keepalive mäßig"));
    QCOMPARE(natSentence, QString("Der Router vergisst ruhende UDP-Zuordnungen nach 20 s: Telefone "
                                  "müssen mindestens alle 9 s Keepalives senden."));
    QCOMPARE(sipSentence,
             QString("SIP-Nachrichten passieren den Router unverändert: kein SIP ALG im Weg."));
    QCOMPARE(measured,
             QLocale("de_DE").toString(now.addSecs(-3600).toLocalTime(), QLocale::ShortFormat));
}

QTEST_MAIN(TestReadinessTab)
#include "tst_readinesstab.moc"
