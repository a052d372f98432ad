#include "readiness/callquality.h"
#include "readiness/emodel.h"
#include "readiness/runfigures.h"

#include <QCoreApplication>
#include <QtMath>

namespace Readiness {

namespace {
constexpr double goodMos = 4.0;
constexpr double fairMos = 3.6;

double rounded(double value, int decimals)
{
    return roundedFigure(value, decimals);
}

Verdict callQualityTo(Direction direction, const QString &destination, const Verdict &base,
                      const QVector<HistoryRecord> &streamRuns,
                      const QVector<HistoryRecord> &pingRuns)
{
    Verdict verdict = base;
    const QVector<HistoryRecord> streams = measuringRuns(streamRuns);
    if (streams.isEmpty())
        return notMeasured(base.id, base.title,
                           QCoreApplication::translate("Readiness", "UDP stream"),
                           streamRuns.first());
    if (pingRuns.isEmpty()) {
        verdict.level = Level::Unknown;
        verdict.measured = streams.first().time;
        verdict.figures.insert(QStringLiteral("destination"), destination);
        verdict.sentence = QCoreApplication::translate("Readiness", "No UDP ping to %1 in the last "
                                                                    "%2 days to go with the UDP "
                                                                    "stream: no verdict.")
                               .arg(destination)
                               .arg(freshnessDays);
        return verdict;
    }
    const QVector<HistoryRecord> pings = measuringRuns(pingRuns);
    if (pings.isEmpty())
        return notMeasured(base.id, base.title,
                           QCoreApplication::translate("Readiness", "UDP ping"), pingRuns.first());

    const QString prefix =
        direction == Direction::Up ? QStringLiteral("upstream_") : QStringLiteral("downstream_");
    const double lossRatio =
        medianOf(streams, prefix + QStringLiteral("packet_loss_ratio")).value_or(1.0);
    // The stream leaves jitter out when too few packets arrived to compute
    // it; the loss then dominates the rating anyway.
    const double jitter = medianOf(streams, prefix + QStringLiteral("jitter")).value_or(0.0);
    const double pingLoss = medianOf(pings, QStringLiteral("loss_ratio")).value_or(1.0);
    verdict.measured = qMin(streams.first().time, pings.first().time);
    verdict.figures.insert(QStringLiteral("destination"), destination);
    verdict.figures.insert(QStringLiteral("runs"), streams.size());
    if (pingLoss >= 1.0) {
        verdict.level = Level::Red;
        verdict.figures.insert(QStringLiteral("udp_ping_loss_percent"), 100);
        verdict.sentence = noPingRepliesSentence(
            medianOf(pings, QStringLiteral("transmitted_count")).value_or(0.0));
        return verdict;
    }
    const double roundTrip =
        medianOf(answeredPings(pings), QStringLiteral("rtt_avg")).value_or(0.0);
    const EModel::Call call = EModel::call(roundTrip / 2.0, jitter, lossRatio * 100.0);

    verdict.figures.insert(QStringLiteral("mos"), rounded(call.mos, 2));
    verdict.figures.insert(QStringLiteral("r_factor"), rounded(call.rating, 1));
    verdict.figures.insert(QStringLiteral("mouth_to_ear_delay_ms"),
                           rounded(call.mouthToEarDelayMs, 1));
    verdict.figures.insert(QStringLiteral("round_trip_ms"), rounded(roundTrip, 2));
    verdict.figures.insert(QStringLiteral("jitter_ms"), rounded(jitter, 2));
    verdict.figures.insert(QStringLiteral("loss_percent"), rounded(lossRatio * 100.0, 2));
    verdict.figures.insert(QStringLiteral("late_loss_percent"), rounded(call.lateLossPercent, 2));
    verdict.figures.insert(QStringLiteral("jitter_buffer_ms"), EModel::jitterBufferMs);
    const QString figures =
        QCoreApplication::translate("Readiness", "MOS %1 (R %2; %3 % loss, %4 ms jitter with %5 % "
                                                 "of packets too late for the jitter buffer, %6 "
                                                 "ms mouth-to-ear)")
            .arg(call.mos, 0, 'f', 2)
            .arg(call.rating, 0, 'f', 0)
            .arg(lossRatio * 100.0, 0, 'f', 1)
            .arg(jitter, 0, 'f', 1)
            .arg(call.lateLossPercent, 0, 'f', 1)
            .arg(call.mouthToEarDelayMs, 0, 'f', 0);
    if (call.mos >= goodMos) {
        verdict.level = Level::Green;
        verdict.sentence =
            QCoreApplication::translate("Readiness", "Calls will sound good: %1.").arg(figures);
    } else if (call.mos >= fairMos) {
        verdict.level = Level::Amber;
        verdict.sentence =
            QCoreApplication::translate("Readiness", "Calls will sound fair, some users will "
                                                     "notice: %1.")
                .arg(figures);
    } else {
        verdict.level = Level::Red;
        verdict.sentence =
            QCoreApplication::translate("Readiness", "Calls will sound poor: %1.").arg(figures);
    }
    return verdict;
}
} // namespace

QString eModelBasis()
{
    return QCoreApplication::translate(
               "Readiness",
               "ITU-T G.107 E-model for G.711 with packet loss concealment (Ie 0, Bpl %1 from "
               "G.113 Appendix I), random loss, echo controlled, %2 ms packets and a fixed %3 ms "
               "jitter buffer whose late packets count as lost; medians of the last %4 days per "
               "destination.")
        .arg(EModel::packetLossRobustness)
        .arg(EModel::packetisationMs)
        .arg(EModel::jitterBufferMs)
        .arg(freshnessDays);
}

QString noPingRepliesSentence(double transmitted)
{
    return QCoreApplication::translate("Readiness", "None of the %1 UDP pings got a reply (100 % "
                                                    "loss): calls cannot get through.")
        .arg(transmitted, 0, 'f', 0);
}

Verdict callQuality(Direction direction, const LatestResults &latest)
{
    const bool up = direction == Direction::Up;
    const QString id = up ? QStringLiteral("call_quality_up") : QStringLiteral("call_quality_down");
    const QString title = up ? QCoreApplication::translate("Readiness", "Call quality, sending")
                             : QCoreApplication::translate("Readiness", "Call quality, receiving");

    const auto streams = latest.runsByDestination(QStringLiteral("udpstream"));
    if (streams.isEmpty())
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "UDP stream"),
                                latest, QStringLiteral("udpstream"));
    const auto pings = latest.runsByDestination(QStringLiteral("udpping"));
    Verdict base{id, title, Level::Unknown, QString(), QJsonObject(), QDateTime(), eModelBasis()};
    QVector<Verdict> perDestination;
    for (auto it = streams.constBegin(); it != streams.constEnd(); ++it)
        perDestination.append(
            callQualityTo(direction, it.key(), base, it.value(), pings.value(it.key())));
    return worstOf(perDestination);
}

} // namespace Readiness
