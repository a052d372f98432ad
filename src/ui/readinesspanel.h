#pragma once

#include "readiness/verdict.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;

// The Readiness tab: one row per verdict over the local history, and the
// support report a customer can save and mail. It only reads the history;
// the probe's writer owns it.
class ReadinessPanel : public QWidget
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    ReadinessPanel(const QString &historyPath, const QLocale &locale, QWidget *parent = nullptr);

    void setClock(Clock clock);
    QVector<Readiness::Verdict> verdicts() const { return current; }

public slots:
    // Reads the newest results again; cheap (one index lookup per test type),
    // so it runs on the window's thread.
    void refresh();
    // Writes the HTML report of the last 7 days; false with the reason shown
    // in the panel when the file cannot be written.
    bool saveReport(const QString &file);
    void chooseReportFile();

signals:
    void refreshed(const QVector<Readiness::Verdict> &verdicts);

private:
    struct Row
    {
        QLabel *indicator;
        QLabel *title;
        QLabel *sentence;
        QLabel *measured;
    };
    Row &rowFor(const QString &id);
    void showVerdict(const Readiness::Verdict &verdict);

    QString historyPath;
    QLocale locale;
    Clock clock;
    QGridLayout *rows;
    QLabel *problem;
    QLabel *reportStatus;
    QPushButton *saveButton;
    QHash<QString, Row> rowById;
    QVector<Readiness::Verdict> current;
};
