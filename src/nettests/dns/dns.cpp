#include "nettests/dns/dns.h"
#include "platform/logtext.h"

#include <QJsonArray>
#include <QtDebug>

namespace {
const QString timeoutStatus = QStringLiteral("TIMEOUT");
const QString successStatus = QStringLiteral("SUCCESS");
} // namespace

DNS::DNS(QUuid testCode, DnsLookupNames names, Platform::ResolverConfiguration resolver,
         int timeout, QObject *parent)
    : QObject(parent), testCode(testCode), names(std::move(names)), resolver(std::move(resolver)),
      timeoutTimer(new QTimer(this))
{
    timeoutTimer->setSingleShot(true);
    timeoutTimer->setInterval(timeout);
    connect(timeoutTimer, &QTimer::timeout, this, &DNS::handleDNSTestFinished);
}

QList<QHostAddress> DNS::dnsServers() const
{
    QList<QHostAddress> servers = resolver.dnsServers();
    for (const char *fixed :
         {"fec0:000:0000:ffff::1", "fec0:000:0000:ffff::2", "fec0:000:0000:ffff::3"}) {
        const QHostAddress address{QLatin1String(fixed)};
        if (!servers.contains(address))
            servers.append(address);
    }
    return servers;
}

bool DNS::start()
{
    if (names.aLookupName.isEmpty() && names.srvLookupName.isEmpty()) {
        qDebug() << "Error: wrong DNS test parameters";
        return false;
    }
    const QList<QHostAddress> servers = dnsServers();

    if (!names.srvLookupName.isEmpty()) {
        srvLookup = std::make_shared<SrvLookupResult>();
        srvLookup->status = timeoutStatus;
        srvLookup->lookup = std::make_shared<QDnsLookup>(QDnsLookup::SRV, names.srvLookupName);
        connect(srvLookup->lookup.get(), &QDnsLookup::finished, this,
                &DNS::handleSRVDnsLookupFinished);
        srvLookup->lookup->lookup();
    }

    if (!names.aLookupName.isEmpty()) {
        for (const QHostAddress &server : servers) {
            auto result = std::make_shared<ALookupResult>();
            result->nameserver = server;
            result->status = timeoutStatus;
            result->lookup =
                std::make_shared<NameServerLookup>(DnsMessage::A, names.aLookupName, server);
            aLookups.append(result);
            connect(result->lookup.get(), &NameServerLookup::finished, this,
                    &DNS::handleADnsLookupFinished);
            result->lookup->lookup();
        }
    }

    timeoutTimer->start();
    return true;
}

void DNS::handleSRVDnsLookupFinished()
{
    const QDnsLookup *lookup = srvLookup->lookup.get();
    srvLookup->status =
        lookup->error() != QDnsLookup::NoError ? lookup->errorString() : successStatus;
    srvLookup->records.clear();
    for (const QDnsServiceRecord &record : lookup->serviceRecords())
        srvLookup->records.append(
            {record.target(), record.port(), record.weight(), record.priority()});
    if (isDNSTestFinished())
        handleDNSTestFinished();
}

void DNS::handleADnsLookupFinished()
{
    const auto *lookup = qobject_cast<NameServerLookup *>(sender());
    for (const auto &result : qAsConst(aLookups)) {
        if (result->lookup.get() != lookup)
            continue;
        result->status = lookup->hasError() ? lookup->errorString() : successStatus;
        result->records = lookup->hostAddressRecords();
    }
    if (isDNSTestFinished())
        handleDNSTestFinished();
}

bool DNS::isDNSTestFinished()
{
    if (!names.srvLookupName.isEmpty() && srvLookup->status == timeoutStatus)
        return false;
    if (!names.aLookupName.isEmpty())
        for (const auto &result : qAsConst(aLookups))
            if (result->status == timeoutStatus)
                return false;
    return true;
}

QString DNS::getGlobalADnsStatus()
{
    for (const auto &result : qAsConst(aLookups))
        if (result->status == successStatus)
            return successStatus;
    return QStringLiteral("FAILED");
}

void DNS::handleDNSTestFinished()
{
    if (reported)
        return;
    reported = true;
    timeoutTimer->stop();
    const QJsonObject data = buildResult();
    logResult();
    emit dnsTestFinished(testCode, data);
}

QJsonObject DNS::buildResult()
{
    QJsonObject data;
    if (!names.aLookupName.isEmpty()) {
        data.insert(QStringLiteral("a_lookup_name"), names.aLookupName);
        data.insert(QStringLiteral("a_lookup_status"), getGlobalADnsStatus());
        QJsonArray lookups;
        for (const auto &result : qAsConst(aLookups)) {
            QJsonArray records;
            for (const QHostAddress &address : qAsConst(result->records))
                records.append(QJsonObject{{QStringLiteral("ip"), address.toString()}});
            lookups.append(QJsonObject{
                {QStringLiteral("nameserver"), result->nameserver.toString()},
                {QStringLiteral("a_lookup_status"), result->status},
                {QStringLiteral("records"), records},
            });
        }
        data.insert(QStringLiteral("a_lookups"), lookups);
    }
    if (!names.srvLookupName.isEmpty()) {
        data.insert(QStringLiteral("srv_lookup_name"), names.srvLookupName);
        data.insert(QStringLiteral("srv_lookup_status"), srvLookup->status);
        QJsonArray records;
        for (const auto &record : qAsConst(srvLookup->records))
            records.append(QJsonObject{{QStringLiteral("srv"), QStringLiteral("%1 %2 %3")
                                                                   .arg(record.target)
                                                                   .arg(record.weight)
                                                                   .arg(record.priority)}});
        data.insert(QStringLiteral("srv_records"), records);
    }
    return data;
}

void DNS::logResult()
{
    if (!names.aLookupName.isEmpty()) {
        qDebug().noquote() << "A Lookup Status:" << getGlobalADnsStatus();
        qDebug().noquote() << "A Records:";
        for (const auto &result : qAsConst(aLookups)) {
            qDebug().noquote() << "Nameserver:" << result->nameserver.toString();
            qDebug().noquote() << "Lookup Status:" << result->status;
            for (const QHostAddress &address : qAsConst(result->records))
                qDebug().noquote() << QStringLiteral("\t%1").arg(address.toString());
        }
    }
    if (!names.srvLookupName.isEmpty()) {
        qDebug().noquote() << "SRV Lookup Status:" << srvLookup->status;
        qDebug().noquote() << "SRV Records:";
        for (const auto &record : qAsConst(srvLookup->records))
            qDebug().noquote() << LogText::quoted(record.target) << record.weight
                               << record.priority;
    }
}
