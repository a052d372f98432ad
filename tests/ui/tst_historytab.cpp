/*
 * Tests the History tab from stored results to drawn charts: records go into an SQLite file, the
 * window reads it in the background, and plotted() reads the finished charts back for comparison.
 * The file has to be written before makeWindow(), since opening the tab starts the first read.
 * After that, choose() changes the span and waits for the panel's shown signal, so the charts are
 * only inspected once they hold the new data. The rule for splitting a series at gaps is also
 * tested alone, without a window.
 */
#include "ui/chartsegments.h"
#include "ui/customermainwindow.h"
#include "ui/historypanel.h"

#include "../readiness/historyfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <memory>

// Lets QVector<SeriesPoint> be a column type in the gaps table.
Q_DECLARE_METATYPE(Readiness::SeriesPoint)

using namespace QtCharts;
using Readiness::SeriesPoint;

namespace {
// Fixed in UTC, so that record times and axis ends do not depend on the machine's time zone.
const QDateTime now = QDateTime(QDate(2026, 12, 15), QTime(14, 0), Qt::UTC);
constexpr qint64 day = 24 * 3600;

// 32 days of a ping every two hours and a stream test every day, each half
// an hour or more off the span's edges so that no point sits on a boundary.
QVector<Readiness::HistoryRecord> aMonth()
{
    QVector<Readiness::HistoryRecord> records;
    // Makes 384 pings, the newest at 13:30. The last 24 hours hold 12 of them, the oldest 22.5
    // hours back. Loss runs through 0 to 0.04 and the round trip through 20 to 28.
    for (int hour = 0; hour < 32 * 24; hour += 2)
        records.append(Fixture::record("udpping", now.addSecs(-1800 - hour * 3600),
                                       Fixture::udpPing(0.01 * (hour % 5), 20.0 + hour % 10)));
    // Two hours back plus whole days, so spans of 1, 7 and 30 days hold exactly 1, 7 and 30 stream
    // tests.
    for (int d = 0; d < 32; ++d)
        records.append(Fixture::record("udpstream", now.addSecs(-7200 - d * day),
                                       Fixture::udpStream(2.0, 0.0, 3.0 + d % 3, 0.01)));
    return records;
}

struct Plotted
{
    int lines = 0;  // QLineSeries, one per stretch without a gap
    int points = 0; // over every line
    int legendEntries = 0;
    QDateTime from;
    QDateTime to;
    double yMax = 0.0;
};

// Finds a chart by its title and sums up what it draws. If there is no such chart the zeros
// remain, and the caller's comparison fails.
Plotted plotted(QWidget *window, const QString &title)
{
    Plotted result;
    for (QChartView *view : window->findChildren<QChartView *>()) {
        QChart *chart = view->chart();
        if (chart->title() != title)
            continue;
        for (QAbstractSeries *series : chart->series()) {
            // The result is used unchecked: every series in these charts has to be a QLineSeries.
            auto *line = qobject_cast<QLineSeries *>(series);
            ++result.lines;
            result.points += line->count();
        }
        // Hidden markers are left out, so a series drawn as several lines can still count as one
        // entry.
        for (QLegendMarker *marker : chart->legend()->markers())
            result.legendEntries += marker->isVisible() ? 1 : 0;
        auto *x = qobject_cast<QDateTimeAxis *>(chart->axes(Qt::Horizontal).value(0));
        auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
        result.from = x->min();
        result.to = x->max();
        result.yMax = y->max();
    }
    return result;
}

// Evenly spaced points with the value 1.0: every(20, 3, start) gives start, 20 and 40 minutes
// later.
QVector<SeriesPoint> every(int minutes, int count, const QDateTime &start)
{
    QVector<SeriesPoint> points;
    for (int i = 0; i < count; ++i)
        points.append({start.addSecs(qint64(i) * minutes * 60), 1.0});
    return points;
}
} // namespace

class TestHistoryTab : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void gaps_data();
    void gaps();
    void seriesPerSpan_data();
    void seriesPerSpan();
    void outageLeavesAGap();
    void emptyHistory_data();
    void emptyHistory();

private:
    // The panel belongs to the window and dies with it in cleanup().
    HistoryPanel *makeWindow();
    void choose(HistoryPanel *panel, int spanIndex);

    QTemporaryDir dir;
    QString history;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<CustomerMainWindow> window;
};

void TestHistoryTab::init()
{
    // Each row gets its own database, such as "gaps-five-hours-off.sqlite", so no test sees the
    // records of another.
    history = dir.filePath(QStringLiteral("%1-%2.sqlite")
                               .arg(QTest::currentTestFunction(), QTest::currentDataTag())
                               .replace(' ', '-'));
    settings = std::make_unique<QSettings>(history + ".ini", QSettings::IniFormat);
    // Marks the rebranding notice as seen; otherwise it would open modally over the window.
    settings->setValue("is_qova_rebranding_announced", "true");
}

