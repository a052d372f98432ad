#pragma once

#include "nettests/icmpping/iservice.h"
#include "nettests/icmpping/winapitest.h"
#include "platform/icmpecho.h"

#include <QMap>

#include <memory>

namespace ICMPPing {

// The ping service over the platform's ICMP echo: owns the ICMP handle and
// every running test.
class WinAPIService : public IService
{
    Q_OBJECT

public:
    // What every test of this service sends. The engine uses the defaults.
    struct Parameters
    {
        int probeCount = 150;
        int interval = 100; // ms between requests
        int timeout = 5000; // ms: each reply's, and the wait after the last request
        int ttl = 128;
    };

    // Opens its own ICMP handle.
    explicit WinAPIService(QObject *parent = nullptr);
    // Uses the given handle (null: every echo fails) and parameters.
    WinAPIService(Platform::IcmpHandle icmpHandle, Parameters parameters,
                  QObject *parent = nullptr);

public slots:
    bool ping(QUuid testCode, QHostAddress destination, uint16_t identifier) override;
    int pendingCount() override;
    void handlePingFinished(QUuid testCode, uint16_t identifier, QJsonObject logData);

private:
    QMap<QUuid, QMap<uint16_t, std::shared_ptr<WinAPITest>>> tests;
    Platform::IcmpHandle icmpHandle;
    Parameters parameters;
};

} // namespace ICMPPing
