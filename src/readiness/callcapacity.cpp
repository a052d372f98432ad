#include "readiness/callcapacity.h"
#include "readiness/runfigures.h"

#include <QCoreApplication>
#include <QSet>
#include <QtMath>
#include <algorithm>

namespace Readiness {

namespace {
// A line that cannot carry a handful of calls at once is a risk for anything
// beyond a single phone.
constexpr int amberBelowCalls = 4;
// The stress test opens this many bindings unless its result says otherwise.
constexpr int defaultBindingsTested = 100;

Verdict callCapacityTo(const QString &destination, const QVector<HistoryRecord> &bandwidthRuns,
                       const QVector<HistoryRecord> &stressRuns, const Verdict &base)
{
    const QVector<HistoryRecord> bandwidth = measuringRuns(bandwidthRuns);
    const QVector<HistoryRecord> stress = measuringRuns(stressRuns);
    // Bandwidth is what usually limits; with it unmeasured the bindings
    // alone would promise calls the line may not carry.
    if (!bandwidthRuns.isEmpty() && bandwidth.isEmpty())
        return notMeasured(base.id, base.title,
                           QCoreApplication::translate("Readiness", "bandwidth"),
                           bandwidthRuns.first());
    if (bandwidth.isEmpty() && stress.isEmpty())
        return notMeasured(base.id, base.title,
                           QCoreApplication::translate("Readiness", "NAT binding stress"),
                           stressRuns.first());

    Verdict verdict = base;
    verdict.figures.insert(QStringLiteral("destination"), destination);
    int byBandwidth = -1;
    int byBindings = -1;
    bool bindingsAtTestLimit = false;
    double up = 0.0;
    double down = 0.0;
    if (!bandwidth.isEmpty()) {
        up = medianOf(bandwidth, QStringLiteral("up_upstream_bandwidth_avg")).value_or(0.0);
        down = medianOf(bandwidth, QStringLiteral("down_downstream_bandwidth_avg")).value_or(0.0);
        byBandwidth = countOf(usableShare * qMin(up, down) * 1000.0 / kbitPerCall);
        verdict.figures.insert(QStringLiteral("upload_mbit_s"), up);
        verdict.figures.insert(QStringLiteral("download_mbit_s"), down);
        verdict.figures.insert(QStringLiteral("calls_by_bandwidth"), byBandwidth);
        verdict.figures.insert(QStringLiteral("bandwidth_runs"), bandwidth.size());
        verdict.measured = bandwidth.first().time;
    }
    if (!stress.isEmpty()) {
        const int confirmed =
            countOf(medianOf(stress, QStringLiteral("nat_bindings_confirmed")).value_or(0.0));
        const int tested = countOf(medianOf(stress, QStringLiteral("nat_bindings_tested"))
                                       .value_or(defaultBindingsTested));
        // Every binding the test opened held: the router's own limit lies
        // beyond what the test can see.
        bindingsAtTestLimit = confirmed >= tested;
        byBindings = confirmed / 2;
        verdict.figures.insert(QStringLiteral("nat_bindings_confirmed"), confirmed);
        verdict.figures.insert(QStringLiteral("nat_bindings_tested"), tested);
        verdict.figures.insert(QStringLiteral("calls_by_nat_bindings"), byBindings);
        if (!verdict.measured.isValid() || stress.first().time < verdict.measured)
            verdict.measured = stress.first().time;
    }

    const bool bandwidthLimits = byBindings < 0 || (byBandwidth >= 0 && byBandwidth <= byBindings);
    const int calls = bandwidthLimits ? byBandwidth : byBindings;
    verdict.figures.insert(QStringLiteral("calls"), calls);
    verdict.figures.insert(QStringLiteral("limited_by"),
                           bandwidthLimits       ? QStringLiteral("bandwidth")
                           : bindingsAtTestLimit ? QStringLiteral("test_limit")
                                                 : QStringLiteral("nat_bindings"));
    verdict.level = calls < 1 ? Level::Red : calls < amberBelowCalls ? Level::Amber : Level::Green;
    if (!bandwidthLimits && bindingsAtTestLimit) {
        verdict.sentence = QCoreApplication::translate("Readiness", "This line carries at least %1 "
                                                                    "concurrent calls (the test's "
                                                                    "limit).")
                               .arg(calls);
        return verdict;
    }
    const QString limit =
        bandwidthLimits
            ? QCoreApplication::translate("Readiness", "limited by the bandwidth (%1 Mbit/s up, "
                                                       "%2 Mbit/s down)")
                  .arg(up, 0, 'f', 1)
                  .arg(down, 0, 'f', 1)
            : QCoreApplication::translate("Readiness",
                                          "limited by the router's NAT bindings (%1 confirmed)")
                  .arg(verdict.figures.value(QStringLiteral("nat_bindings_confirmed")).toInt());
    if (calls < 1) {
        verdict.sentence =
            QCoreApplication::translate("Readiness", "This line cannot carry a call, %1.")
                .arg(limit);
    } else {
        verdict.sentence =
            calls == 1 ? QCoreApplication::translate("Readiness", "This line carries one call at a "
                                                                  "time, %1.")
                             .arg(limit)
                       : QCoreApplication::translate("Readiness",
                                                     "This line carries %1 concurrent calls, %2.")
                             .arg(calls)
                             .arg(limit);
    }
    return verdict;
}
} // namespace

Verdict callCapacity(const LatestResults &latest)
{
    const QString id = QStringLiteral("call_capacity");
    const QString title = QCoreApplication::translate("Readiness", "Call capacity");
    // A refused bandwidth test measured nothing; the reader hands only
    // successful runs to the verdicts.
    const auto bandwidth = latest.runsByDestination(QStringLiteral("bandwidth"));
    const auto stress = latest.runsByDestination(QStringLiteral("natbindingstress"));
    if (bandwidth.isEmpty() && stress.isEmpty())
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "bandwidth"),
                                latest, QStringLiteral("bandwidth"));
    QSet<QString> destinations;
    for (const QString &destination : bandwidth.keys() + stress.keys())
        destinations.insert(destination);
    QStringList ordered = destinations.values();
    std::sort(ordered.begin(), ordered.end());
    const Verdict base{id,
                       title,
                       Level::Unknown,
                       QString(),
                       QJsonObject(),
                       QDateTime(),
                       QCoreApplication::translate(
                           "Readiness", "G.711 with 20 ms packets needs %1 kbit/s per call and "
                                        "direction; %2 % of the smaller of upload and download is "
                                        "used for calls; each call holds two NAT bindings (RTP "
                                        "and RTCP).")
                           .arg(kbitPerCall)
                           .arg(usableShare * 100.0)};
    QVector<Verdict> perDestination;
    for (const QString &destination : qAsConst(ordered))
        perDestination.append(callCapacityTo(destination, bandwidth.value(destination),
                                             stress.value(destination), base));
    return worstOf(perDestination);
}

} // namespace Readiness
