#include "resultsummary.h"

#include <QJsonArray>
#include <QStringList>

namespace {

// The figures of one document, each "label value" when the key is there.
class Figures
{
public:
    explicit Figures(const QJsonObject &document) : document(document) {}

    void number(const QString &label, const QString &key, const QString &unit = QString(),
                int decimals = 1)
    {
        if (!document.contains(key))
            return;
        parts.append(label + QLatin1Char(' ') +
                     QString::number(document.value(key).toDouble(), 'f', decimals) + unit);
    }
    void percent(const QString &label, const QString &key)
    {
        if (!document.contains(key))
            return;
        parts.append(label + QLatin1Char(' ') +
                     QString::number(document.value(key).toDouble() * 100, 'f', 1) +
                     QLatin1Char('%'));
    }
    void count(const QString &label, const QString &key)
    {
        if (document.contains(key))
            parts.append(label + QLatin1Char(' ') +
                         QString::number(document.value(key).toVariant().toLongLong()));
    }
    void text(const QString &label, const QString &key)
    {
        if (document.contains(key))
            parts.append(label + QLatin1Char(' ') + document.value(key).toVariant().toString());
    }
    void ratio(const QString &label, const QString &part, const QString &whole)
    {
        if (document.contains(part) && document.contains(whole))
            parts.append(QStringLiteral("%1 %2/%3")
                             .arg(label)
                             .arg(document.value(part).toVariant().toLongLong())
                             .arg(document.value(whole).toVariant().toLongLong()));
    }
    void add(const QString &part) { parts.append(part); }

    QString joined() const { return parts.join(QStringLiteral(", ")); }

private:
    const QJsonObject &document;
    QStringList parts;
};

QString yesNo(const QJsonValue &value)
{
    return value.toBool() ? QStringLiteral("altered") : QStringLiteral("intact");
}

// Hops of a traceroute: how many, and whether the last one was the target.
void hops(Figures &figures, const QJsonObject &document)
{
    const QJsonArray nodes = document.value(QStringLiteral("nodes")).toArray();
    if (!document.contains(QStringLiteral("nodes_count")))
        return;
    const bool reached =
        !nodes.isEmpty() && nodes.last().toObject().value(QStringLiteral("attained")).toBool();
    figures.add(QStringLiteral("hops %1%2")
                    .arg(document.value(QStringLiteral("nodes_count")).toInt())
                    .arg(reached ? QString() : QStringLiteral(" (not reached)")));
    QStringList path;
    for (const QJsonValue &node : nodes)
        path.append(node.toObject().value(QStringLiteral("node_address")).toString());
    if (!path.isEmpty())
        figures.add(QStringLiteral("path ") + path.join(QStringLiteral(" > ")));
}

QString destinationOf(const QString &resultName, const QJsonObject &document)
{
    if (resultName == QLatin1String("dns"))
        return document.value(QStringLiteral("a_lookup_name"))
            .toString(document.value(QStringLiteral("srv_lookup_name")).toString());
    if (resultName == QLatin1String("netinfo"))
        return document.value(QStringLiteral("local_ip")).toString();
    return document.value(QStringLiteral("destination")).toString();
}

} // namespace

