#include "readiness/natkeepalive.h"

#include <QCoreApplication>

namespace Readiness {

namespace {
// The test stops doubling at 32 s, so 32 only says "at least that long";
// the usual phone keepalive of 30 s or less then holds.
constexpr int longestMeasured = 32;
// Below this even an eager phone's keepalive (15 s) lets mappings expire.
constexpr int redBelowSeconds = 16;
// Refreshing this long before the mapping expires allows for the phone's
// timer and a lost keepalive packet's retry.
constexpr int safetyMarginSeconds = 5;
} // namespace

Verdict natKeepalive(const LatestResults &latest)
{
    const QString id = QStringLiteral("nat_keepalive");
    const QString title = QCoreApplication::translate("Readiness", "NAT keepalive");
    const auto record = latest.fresh(QStringLiteral("natbindingtimeout"));
    if (!record)
        return withoutFreshData(id, title,
                                QCoreApplication::translate("Readiness", "NAT binding timeout"),
                                latest, QStringLiteral("natbindingtimeout"));

    const int timeout = record->document.value(QStringLiteral("nat_binding_timeout")).toInt(-1);
    Verdict verdict{id, title, Level::Green, QString(), QJsonObject(), record->time};
    verdict.figures.insert(QStringLiteral("nat_binding_timeout_s"), timeout);
    if (timeout < 0) {
        verdict.level = Level::Unknown;
        verdict.sentence = QCoreApplication::translate(
            "Readiness", "The NAT binding test failed on a socket error: no verdict.");
        return verdict;
    }
    if (timeout == 0) {
        verdict.level = Level::Red;
        verdict.sentence = QCoreApplication::translate(
            "Readiness", "No reply came back through the router even without any idle time: "
                         "incoming calls will fail.");
        return verdict;
    }
    if (timeout >= longestMeasured) {
        verdict.sentence =
            QCoreApplication::translate("Readiness", "The router keeps idle UDP mappings for at "
                                                     "least %1 s: the usual keepalives of 30 s "
                                                     "or less hold.")
                .arg(timeout);
        return verdict;
    }
    const int keepalive = qMax(1, timeout - safetyMarginSeconds);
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

} // namespace Readiness
