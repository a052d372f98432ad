#include "ui/historycharts.h"

#include <QLabel>
#include <QVBoxLayout>

HistoryCharts::HistoryCharts(const QLocale &locale, QWidget *parent)
    : QWidget(parent), locale(locale), area(new QLabel(this))
{
    auto *sentence = static_cast<QLabel *>(area);
    sentence->setObjectName(QStringLiteral("chartsUnavailable"));
    sentence->setText(tr("Charts are not available in this build. The saved report on the "
                         "Readiness tab shows the same history."));
    sentence->setWordWrap(true);
    sentence->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sentence);
}

void HistoryCharts::showCharts(const QVector<Readiness::Chart> &, const QDateTime &,
                               const QDateTime &)
{
}