QString ResultSummary::line(const QString &resultName, const QJsonObject &document)
{
    Figures figures(document);
    if (resultName == QLatin1String("traceroute") ||
        resultName == QLatin1String("reversetraceroute")) {
        if (resultName == QLatin1String("reversetraceroute"))
            figures.text(QStringLiteral("target"), QStringLiteral("target"));
        hops(figures, document);
    } else if (resultName == QLatin1String("icmpping") || resultName == QLatin1String("udpping")) {
        figures.ratio(QStringLiteral("received"), QStringLiteral("received_count"),
                      QStringLiteral("transmitted_count"));
        figures.percent(QStringLiteral("loss"), QStringLiteral("loss_ratio"));
        figures.number(QStringLiteral("rtt avg"), QStringLiteral("rtt_avg"), QStringLiteral(" ms"),
                       2);
        figures.number(QStringLiteral("rtt sd"), QStringLiteral("rtt_stddev"),
                       QStringLiteral(" ms"), 2);
    } else if (resultName == QLatin1String("udpstream")) {
        figures.count(QStringLiteral("channels"), QStringLiteral("channel_count"));
        figures.percent(QStringLiteral("loss up"), QStringLiteral("upstream_packet_loss_ratio"));
        figures.percent(QStringLiteral("loss down"),
                        QStringLiteral("downstream_packet_loss_ratio"));
        figures.number(QStringLiteral("jitter up"), QStringLiteral("upstream_jitter"),
                       QStringLiteral(" ms"), 2);
        figures.number(QStringLiteral("jitter down"), QStringLiteral("downstream_jitter"),
                       QStringLiteral(" ms"), 2);
    } else if (resultName == QLatin1String("bandwidth")) {
        figures.number(QStringLiteral("up"), QStringLiteral("up_upstream_bandwidth_avg"),
                       QStringLiteral(" Mbit/s"));
        figures.number(QStringLiteral("down"), QStringLiteral("down_downstream_bandwidth_avg"),
                       QStringLiteral(" Mbit/s"));
    } else if (resultName == QLatin1String("natbindingtimeout")) {
        figures.count(QStringLiteral("binding kept s"), QStringLiteral("nat_binding_timeout"));
    } else if (resultName == QLatin1String("natbindingstress")) {
        figures.ratio(QStringLiteral("bindings confirmed"),
                      QStringLiteral("nat_bindings_confirmed"),
                      QStringLiteral("nat_bindings_tested"));
    } else if (resultName == QLatin1String("sipalg")) {
        if (document.contains(QStringLiteral("invite_altered")))
            figures.add(QStringLiteral("INVITE ") +
                        yesNo(document.value(QStringLiteral("invite_altered"))));
        if (document.contains(QStringLiteral("ok_altered")))
            figures.add(QStringLiteral("200 OK ") +
                        yesNo(document.value(QStringLiteral("ok_altered"))));
    } else if (resultName == QLatin1String("tcp")) {
        figures.count(QStringLiteral("port"), QStringLiteral("port"));
        figures.text(QStringLiteral("status"), QStringLiteral("status"));
    } else if (resultName == QLatin1String("dns")) {
        figures.text(QStringLiteral("A"), QStringLiteral("a_lookup_status"));
        figures.text(QStringLiteral("SRV"), QStringLiteral("srv_lookup_status"));
        QStringList records;
        for (const QJsonValue &lookup : document.value(QStringLiteral("a_lookups")).toArray())
            for (const QJsonValue &record :
                 lookup.toObject().value(QStringLiteral("records")).toArray())
                records.append(record.toObject().value(QStringLiteral("ip")).toString());
        for (const QJsonValue &record : document.value(QStringLiteral("srv_records")).toArray())
            records.append(record.toObject().value(QStringLiteral("srv")).toString());
        records.removeDuplicates();
        if (!records.isEmpty())
            figures.add(QStringLiteral("records ") + records.join(QStringLiteral("; ")));
    } else if (resultName == QLatin1String("netinfo")) {
        figures.text(QStringLiteral("gateway"), QStringLiteral("gateway_ip"));
        figures.text(QStringLiteral("mac"), QStringLiteral("local_mac"));
    }
    if (document.contains(QStringLiteral("error")))
        figures.text(QStringLiteral("error"), QStringLiteral("error"));

    QString summary = resultName.leftJustified(17) + QLatin1Char(' ') +
                      destinationOf(resultName, document).leftJustified(15);
    const QString name = document.value(QStringLiteral("destination_name")).toString();
    if (!name.isEmpty())
        summary += QStringLiteral(" (%1)").arg(name);
    const QString figureText = figures.joined();
    if (!figureText.isEmpty())
        summary += QStringLiteral("  ") + figureText;
    return summary.trimmed();
}
