#include "readiness/pathquality.h"
#include "readiness/callquality.h"
#include "readiness/emodel.h"
#include "readiness/runfigures.h"

#include <QCoreApplication>

#include <cmath>

namespace Readiness {

namespace {
constexpr double goodMos = 4.0;
constexpr double fairMos = 3.6;

struct Source
{
    QString type;
    QString key; // prefix of its figures
    QString name;
};

// One ping test to one destination; nothing when it has no runs there.
std::optional<Verdict> pathBy(const Source &source, const QVector<HistoryRecord> &runs,
                              const QString &destination, const Verdict &base)
{
    if (runs.isEmpty())
        return std::nullopt;
    Verdict verdict = base;
    const QVector<HistoryRecord> measuring = measuringRuns(runs);
    if (measuring.isEmpty())
        return notMeasured(base.id, base.title, source.name, runs.first());
    verdict.measured = measuring.first().time;
    verdict.figures.insert(QStringLiteral("destination"), destination);
    verdict.figures.insert(QStringLiteral("source"), source.key);
    const double loss = medianOf(measuring, QStringLiteral("loss_ratio")).value_or(1.0) * 100.0;
    verdict.figures.insert(source.key + QStringLiteral("_loss_percent"), loss);
    if (loss >= 100.0) {
        verdict.level = Level::Red;
        const double sent = medianOf(measuring, QStringLiteral("transmitted_count")).value_or(0);
        verdict.sentence =
            source.type == QLatin1String("udpping")
                ? noPingRepliesSentence(sent)
                : QCoreApplication::translate("Readiness", "None of the %1 ICMP pings got a reply "
                                                           "(100 % loss): the provider cannot "
                                                           "be reached.")
                      .arg(sent, 0, 'f', 0);
        return verdict;
    }
    const QVector<HistoryRecord> answered = answeredPings(measuring);
    const double roundTrip = medianOf(answered, QStringLiteral("rtt_avg")).value_or(0.0);
    // The spread of the round trips stands in for the jitter a call would
    // meet on this path.
    const double jitter = medianOf(answered, QStringLiteral("rtt_stddev")).value_or(0.0);
    // A ping is lost when either its request or its echo is, so its loss is
    // the round trip's; a call's voice crosses the path once. Taken as the
    // same random loss each way, one direction keeps sqrt(1 - loss) of its
    // packets, which is what the call's model is given.
    const double oneWayLoss = (1.0 - std::sqrt(1.0 - loss / 100.0)) * 100.0;
    const EModel::Call call = EModel::call(roundTrip / 2.0, jitter, oneWayLoss);
    verdict.figures.insert(QStringLiteral("one_way_loss_percent"), roundedFigure(oneWayLoss, 2));
    verdict.figures.insert(source.key + QStringLiteral("_rtt_avg_ms"), roundTrip);
    verdict.figures.insert(source.key + QStringLiteral("_rtt_stddev_ms"), jitter);
    verdict.figures.insert(QStringLiteral("one_way_ms"), roundTrip / 2.0);
    verdict.figures.insert(QStringLiteral("r_factor"), roundedFigure(call.rating, 1));
    verdict.figures.insert(QStringLiteral("mos"), roundedFigure(call.mos, 2));
    const QString figures = QCoreApplication::translate(
                                "Readiness", "%1: %2 % loss round trip (%3 % each way), "
                                             "%4 ms one way, %5 ms jitter, MOS %6 as for a call")
                                .arg(source.name)
                                .arg(loss, 0, 'f', 1)
                                .arg(oneWayLoss, 0, 'f', 1)
                                .arg(roundTrip / 2.0, 0, 'f', 0)
                                .arg(jitter, 0, 'f', 1)
                                .arg(call.mos, 0, 'f', 2);
    if (call.mos >= goodMos) {
        verdict.level = Level::Green;
        verdict.sentence =
            QCoreApplication::translate("Readiness", "The path to the provider is clean: %1.")
                .arg(figures);
    } else if (call.mos >= fairMos) {
        verdict.level = Level::Amber;
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "The path to the provider is marginal for voice: %1.")
                               .arg(figures);
    } else {
        verdict.level = Level::Red;
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "The path to the provider is too lossy or too slow "
                                            "for voice: %1.")
                               .arg(figures);
    }
    return verdict;
}
} // namespace

Verdict pathQuality(const LatestResults &latest)
{
    const QString id = QStringLiteral("path");
    const QString title = QCoreApplication::translate("Readiness", "Path to the provider");
    const Source sources[] = {
        {QStringLiteral("udpping"), QStringLiteral("udp"),
         QCoreApplication::translate("Readiness", "UDP ping")},
        {QStringLiteral("icmpping"), QStringLiteral("icmp"),
         QCoreApplication::translate("Readiness", "ICMP ping")},
    };
    const Verdict base{id,          title,        Level::Unknown, QString(), QJsonObject(),
                       QDateTime(), eModelBasis()};
    QVector<Verdict> candidates;
    for (const Source &source : sources) {
        const auto byDestination = latest.runsByDestination(source.type);
        for (auto it = byDestination.constBegin(); it != byDestination.constEnd(); ++it) {
            if (auto verdict = pathBy(source, it.value(), it.key(), base))
                candidates.append(*verdict);
        }
    }
    if (candidates.isEmpty())
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "UDP ping"),
                                latest, QStringLiteral("udpping"));
    return worstOf(candidates);
}

} // namespace Readiness
