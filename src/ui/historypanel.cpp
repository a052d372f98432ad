#include "ui/historypanel.h"

#include "readiness/historyreader.h"
#include "ui/historycharts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {
constexpr qint64 day = 24 * 3600;

bool hasPoints(const QVector<Readiness::Chart> &charts)
{
    for (const Readiness::Chart &chart : charts)
        for (const Readiness::ChartSeries &series : chart.series)
            if (!series.points.isEmpty())
                return true;
    return false;
}
} // namespace

HistoryPanel::HistoryPanel(const QString &historyPath, const QLocale &locale, QWidget *parent)
    : QWidget(parent), historyPath(historyPath),
      clock([] { return QDateTime::currentDateTimeUtc(); }), spanChoice(new QComboBox(this)),
      stack(new QStackedWidget(this)), empty(new QLabel), charts(new HistoryCharts(locale))
{
    spanChoice->setObjectName(QStringLiteral("historySpan"));
    spanChoice->addItem(tr("24 hours"), day);
    spanChoice->addItem(tr("7 days"), 7 * day);
    spanChoice->addItem(tr("30 days"), 30 * day);
    spanChoice->setCurrentIndex(1);
    connect(spanChoice, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &HistoryPanel::refresh);

    empty->setObjectName(QStringLiteral("historyEmpty"));
    // Carries the reader's error text, which holds a path: never rich text.
    empty->setTextFormat(Qt::PlainText);
    empty->setWordWrap(true);
    empty->setAlignment(Qt::AlignCenter);
    charts->setObjectName(QStringLiteral("historyCharts"));
    stack->addWidget(empty);
    stack->addWidget(charts);

    auto *choice = new QHBoxLayout;
    choice->addStretch(1);
    choice->addWidget(new QLabel(tr("Show the last")));
    choice->addWidget(spanChoice);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(choice);
    layout->addWidget(stack, 1);

    connect(&watcher, &QFutureWatcher<Read>::finished, this, &HistoryPanel::showRead);
}

HistoryPanel::~HistoryPanel()
{
    // The read holds no pointer into the panel, but the program must not end
    // with SQLite still open on a pool thread.
    watcher.waitForFinished();
}

void HistoryPanel::setClock(Clock newClock)
{
    clock = std::move(newClock);
}

qint64 HistoryPanel::span() const
{
    return spanChoice->currentData().toLongLong();
}

void HistoryPanel::refresh()
{
    if (watcher.isRunning()) {
        readAgain = true;
        return;
    }
    const QDateTime to = clock().toUTC();
    const QDateTime from = to.addSecs(-span());
    const QString path = historyPath;
    watcher.setFuture(QtConcurrent::run([path, from, to] {
        Read read{{}, {}, from, to};
        Readiness::HistoryReader reader(path);
        if (reader.open())
            read.charts = Readiness::historyCharts(reader, from, to);
        else if (!reader.isMissing())
            read.error = reader.errorString();
        return read;
    }));
}

void HistoryPanel::showRead()
{
    if (readAgain) {
        readAgain = false;
        refresh();
        return;
    }
    const Read read = watcher.result();
    if (!read.error.isEmpty()) {
        empty->setText(read.error);
        stack->setCurrentWidget(empty);
    } else if (!hasPoints(read.charts)) {
        empty->setText(tr("No tests have been stored in this period yet. The charts fill in as "
                          "the probe runs its tests."));
        stack->setCurrentWidget(empty);
    } else {
        charts->showCharts(read.charts, read.from, read.to);
        stack->setCurrentWidget(charts);
    }
    emit shown();
}
