#include "bandwidthreport.h"

#include "nettests/bandwidth/bandwidthphase.h"

namespace {

double megabits(quint64 bytes)
{
    return double(bytes) * 8 / 1000000;
}

// A granted duration of 0 would divide by zero; nothing was measured over it.
double average(quint64 bytes, quint32 seconds)
{
    return seconds == 0 ? 0.0 : megabits(bytes) / seconds;
}

quint32 minimum(quint32 value)
{
    return value == PhaseStats::NoSample ? 0 : value;
}

void addDirection(QJsonObject &data, const QString &prefix, const PhaseStats *stats, bool upstream)
{
    const QString min = prefix + QStringLiteral("bandwidth_min");
    const QString max = prefix + QStringLiteral("bandwidth_max");
    const QString avg = prefix + QStringLiteral("bandwidth_avg");
    if (!stats) {
        data.insert(min, 0);
        data.insert(max, 0);
        data.insert(avg, 0);
        return;
    }
    if (upstream) {
        data.insert(min, megabits(minimum(stats->upstreamMinimum)));
        data.insert(max, megabits(stats->upstreamMaximum));
        data.insert(avg, average(stats->upstreamBytes, stats->grantedSeconds));
    } else {
        data.insert(min, megabits(minimum(stats->downstreamMinimum)));
        data.insert(max, megabits(stats->downstreamMaximum));
        data.insert(avg, average(stats->downstreamBytes, stats->grantedSeconds));
    }
}

const PhaseStats *find(const QMap<int, PhaseStats> &statistics, BandwidthPhase phase)
{
    const auto it = statistics.constFind(int(phase));
    return it == statistics.constEnd() ? nullptr : &it.value();
}

} // namespace

QJsonObject bandwidthReport(const QHostAddress &destination, int phaseDuration,
                            const QMap<int, PhaseStats> &statistics)
{
    QJsonObject data;
    data.insert(QStringLiteral("destination"), destination.toString());
    data.insert(QStringLiteral("phase_duration"), phaseDuration);
    const PhaseStats *up = find(statistics, BandwidthPhase::Up);
    const PhaseStats *down = find(statistics, BandwidthPhase::Down);
    const PhaseStats *both = find(statistics, BandwidthPhase::Simultaneous);
    addDirection(data, QStringLiteral("up_upstream_"), up, true);
    addDirection(data, QStringLiteral("down_downstream_"), down, false);
    addDirection(data, QStringLiteral("simultaneous_upstream_"), both, true);
    addDirection(data, QStringLiteral("simultaneous_downstream_"), both, false);
    return data;
}
