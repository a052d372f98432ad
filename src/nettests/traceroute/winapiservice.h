#pragma once

#include "nettests/traceroute/iservice.h"
#include "nettests/traceroute/winapitest.h"
#include "platform/icmpecho.h"

#include <QMap>
#include <QTimer>

#include <memory>

namespace Traceroute {

// The traceroute service over the platform's ICMP echo: owns the ICMP handle,
// every running trace and the timer that paces all of their probes.
class WinAPIService : public IService
{
    Q_OBJECT

public:
    struct Parameters
    {
        int probeSpacing = 20; // ms between two probes of every trace
        int timeout = 3000;    // ms: each reply's, and the wait after the last probe
    };

    // Opens its own ICMP handle.
    explicit WinAPIService(QObject *parent = nullptr);
    // Uses the given handle (null: every probe fails) and parameters.
    WinAPIService(Platform::IcmpHandle icmpHandle, Parameters parameters,
                  QObject *parent = nullptr);

public slots:
    void traceHost(QUuid testCode, QHostAddress destination, int maxHops) override;
    int pendingCount() override;
    void handleTracerouteFinished(QHostAddress host);
    void sendProbe();

private:
    QTimer *probeTimer;
    QMap<QString, std::shared_ptr<WinAPITest>> tests;
    Platform::IcmpHandle icmpHandle;
    Parameters parameters;
};

} // namespace Traceroute
