#include "readiness/runfigures.h"

#include <algorithm>
#include <cmath>

namespace Readiness {

namespace {
double number(const QJsonObject &document, const char *key)
{
    return document.value(QLatin1String(key)).toDouble(0.0);
}
} // namespace

bool reachedTestServer(const HistoryRecord &record)
{
    const QJsonObject &document = record.document;
    if (record.type == QLatin1String("bandwidth")) {
        // A phase without traffic reports all its keys as 0; capacity needs
        // both directions.
        const auto measured = [&document](const char *prefix) {
            for (const char *what : {"_bandwidth_min", "_bandwidth_max", "_bandwidth_avg"}) {
                if (document.value(QLatin1String(prefix) + QLatin1String(what)).toDouble() > 0.0)
                    return true;
            }
            return false;
        };
        return measured("up_upstream") && measured("down_downstream");
    }
    if (record.type == QLatin1String("natbindingtimeout"))
        return document.value(QLatin1String("nat_binding_timeout")).toInt(-1) > 0;
    if (record.type == QLatin1String("natbindingstress"))
        return number(document, "nat_bindings_confirmed") > 0.0;
    if (record.type == QLatin1String("udpping") || record.type == QLatin1String("icmpping"))
        return number(document, "transmitted_count") > 0.0;
    if (record.type == QLatin1String("udpstream"))
        return document.value(QLatin1String("upstream_packet_loss_ratio")).toDouble(1.0) < 1.0 ||
               document.value(QLatin1String("downstream_packet_loss_ratio")).toDouble(1.0) < 1.0;
    return true;
}

QStringList figuresJudgedByMedian(const QString &type)
{
    if (type == QLatin1String("udpping") || type == QLatin1String("icmpping"))
        return {QStringLiteral("loss_ratio"), QStringLiteral("transmitted_count"),
                QStringLiteral("received_count"), QStringLiteral("rtt_avg"),
                QStringLiteral("rtt_stddev")};
    if (type == QLatin1String("udpstream"))
        return {QStringLiteral("upstream_jitter"), QStringLiteral("upstream_packet_loss_ratio"),
                QStringLiteral("downstream_jitter"),
                QStringLiteral("downstream_packet_loss_ratio")};
    if (type == QLatin1String("bandwidth")) {
        QStringList keys;
        for (const char *prefix : {"up_upstream", "down_downstream"}) {
            for (const char *what : {"_bandwidth_min", "_bandwidth_max", "_bandwidth_avg"})
                keys << QLatin1String(prefix) + QLatin1String(what);
        }
        return keys;
    }
    if (type == QLatin1String("natbindingtimeout"))
        return {QStringLiteral("nat_binding_timeout")};
    if (type == QLatin1String("natbindingstress"))
        return {QStringLiteral("nat_bindings_confirmed"), QStringLiteral("nat_bindings_tested")};
    return {};
}

QVector<HistoryRecord> measuringRuns(const QVector<HistoryRecord> &runs)
{
    QVector<HistoryRecord> measuring;
    for (const HistoryRecord &run : runs) {
        if (reachedTestServer(run))
            measuring.append(run);
    }
    return measuring;
}

QVector<HistoryRecord> answeredPings(const QVector<HistoryRecord> &runs)
{
    QVector<HistoryRecord> answered;
    for (const HistoryRecord &run : runs) {
        if (number(run.document, "received_count") > 0.0)
            answered.append(run);
    }
    return answered;
}

std::optional<double> medianOf(const QVector<HistoryRecord> &runs, const QString &key)
{
    QVector<double> values;
    for (const HistoryRecord &run : runs) {
        const QJsonValue value = run.document.value(key);
        if (value.isDouble() && std::isfinite(value.toDouble()))
            values.append(value.toDouble());
    }
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

double roundedFigure(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // Beyond 2^53 a double holds no fraction to round away.
    if (!std::isfinite(value) || std::abs(value * scale) >= 9.0e15)
        return value;
    return std::round(value * scale) / scale;
}

int countOf(double value, int most)
{
    if (!(value > 0.0))
        return 0;
    return value >= most ? most : int(std::floor(value));
}

} // namespace Readiness
