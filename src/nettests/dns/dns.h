#pragma once

#include "nettests/dns/dnslookupnames.h"
#include "nettests/dns/dnsmessage.h"
#include "nettests/dns/nameserverlookup.h"
#include "platform/resolverconfiguration.h"

#include <QDnsLookup>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <memory>

// The DNS test: the A name through every DNS server the machine knows, each
// asked directly, and the SRV name once through the system's resolver.
class DNS : public QObject
{
    Q_OBJECT

public:
    struct ALookupResult
    {
        QHostAddress nameserver;
        QString status;
        QList<QHostAddress> records;
        std::shared_ptr<NameServerLookup> lookup;
    };

    struct SrvLookupResult
    {
        QString status;
        QList<DnsMessage::ServiceRecord> records;
        std::shared_ptr<QDnsLookup> lookup;
    };

    // The engine uses the defaults; tests pass their own resolver
    // configuration and a shorter time-out.
    DNS(QUuid testCode, DnsLookupNames names,
        Platform::ResolverConfiguration resolver = Platform::ResolverConfiguration::system(),
        int timeout = 15000, QObject *parent = nullptr);

    // False when there is nothing to look up; then the test never reports.
    bool start();

    // The machine's servers followed by the three site-local servers that
    // older stacks query when nothing else is configured.
    QList<QHostAddress> dnsServers() const;

signals:
    void dnsTestFinished(QUuid testCode, QJsonObject data);

public slots:
    void handleSRVDnsLookupFinished();
    void handleADnsLookupFinished();
    void handleDNSTestFinished();
    bool isDNSTestFinished();
    QString getGlobalADnsStatus();

private:
    QJsonObject buildResult();
    void logResult();

    QUuid testCode;
    DnsLookupNames names;
    Platform::ResolverConfiguration resolver;
    std::shared_ptr<SrvLookupResult> srvLookup;
    QList<std::shared_ptr<ALookupResult>> aLookups;
    QTimer *timeoutTimer;
    // A lookup may still answer after the time-out has ended the test.
    bool reported = false;
};
