#include "readiness/natkeepalive.h"
#include "readiness/runfigures.h"

#include <QCoreApplication>
#include <QtMath>
#include <algorithm>

namespace Readiness {

namespace {
// The test stops doubling at 32 s, so 32 only says "at least that long";
// the usual phone keepalive of 30 s or less then holds.
constexpr int longestMeasured = 32;
// Below this even an eager phone's keepalive (15 s) lets mappings expire.
constexpr int redBelowSeconds = 16;

// The timeout t is the first idle time that failed, so a mapping lives at
// least t - 1 s. Refreshing every (t - 1) / 2 s keeps it alive even when one
// keepalive is lost: the next one still comes within t - 1 s.
int keepaliveFor(int timeout)
{
    return (timeout - 1) / 2;
}

Verdict natKeepaliveTo(const QString &destination, const QVector<HistoryRecord> &runs,
                       const Verdict &base)
{
    const QVector<HistoryRecord> measuring = measuringRuns(runs);
    if (measuring.isEmpty())
        return notMeasured(base.id, base.title,
                           QCoreApplication::translate("Readiness", "NAT binding timeout"),
                           runs.first());
    Verdict verdict = base;
    verdict.measured = measuring.first().time;
    // The lower middle of an even count: the shorter timeout is the safer
    // advice.
    QVector<int> timeouts;
    for (const HistoryRecord &run : measuring)
        timeouts.append(run.document.value(QStringLiteral("nat_binding_timeout")).toInt());
    std::sort(timeouts.begin(), timeouts.end());
    const int timeout = timeouts.at((timeouts.size() - 1) / 2);
    verdict.figures.insert(QStringLiteral("destination"), destination);
    verdict.figures.insert(QStringLiteral("runs"), measuring.size());
    verdict.figures.insert(QStringLiteral("nat_binding_timeout_s"), timeout);
    if (timeout >= longestMeasured) {
        verdict.level = Level::Green;
        verdict.sentence =
            QCoreApplication::translate("Readiness", "The router keeps idle UDP mappings for at "
                                                     "least %1 s: the usual keepalives of 30 s "
                                                     "or less hold.")
                .arg(timeout);
        return verdict;
    }
    const int keepalive = keepaliveFor(timeout);
    if (keepalive < 1) {
        verdict.level = Level::Red;
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "The router forgets idle UDP mappings after %1 s, "
                                            "sooner than any keepalive can refresh them: "
                                            "incoming calls will be lost.")
                               .arg(timeout);
        return verdict;
    }
    verdict.figures.insert(QStringLiteral("keepalive_interval_s"), keepalive);
    if (timeout >= redBelowSeconds) {
        verdict.level = Level::Amber;
        verdict.sentence =
            QCoreApplication::translate("Readiness",
                                        "The router forgets idle UDP mappings after %1 s: phones "
                                        "must send keepalives at least every %2 s.")
                .arg(timeout)
                .arg(keepalive);
    } else {
        verdict.level = Level::Red;
        verdict.sentence =
            QCoreApplication::translate("Readiness",
                                        "The router forgets idle UDP mappings after %1 s: unless "
                                        "phones send keepalives at least every %2 s, incoming "
                                        "calls will be lost between keepalives.")
                .arg(timeout)
                .arg(keepalive);
    }
    return verdict;
}
} // namespace

Verdict natKeepalive(const LatestResults &latest)
{
    const QString id = QStringLiteral("nat_keepalive");
    const QString title = QCoreApplication::translate("Readiness", "NAT keepalive");
    const auto byDestination = latest.runsByDestination(QStringLiteral("natbindingtimeout"));
    if (byDestination.isEmpty())
        return withoutFreshData(id, title,
                                QCoreApplication::translate("Readiness", "NAT binding timeout"),
                                latest, QStringLiteral("natbindingtimeout"));
    const Verdict base{id,
                       title,
                       Level::Unknown,
                       QString(),
                       QJsonObject(),
                       QDateTime(),
                       QCoreApplication::translate(
                           "Readiness",
                           "The timeout is the first idle time after which no reply came back (the "
                           "test stops at 32 s); a keepalive every (timeout - 1) / 2 s keeps the "
                           "mapping even when one keepalive is lost.")};
    QVector<Verdict> perDestination;
    for (auto it = byDestination.constBegin(); it != byDestination.constEnd(); ++it)
        perDestination.append(natKeepaliveTo(it.key(), it.value(), base));
    return worstOf(perDestination);
}

} // namespace Readiness
