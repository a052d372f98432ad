#pragma once

#include "readiness/report.h"

#include <QDateTime>
#include <QLocale>
#include <QVector>
#include <QWidget>

// The History tab's chart area. Built from historycharts.cpp with Qt Charts,
// or from historycharts_painted.cpp, which draws the same charts with
// QPainter, where a build has no Qt Charts (the Windows cross-build).
class HistoryCharts : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryCharts(const QLocale &locale, QWidget *parent = nullptr);

    // Replaces what is shown; the x axes span exactly [from, to].
    void showCharts(const QVector<Readiness::Chart> &charts, const QDateTime &from,
                    const QDateTime &to);

private:
    QLocale locale;
    QWidget *area;
};
