#include "readiness/pathquality.h"

#include <QCoreApplication>

namespace Readiness {

namespace {
// Loss above 1 % starts to be heard even with concealment; at 3 % calls
// break up. 150 ms one way is where G.114 says most conversations stay
// natural; a round trip above it and above 300 ms is used here as the
// warning and the limit.
constexpr double amberLossPercent = 1.0;
constexpr double redLossPercent = 3.0;
constexpr double amberRoundTripMs = 150.0;
constexpr double redRoundTripMs = 300.0;

Level levelOf(double lossPercent, double roundTripMs)
{
    if (lossPercent >= redLossPercent || roundTripMs >= redRoundTripMs)
        return Level::Red;
    if (lossPercent >= amberLossPercent || roundTripMs >= amberRoundTripMs)
        return Level::Amber;
    return Level::Green;
}
} // namespace

Verdict pathQuality(const LatestResults &latest)
{
    const QString id = QStringLiteral("path");
    const QString title = QCoreApplication::translate("Readiness", "Path to the provider");
    const auto udp = latest.fresh(QStringLiteral("udpping"));
    const auto icmp = latest.fresh(QStringLiteral("icmpping"));
    if (!udp && !icmp)
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "UDP ping"),
                                latest, QStringLiteral("udpping"));

    Verdict verdict{id, title, Level::Green, QString(), QJsonObject(), QDateTime()};
    double worstLoss = 0.0;
    double worstRoundTrip = 0.0;
    QString worstSource;
    for (const auto &[record, key] :
         {std::pair{udp, QStringLiteral("udp")}, std::pair{icmp, QStringLiteral("icmp")}}) {
        if (!record)
            continue;
        const double loss = record->document.value(QStringLiteral("loss_ratio")).toDouble() * 100;
        // With nothing answered the round-trip figures are zeros, not times.
        const bool answered = record->document.value(QStringLiteral("received_count")).toInt() > 0;
        const double roundTrip =
            answered ? record->document.value(QStringLiteral("rtt_avg")).toDouble() : 0.0;
        verdict.figures.insert(key + QStringLiteral("_loss_percent"), loss);
        if (answered)
            verdict.figures.insert(key + QStringLiteral("_rtt_avg_ms"), roundTrip);
        const Level level = levelOf(loss, roundTrip);
        if (worstSource.isEmpty() || int(level) > int(verdict.level)) {
            verdict.level = level;
            worstSource = key;
        }
        worstLoss = qMax(worstLoss, loss);
        worstRoundTrip = qMax(worstRoundTrip, roundTrip);
        if (!verdict.measured.isValid() || record->time < verdict.measured)
            verdict.measured = record->time;
    }

    const QString figures = QCoreApplication::translate("Readiness", "%1 % loss, %2 ms round trip")
                                .arg(worstLoss, 0, 'f', 1)
                                .arg(worstRoundTrip, 0, 'f', 0);
    switch (verdict.level) {
    case Level::Green:
        verdict.sentence =
            QCoreApplication::translate("Readiness", "The path to the provider is clean: %1.")
                .arg(figures);
        break;
    case Level::Amber:
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "The path to the provider is marginal for voice: %1.")
                               .arg(figures);
        break;
    default:
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "The path to the provider is too lossy or too slow "
                                            "for voice: %1.")
                               .arg(figures);
        break;
    }
    return verdict;
}

} // namespace Readiness
