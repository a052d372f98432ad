#include "ui/readinesspanel.h"

#include "readiness/historyreader.h"
#include "readiness/htmlreport.h"
#include "readiness/report.h"
#include "readiness/verdicts.h"
#include "ui/levelindicator.h"
#include "ui/verticalscroll.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int indicatorSize = 16;
// The verdicts look at the newest result in this period, as the report does.
constexpr qint64 periodSeconds = Readiness::freshnessDays * 24 * 3600;
} // namespace

ReadinessPanel::ReadinessPanel(const QString &historyPath, const QLocale &locale, QWidget *parent)
    : QWidget(parent), historyPath(historyPath), locale(locale),
      clock([] { return QDateTime::currentDateTimeUtc(); }), rows(new QGridLayout),
      problem(new QLabel), reportStatus(new QLabel(this)),
      saveButton(new QPushButton(tr("Save report…"), this))
{
    rows->setColumnStretch(1, 1);
    rows->setVerticalSpacing(6);
    problem->setObjectName(QStringLiteral("readinessProblem"));
    problem->setTextFormat(Qt::PlainText);
    problem->setWordWrap(true);
    problem->hide();
    reportStatus->setObjectName(QStringLiteral("reportStatus"));
    // Paths and error texts come from the file system: never rich text.
    reportStatus->setTextFormat(Qt::PlainText);
    reportStatus->setWordWrap(true);
    saveButton->setObjectName(QStringLiteral("saveReportButton"));
    connect(saveButton, &QPushButton::clicked, this, &ReadinessPanel::chooseReportFile);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(reportStatus, 1);
    buttons->addWidget(saveButton);
    // Seven verdicts do not fit the window's fixed size: they scroll.
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(problem);
    contentLayout->addLayout(rows);
    contentLayout->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(verticalScroll(content, this), 1);
    layout->addLayout(buttons);
}

void ReadinessPanel::setClock(Clock newClock)
{
    clock = std::move(newClock);
}

void ReadinessPanel::refresh()
{
    const QDateTime now = clock().toUTC();
    Readiness::HistoryReader reader(historyPath);
    Readiness::LatestResults latest;
    latest.now = now;
    if (reader.open()) {
        problem->hide();
        latest = reader.latest(now);
    } else if (reader.isMissing()) {
        // A new installation: every row says it has no data yet.
        problem->hide();
    } else {
        problem->setText(reader.errorString());
        problem->show();
    }
    current = Readiness::allVerdicts(latest);
    for (const Readiness::Verdict &verdict : qAsConst(current))
        showVerdict(verdict);
    emit refreshed(current);
}

bool ReadinessPanel::saveReport(const QString &file)
{
    const QDateTime now = clock().toUTC();
    Readiness::HistoryReader reader(historyPath);
    if (!reader.open() && !reader.isMissing()) {
        reportStatus->setText(reader.errorString());
        return false;
    }
    const QDateTime since = now.addSecs(-periodSeconds);
    Readiness::Report report;
    if (reader.isMissing()) {
        // Still a report: support learns that the probe has stored nothing.
        report.database = historyPath;
        report.generated = now;
        report.since = since;
        report.latest.now = now;
        report.verdicts = Readiness::allVerdicts(report.latest);
    } else {
        report = Readiness::buildReport(reader, historyPath, since, now);
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(Readiness::htmlReport(report).toUtf8()) < 0 ||
        !out.commit()) {
        reportStatus->setText(tr("Cannot write the report to %1: %2")
                                  .arg(QDir::toNativeSeparators(file), out.errorString()));
        return false;
    }
    reportStatus->setText(tr("Report saved to %1").arg(QDir::toNativeSeparators(file)));
    return true;
}

void ReadinessPanel::chooseReportFile()
{
    const QString suggested =
        QDir::home().filePath(QStringLiteral("qova-readiness-%1.html")
                                  .arg(clock().toLocalTime().toString(QStringLiteral("yyyyMMdd"))));
    const QString file =
        QFileDialog::getSaveFileName(this, tr("Save report"), suggested, tr("Web pages (*.html)"));
    if (!file.isEmpty())
        saveReport(file);
}

ReadinessPanel::Row &ReadinessPanel::rowFor(const QString &id)
{
    auto found = rowById.find(id);
    if (found != rowById.end())
        return *found;
    // Title and time on one line, the sentence below: the window is narrow.
    const int line = rows->rowCount();
    Row row{new QLabel(this), new QLabel(this), new QLabel(this), new QLabel(this)};
    row.indicator->setObjectName(QStringLiteral("level_") + id);
    row.indicator->setFixedSize(indicatorSize, indicatorSize);
    row.title->setObjectName(QStringLiteral("title_") + id);
    row.sentence->setObjectName(QStringLiteral("sentence_") + id);
    row.measured->setObjectName(QStringLiteral("measured_") + id);
    for (QLabel *label : {row.title, row.sentence, row.measured})
        label->setTextFormat(Qt::PlainText);
    row.sentence->setWordWrap(true);
    QFont bold = row.title->font();
    bold.setBold(true);
    row.title->setFont(bold);
    row.measured->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows->addWidget(row.indicator, line, 0, Qt::AlignTop);
    rows->addWidget(row.title, line, 1);
    rows->addWidget(row.measured, line, 2);
    rows->addWidget(row.sentence, line + 1, 1, 1, 2);
    return *rowById.insert(id, row);
}

void ReadinessPanel::showVerdict(const Readiness::Verdict &verdict)
{
    Row &row = rowFor(verdict.id);
    row.indicator->setPixmap(levelIndicator(verdict.level, indicatorSize));
    // Screen readers and tests read the level in words.
    row.indicator->setAccessibleName(levelWord(verdict.level));
    row.indicator->setProperty("level", Readiness::levelName(verdict.level));
    row.indicator->setToolTip(levelWord(verdict.level));
    row.title->setText(verdict.title);
    row.sentence->setText(verdict.sentence);
    // What the figures assume (the model, the jitter buffer) would crowd the
    // sentence; it is there for whoever asks.
    row.sentence->setToolTip(verdict.basis);
    row.measured->setText(
        verdict.measured.isValid()
            ? locale.toString(verdict.measured.toLocalTime(), QLocale::ShortFormat)
            : QString());
}
