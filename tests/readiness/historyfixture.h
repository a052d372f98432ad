#pragma once

// Builds result documents with the keys the tests post and writes them into
// a history file, so that suites work on real SQLite files.
#include "readiness/historyrecord.h"
#include "readiness/historywriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVector>

namespace Fixture {

inline Readiness::HistoryRecord record(const QString &type, const QDateTime &time,
                                       const QJsonObject &document, bool success = true)
{
    Readiness::HistoryRecord r;
    r.time = time;
    r.type = type;
    r.destination = QStringLiteral("198.18.2.2");
    r.testCode = QUuid::createUuid();
    r.origin = QStringLiteral("periodic");
    r.success = success;
    r.document = document;
    return r;
}

inline QJsonObject udpPing(double lossRatio, double rttAvg, int received = 250)
{
    return {{"destination", "198.18.2.2"},
            {"port", 5061},
            {"transmitted_count", 250},
            {"received_count", received},
            {"loss_ratio", lossRatio},
            {"rtt_min", int(rttAvg * 0.8)},
            {"rtt_avg", rttAvg},
            {"rtt_max", int(rttAvg * 1.5)},
            {"rtt_stddev", 1.0}};
}

inline QJsonObject icmpPing(double lossRatio, double rttAvg)
{
    return {{"destination", "198.18.2.2"},
            {"transmitted_count", 150},
            {"received_count", int(150 * (1 - lossRatio))},
            {"loss_ratio", lossRatio},
            {"rtt_min", 1},
            {"rtt_avg", rttAvg},
            {"rtt_max", 5},
            {"rtt_stddev", 0.5}};
}

inline QJsonObject udpStream(double upJitter, double upLoss, double downJitter, double downLoss)
{
    return {{"destination", "198.18.2.2"},     {"channel_count", 5},
            {"upstream_jitter", upJitter},     {"upstream_packet_loss_ratio", upLoss},
            {"downstream_jitter", downJitter}, {"downstream_packet_loss_ratio", downLoss}};
}

inline QJsonObject natTimeout(int seconds)
{
    return {{"destination", "198.18.2.2"}, {"nat_binding_timeout", seconds}};
}

inline QJsonObject natStress(int confirmed)
{
    return {{"destination", "198.18.2.2"},
            {"nat_bindings_tested", 100},
            {"nat_bindings_confirmed", confirmed}};
}

inline QJsonObject bandwidth(double upAvg, double downAvg)
{
    QJsonObject document{{"destination", "198.18.2.2"}, {"phase_duration", 30}};
    for (const char *phase :
         {"up_upstream", "down_downstream", "simultaneous_upstream", "simultaneous_downstream"}) {
        const double avg = QByteArray(phase).contains("upstream") ? upAvg : downAvg;
        for (const char *what : {"_bandwidth_min", "_bandwidth_max", "_bandwidth_avg"})
            document.insert(QLatin1String(phase) + QLatin1String(what), avg);
    }
    return document;
}

inline QJsonObject sipAlg(bool inviteAltered, bool okAltered)
{
    return {{"destination", "198.18.2.2"},
            {"original_invite", "INVITE sip:a@b SIP/2.0"},
            {"received_invite", "INVITE sip:a@b SIP/2.0"},
            {"invite_altered", inviteAltered},
            {"original_200OK", "SIP/2.0 200 OK"},
            {"received_200OK", "SIP/2.0 200 OK"},
            {"ok_altered", okAltered}};
}

// The A lookups through the given servers' statuses, then the three fixed
// site-local addresses the test always adds, which answer nowhere.
inline QJsonObject dns(const QString &srvStatus, const QStringList &aStatuses)
{
    QJsonArray lookups;
    bool any = false;
    int server = 1;
    for (const QString &status : aStatuses) {
        lookups.append(QJsonObject{{"nameserver", QStringLiteral("198.18.9.%1").arg(server++)},
                                   {"a_lookup_status", status},
                                   {"records", QJsonArray()}});
        any = any || status == QLatin1String("SUCCESS");
    }
    for (const char *builtIn : {"fec0:0:0:ffff::1", "fec0:0:0:ffff::2", "fec0:0:0:ffff::3"})
        lookups.append(QJsonObject{
            {"nameserver", builtIn}, {"a_lookup_status", "TIMEOUT"}, {"records", QJsonArray()}});
    return {{"a_lookup_name", "qova.example"},
            {"a_lookup_status", any ? "SUCCESS" : "FAILED"},
            {"a_lookups", lookups},
            {"srv_lookup_name", "_sip._udp.sip.qova.example"},
            {"srv_lookup_status", srvStatus},
            {"srv_records", QJsonArray()}};
}

// A history in which every verdict is green, measured an hour before now.
inline QVector<Readiness::HistoryRecord> healthyLine(const QDateTime &now)
{
    const QDateTime t = now.addSecs(-3600);
    return {record("udpping", t, udpPing(0.0, 20.0)),
            record("icmpping", t, icmpPing(0.0, 20.0)),
            record("udpstream", t, udpStream(2.0, 0.0, 3.0, 0.0)),
            record("natbindingtimeout", t, natTimeout(32)),
            record("natbindingstress", t, natStress(100)),
            record("bandwidth", t, bandwidth(20.0, 50.0)),
            record("sipalg", t, sipAlg(false, false)),
            record("dns", t, dns("SUCCESS", {"SUCCESS", "SUCCESS"}))};
}

inline bool write(const QString &path, const QVector<Readiness::HistoryRecord> &records)
{
    Readiness::HistoryWriter writer(path, {});
    bool all = true;
    QObject::connect(&writer, &Readiness::HistoryWriter::written,
                     [&all](bool stored) { all = all && stored; });
    for (const Readiness::HistoryRecord &r : records)
        writer.write(r);
    return all;
}

} // namespace Fixture