void TestHistoryTab::cleanup()
{
    // The window uses the settings through a bare pointer and goes first.
    window.reset();
    settings.reset();
}

HistoryPanel *TestHistoryTab::makeWindow()
{
    window = std::make_unique<CustomerMainWindow>(settings.get(), "en_US");
    // The window works in local time; toLocalTime() changes the presentation, not the moment.
    window->setClock([] { return now.toLocalTime(); });
    window->setPrequalEndpoints({QUrl("https://127.0.0.1:9"), QUrl("https://127.0.0.1:9")});
    window->showHistory(history);
    auto *panel = window->findChild<HistoryPanel *>("historyPanel");
    // The first read started with the tab; its result arrives through the
    // event loop, so the spy cannot miss it.
    QSignalSpy shown(panel, &HistoryPanel::shown);
    if (!shown.wait(20000))
        qFatal("the History tab never showed its first read");
    auto *tabs = window->findChild<QTabWidget *>("tabWidget");
    if (tabs->indexOf(panel) != 4 || tabs->tabText(4) != "History")
        qFatal("the History tab is not the last");
    // A legend entry counts as shown only on a visible chart.
    tabs->setCurrentWidget(panel);
    return panel;
}

void TestHistoryTab::choose(HistoryPanel *panel, int spanIndex)
{
    auto *choice = panel->findChild<QComboBox *>("historySpan");
    // Setting the current index again emits no change, so no read would follow and the wait below
    // would time out.
    if (choice->currentIndex() == spanIndex)
        return;
    // Listens before the change is made, so that even a quick read is not missed.
    QSignalSpy shown(panel, &HistoryPanel::shown);
    choice->setCurrentIndex(spanIndex);
    QVERIFY(shown.wait(20000));
}

void TestHistoryTab::gaps_data()
{
    QTest::addColumn<QVector<SeriesPoint>>("points");
    QTest::addColumn<QVector<int>>("segmentSizes");

    const QDateTime start = now.addDays(-3);
    QTest::newRow("nothing") << QVector<SeriesPoint>{} << QVector<int>{};
    QTest::newRow("one point") << every(20, 1, start) << QVector<int>{1};
    QTest::newRow("every 20 minutes") << every(20, 30, start) << QVector<int>{30};
    // The first run ends at 80 minutes and the second starts at 125. A step of 45 minutes in a
    // 20-minute series still counts as connected.
    QTest::newRow("a slipped cycle is no gap")
        << every(20, 5, start) + every(20, 5, start.addSecs(5 * 20 * 60 + 25 * 60))
        << QVector<int>{10};
    // Here the step is 5 hours 20 minutes, and the line is cut.
    QTest::newRow("five hours off")
        << every(20, 10, start) + every(20, 10, start.addSecs(10 * 20 * 60 + 5 * 3600))
        << QVector<int>{10, 10};
    // A day between points is longer than the gap above, yet nothing is cut: the limit follows the
    // usual spacing of the series.
    QTest::newRow("daily tests are one line") << every(24 * 60, 7, start) << QVector<int>{7};
    // The first run ends 18 days before the second begins, far beyond the daily spacing.
    QTest::newRow("a week without the daily test")
        << every(24 * 60, 3, start.addDays(-20)) + every(24 * 60, 3, start) << QVector<int>{3, 3};
}

void TestHistoryTab::gaps()
{
    QFETCH(QVector<SeriesPoint>, points);
    QFETCH(QVector<int>, segmentSizes);
    QVector<int> sizes;
    for (const auto &segment : splitAtGaps(points))
        sizes.append(segment.size());
    QCOMPARE(sizes, segmentSizes);
}

void TestHistoryTab::seriesPerSpan_data()
{
    // The position in the combo box and the span in seconds that it should select.
    QTest::addColumn<int>("spanIndex");
    QTest::addColumn<qint64>("span");

    QTest::newRow("24 hours") << 0 << day;
    QTest::newRow("7 days") << 1 << 7 * day;
    QTest::newRow("30 days") << 2 << 30 * day;
}

