#pragma once

#include "readiness/report.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QLocale>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class HistoryCharts;
class QComboBox;
class QLabel;
class QStackedWidget;

// The History tab: the local history's charts over the last 24 hours, 7 days
// or 30 days. A month of history takes tens of milliseconds to read, more on
// a slow disk, so it is read on a pool thread and the window never waits.
class HistoryPanel : public QWidget
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    HistoryPanel(const QString &historyPath, const QLocale &locale, QWidget *parent = nullptr);
    ~HistoryPanel() override;

    void setClock(Clock clock);
    // The span in seconds that the choice shows.
    qint64 span() const;

public slots:
    // Reads the history again for the chosen span; a call while a read runs
    // starts one more read after it, so the newest result is never missed.
    void refresh();

signals:
    // The charts, or the sentence in their place, show the newest read.
    void shown();

private:
    struct Read
    {
        QVector<Readiness::Chart> charts;
        QString error;
        QDateTime from;
        QDateTime to;
    };
    void showRead();

    QString historyPath;
    Clock clock;
    QComboBox *spanChoice;
    QStackedWidget *stack;
    QLabel *empty;
    HistoryCharts *charts;
    QFutureWatcher<Read> watcher;
    bool readAgain = false;
};
