#pragma once

#include "platform/icmpecho.h"
#include "reversetraceroute/hopprober.h"

#include <QObject>
#include <QThreadPool>

// Real echoes with a limited TTL through the platform's ICMP layer: the
// router that sends Time Exceeded back, or the target's own Echo Reply,
// answers the hop; silence for a second leaves it unanswered. Each echo
// blocks a worker thread of its own; answers come back on the prober's
// thread.
class IcmpHopProber : public QObject
{
    Q_OBJECT

public:
    static constexpr int Timeout = 1000; // ms

    explicit IcmpHopProber(QObject *parent = nullptr);
    ~IcmpHopProber() override;

    // Opens the ICMP handle. Echoes go out in the network namespace of the
    // thread that calls this, whichever thread sends them.
    bool open();
    // Valid while this object lives.
    HopProber prober();

private:
    void send(const QHostAddress &target, int ttl, std::function<void(const HopAnswer &)> done);

    Platform::IcmpHandle icmpHandle;
    int networkNamespace = -1;
    QThreadPool workers;
};
