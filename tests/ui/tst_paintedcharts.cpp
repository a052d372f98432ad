// The History tab's charts as builds without Qt Charts (the Windows build)
// draw them: every stretch the probe ran is a line, a gap stays empty, and
// every chart gets its place.
#include "ui/historycharts.h"

#include <QLabel>
#include <QtTest>

Q_DECLARE_METATYPE(Readiness::SeriesPoint)

using namespace Readiness;

namespace {
const QDateTime from(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
const QDateTime to = from.addDays(1);
const QColor colour(0x1f, 0x77, 0xb4);

// Points every 20 minutes between the given hours of the day.
QVector<SeriesPoint> ran(int firstHour, int lastHour)
{
    QVector<SeriesPoint> points;
    for (int minute = firstHour * 60; minute <= lastHour * 60; minute += 20)
        points.append({from.addSecs(minute * 60), 10.0 + minute % 7});
    return points;
}

// Whether the series' colour is in the picture's plot between the hours.
bool drawnBetween(const QImage &image, double firstHour, double lastHour, int chartTop)
{
    // The plot spans the picture's width but for the value labels on the
    // left and a margin on the right; the legend lies below it.
    const int left = 42;
    const int right = image.width() - 8;
    const int firstX = left + int(firstHour / 24 * (right - left));
    const int lastX = left + int(lastHour / 24 * (right - left));
    for (int x = firstX; x <= lastX; ++x)
        for (int y = chartTop + 20; y < chartTop + 150; ++y)
            if (QColor(image.pixel(x, y)) == colour)
                return true;
    return false;
}
} // namespace

class TestPaintedCharts : public QObject
{
    Q_OBJECT
private slots:
    void stretchesAreLinesAndGapsStayEmpty_data();
    void stretchesAreLinesAndGapsStayEmpty();
};

void TestPaintedCharts::stretchesAreLinesAndGapsStayEmpty_data()
{
    QTest::addColumn<QVector<SeriesPoint>>("points");
    QTest::addColumn<bool>("morning");
    QTest::addColumn<bool>("midday");
    QTest::addColumn<bool>("afternoon");

    QTest::newRow("off over midday") << (ran(6, 9) + ran(14, 17)) << true << false << true;
    QTest::newRow("ran all day") << ran(6, 17) << true << true << true;
    QTest::newRow("nothing stored") << QVector<SeriesPoint>{} << false << false << false;
}

void TestPaintedCharts::stretchesAreLinesAndGapsStayEmpty()
{
    QFETCH(QVector<SeriesPoint>, points);
    QFETCH(bool, morning);
    QFETCH(bool, midday);
    QFETCH(bool, afternoon);

    ChartSeries series{"UDP ping", colour.name(), points};
    const Chart empty{"Loss", "%", {}};
    const Chart chart{"Round trip", "ms", {series}};
    HistoryCharts charts(QLocale(QLocale::English, QLocale::UnitedStates));
    // The second chart is measured; the first stays empty above it.
    charts.showCharts({empty, chart}, from, to);
    auto *picture = charts.findChild<QLabel *>("chartsPicture");
    QVERIFY(picture);
    const QImage image = picture->pixmap(Qt::ReturnByValue).toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(image.height() % 2, 0);
    const int second = image.height() / 2;
    QVERIFY(!drawnBetween(image, 0, 24, 0));
    QCOMPARE(drawnBetween(image, 7, 8, second), morning);
    QCOMPARE(drawnBetween(image, 11, 12, second), midday);
    QCOMPARE(drawnBetween(image, 15, 16, second), afternoon);
}

QTEST_MAIN(TestPaintedCharts)
#include "tst_paintedcharts.moc"
