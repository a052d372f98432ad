#include "readiness/callcapacity.h"

#include <QCoreApplication>
#include <QtMath>

namespace Readiness {

namespace {
// A line that cannot carry a handful of calls at once is a risk for anything
// beyond a single phone.
constexpr int amberBelowCalls = 4;
} // namespace

Verdict callCapacity(const LatestResults &latest)
{
    const QString id = QStringLiteral("call_capacity");
    const QString title = QCoreApplication::translate("Readiness", "Call capacity");
    // A refused bandwidth test measured nothing; the reader hands only
    // successful runs to the verdicts.
    const auto bandwidth = latest.fresh(QStringLiteral("bandwidth"));
    const auto stress = latest.fresh(QStringLiteral("natbindingstress"));
    if (!bandwidth && !stress)
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "bandwidth"),
                                latest, QStringLiteral("bandwidth"));

    Verdict verdict{id, title, Level::Green, QString(), QJsonObject(), QDateTime()};
    int byBandwidth = -1;
    int byBindings = -1;
    if (bandwidth) {
        const double up =
            bandwidth->document.value(QStringLiteral("up_upstream_bandwidth_avg")).toDouble();
        const double down =
            bandwidth->document.value(QStringLiteral("down_downstream_bandwidth_avg")).toDouble();
        const double smaller = qMin(up, down);
        byBandwidth = int(qFloor(usableShare * smaller * 1000.0 / kbitPerCall));
        verdict.figures.insert(QStringLiteral("upload_mbit_s"), up);
        verdict.figures.insert(QStringLiteral("download_mbit_s"), down);
        verdict.figures.insert(QStringLiteral("calls_by_bandwidth"), byBandwidth);
        verdict.measured = bandwidth->time;
    }
    if (stress) {
        const int confirmed =
            stress->document.value(QStringLiteral("nat_bindings_confirmed")).toInt();
        byBindings = confirmed / 2;
        verdict.figures.insert(QStringLiteral("nat_bindings_confirmed"), confirmed);
        verdict.figures.insert(QStringLiteral("calls_by_nat_bindings"), byBindings);
        if (!verdict.measured.isValid() || stress->time < verdict.measured)
            verdict.measured = stress->time;
    }

    const bool bandwidthLimits = byBindings < 0 || (byBandwidth >= 0 && byBandwidth <= byBindings);
    const int calls = bandwidthLimits ? byBandwidth : byBindings;
    verdict.figures.insert(QStringLiteral("calls"), calls);
    verdict.figures.insert(QStringLiteral("limited_by"), bandwidthLimits
                                                             ? QStringLiteral("bandwidth")
                                                             : QStringLiteral("nat_bindings"));
    const QString limit =
        bandwidthLimits
            ? QCoreApplication::translate("Readiness", "limited by the bandwidth (%1 Mbit/s up, "
                                                       "%2 Mbit/s down)")
                  .arg(verdict.figures.value(QStringLiteral("upload_mbit_s")).toDouble(), 0, 'f', 1)
                  .arg(verdict.figures.value(QStringLiteral("download_mbit_s")).toDouble(), 0, 'f',
                       1)
            : QCoreApplication::translate("Readiness",
                                          "limited by the router's NAT bindings (%1 confirmed)")
                  .arg(verdict.figures.value(QStringLiteral("nat_bindings_confirmed")).toInt());
    if (calls < 1) {
        verdict.level = Level::Red;
        verdict.sentence =
            QCoreApplication::translate("Readiness", "This line cannot carry a call, %1.")
                .arg(limit);
    } else {
        if (calls < amberBelowCalls)
            verdict.level = Level::Amber;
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

} // namespace Readiness
