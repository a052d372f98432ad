#include "readiness/callquality.h"
#include "readiness/emodel.h"

#include <QCoreApplication>
#include <QtMath>

namespace Readiness {

namespace {
constexpr double goodMos = 4.0;
constexpr double fairMos = 3.6;

double rounded(double value, int decimals)
{
    const double scale = qPow(10.0, decimals);
    return qRound64(value * scale) / scale;
}
} // namespace

Verdict callQuality(Direction direction, const LatestResults &latest)
{
    const bool up = direction == Direction::Up;
    const QString id = up ? QStringLiteral("call_quality_up") : QStringLiteral("call_quality_down");
    const QString title = up ? QCoreApplication::translate("Readiness", "Call quality, sending")
                             : QCoreApplication::translate("Readiness", "Call quality, receiving");

    const auto stream = latest.fresh(QStringLiteral("udpstream"));
    if (!stream)
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "UDP stream"),
                                latest, QStringLiteral("udpstream"));
    const auto ping = latest.fresh(QStringLiteral("udpping"));
    if (!ping || ping->document.value(QStringLiteral("received_count")).toInt() <= 0)
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "UDP ping"),
                                latest, QStringLiteral("udpping"));

    const QString prefix = up ? QStringLiteral("upstream_") : QStringLiteral("downstream_");
    const double lossRatio =
        stream->document.value(prefix + QStringLiteral("packet_loss_ratio")).toDouble();
    // The stream leaves jitter out when too few packets arrived to compute
    // it; the loss then dominates the rating anyway.
    const double jitter = stream->document.value(prefix + QStringLiteral("jitter")).toDouble(0.0);
    const double roundTrip = ping->document.value(QStringLiteral("rtt_avg")).toDouble();

    const double delay = EModel::mouthToEarDelayMs(roundTrip, jitter);
    const double r = EModel::rating(delay, lossRatio * 100.0);
    const double mos = EModel::mosFromRating(r);

    Verdict verdict{id,        title,         Level::Green,
                    QString(), QJsonObject(), qMin(stream->time, ping->time)};
    verdict.figures = QJsonObject{
        {QStringLiteral("mos"), rounded(mos, 2)},
        {QStringLiteral("r_factor"), rounded(r, 1)},
        {QStringLiteral("mouth_to_ear_delay_ms"), rounded(delay, 1)},
        {QStringLiteral("round_trip_ms"), roundTrip},
        {QStringLiteral("jitter_ms"), rounded(jitter, 2)},
        {QStringLiteral("loss_percent"), rounded(lossRatio * 100.0, 2)},
    };
    const QString figures =
        QCoreApplication::translate("Readiness", "MOS %1 (R %2; %3 % loss, %4 ms jitter, %5 ms "
                                                 "mouth-to-ear)")
            .arg(mos, 0, 'f', 2)
            .arg(r, 0, 'f', 0)
            .arg(lossRatio * 100.0, 0, 'f', 1)
            .arg(jitter, 0, 'f', 1)
            .arg(delay, 0, 'f', 0);
    if (mos >= goodMos) {
        verdict.sentence =
            QCoreApplication::translate("Readiness", "Calls will sound good: %1.").arg(figures);
    } else if (mos >= fairMos) {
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

} // namespace Readiness
