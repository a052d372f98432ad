#pragma once

#include "nettests/netinfo/neighbourresolver.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

// The probe's own network position: the local IPv4 address and interface MAC
// it uses towards the internet, and the gateway (address and MAC) on the
// route towards the provider. Whatever cannot be learned is reported as
// "error". The local facts are read at once; the provider host's name and the
// gateway's hardware address are awaited from the event loop, so that a
// silent name server or gateway never holds the program.
class NetInfo : public QObject
{
    Q_OBJECT
public:
    // Where the local address is asked for: a well-known public resolver.
    static const QHostAddress publicReferenceAddress;
    // How long the gateway's hardware address is awaited.
    static constexpr int neighbourWaitMs = 3000;

    // routeProbeHost: a host of the provider's test network; the route to it
    // names the gateway.
    NetInfo(QUuid testCode, QString routeProbeHost, QObject *parent = nullptr);
    ~NetInfo() override;

    // Emits networkInformationTestFinished once, always after run() has
    // returned.
    void run();

    // "0:1A:2b:C:4d:5E" and "00-1A-2B-0C-4D-5E" both give "00:1a:2b:0c:4d:5e".
    static QString normaliseMac(const QString &hardwareAddress);

signals:
    void networkInformationTestFinished(QUuid testCode, QJsonObject logdata);

public slots:
    void handleNetworkInformationTestFinished();

private:
    void learnLocalAddress();
    void learnLocalMac();
    void learnGateway(const QHostInfo &probeHost);
    void learnGatewayMac(const Platform::NeighbourLookup &neighbour);

    QUuid testCode;
    QString routeProbeHost;
    QHostAddress localAddress;
    QString localMac;
    QHostAddress gatewayAddress;
    QString gatewayMac;
    int probeHostLookupId = -1;
    NeighbourResolver neighbourResolver;
};