void TestHistoryTab::seriesPerSpan()
{
    QFETCH(int, spanIndex);
    QFETCH(qint64, span);
    const QVector<Readiness::HistoryRecord> records = aMonth();
    QVERIFY(Fixture::write(history, records));
    HistoryPanel *panel = makeWindow();
    choose(panel, spanIndex);
    QCOMPARE(panel->span(), span);

    // Counts the expected points from the same records, with the cutoff where the time axis should
    // begin.
    const QDateTime from = now.addSecs(-span);
    int pings = 0, streams = 0;
    double highestRoundTrip = 0.0;
    for (const Readiness::HistoryRecord &record : records) {
        if (record.time < from)
            continue;
        if (record.type == "udpping") {
            ++pings;
            highestRoundTrip = std::max(highestRoundTrip, record.document["rtt_max"].toDouble());
        } else {
            ++streams;
        }
    }

    const Plotted loss = plotted(window.get(), "UDP ping loss");
    QCOMPARE(loss.points, pings);
    // Pings two hours apart are regular, so they form a single line without cuts.
    QCOMPARE(loss.lines, 1);
    QCOMPARE(loss.from.toMSecsSinceEpoch(), from.toMSecsSinceEpoch());
    QCOMPARE(loss.to.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
    // Ratios are drawn as percent: 0 to 4 % in the fixture.
    QVERIFY2(loss.yMax >= 4.0 && loss.yMax < 5.0, qPrintable(QString::number(loss.yMax)));

    const Plotted roundTrip = plotted(window.get(), "UDP ping round trip");
    QCOMPARE(roundTrip.points, 2 * pings); // average and maximum
    QVERIFY(roundTrip.yMax >= highestRoundTrip);

    for (const char *title : {"UDP stream jitter", "UDP stream loss"}) {
        const Plotted stream = plotted(window.get(), title);
        QCOMPARE(stream.points, 2 * streams); // sending and receiving
    }
    // Legend entries are shown once the new charts are laid out.
    for (const char *title : {"UDP ping round trip", "UDP stream jitter", "UDP stream loss"})
        QTRY_COMPARE_WITH_TIMEOUT(plotted(window.get(), title).legendEntries, 2, 20000);
}

void TestHistoryTab::outageLeavesAGap()
{
    QVector<Readiness::HistoryRecord> records;
    // Pings 0 to 9 reach back 3 hours 10 minutes; ping 10 lies at 13.5 hours, and the oldest at
    // 16.5 hours is still within the 24-hour span.
    for (int i = 0; i < 20; ++i) {
        // Ten hours off in the middle of a day of pings every 20 minutes.
        const qint64 ago = 600 + i * 1200 + (i >= 10 ? 10 * 3600 : 0);
        records.append(Fixture::record("udpping", now.addSecs(-ago), Fixture::udpPing(0.0, 20.0)));
    }
    QVERIFY(Fixture::write(history, records));
    HistoryPanel *panel = makeWindow();
    choose(panel, 0);

    const Plotted loss = plotted(window.get(), "UDP ping loss");
    // The outage cuts the series in two, but all 20 points must still be drawn.
    QCOMPARE(loss.lines, 2);
    QCOMPARE(loss.points, 20);
    // One legend entry for both stretches, once the charts are laid out.
    QTRY_COMPARE_WITH_TIMEOUT(plotted(window.get(), "UDP ping loss").legendEntries, 1, 20000);
}

void TestHistoryTab::emptyHistory_data()
{
    QTest::addColumn<bool>("withOldResult");
    QTest::addColumn<int>("spanIndex");
    QTest::addColumn<bool>("charts");

    // Nothing is written here, so the panel has to cope with a database that does not exist.
    QTest::newRow("no history file") << false << 2 << false;
    // A stored result outside the chosen span is treated like no result at all.
    QTest::newRow("ten days old, last 7 days") << true << 1 << false;
    QTest::newRow("ten days old, last 30 days") << true << 2 << true;
}

void TestHistoryTab::emptyHistory()
{
    QFETCH(bool, withOldResult);
    QFETCH(int, spanIndex);
    QFETCH(bool, charts);
    if (withOldResult)
        QVERIFY(Fixture::write(
            history, {Fixture::record("udpping", now.addDays(-10), Fixture::udpPing(0.0, 20.0))}));
    HistoryPanel *panel = makeWindow();
    choose(panel, spanIndex);

    auto *stack = panel->findChild<QStackedWidget *>();
    auto *empty = panel->findChild<QLabel *>("historyEmpty");
    // Exactly one page of the stack is current: the message when there is nothing to draw, the
    // charts otherwise.
    QCOMPARE(stack->currentWidget() == empty, !charts);
    if (!charts)
        QCOMPARE(empty->text(), QString("No tests have been stored in this period yet. The "
                                        "charts fill in as the probe runs its tests."));
    else
        QCOMPARE(plotted(window.get(), "UDP ping loss").points, 1);
}

QTEST_MAIN(TestHistoryTab)
#include "tst_historytab.moc"
