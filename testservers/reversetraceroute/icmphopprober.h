#pragma once

#include "reversetraceroute/hopprober.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

class QSocketNotifier;
class QTimer;

// Real echoes with a limited TTL from a raw ICMP socket (needs root or
// CAP_NET_RAW): the router that sends Time Exceeded back, or the target's own
// Echo Reply, answers the hop; silence for a second leaves it unanswered.
// The reference server's own, until it is given the probe's ICMP layer.
class IcmpHopProber : public QObject
{
    Q_OBJECT

public:
    static constexpr int Timeout = 1000; // ms

    explicit IcmpHopProber(QObject *parent = nullptr);
    ~IcmpHopProber() override;

    // Opens the socket in the calling thread's network namespace.
    bool open();
    // Valid while this object lives.
    HopProber prober();

private slots:
    void handleReadable();

private:
    struct Pending
    {
        std::function<void(const HopAnswer &)> done;
        QElapsedTimer clock;
        QTimer *timeout = nullptr;
    };

    void send(const QHostAddress &target, int ttl, std::function<void(const HopAnswer &)> done);
    void complete(quint16 sequence, const QHostAddress &router);

    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    quint16 identifier;
    quint16 nextSequence = 1;
    QHash<quint16, Pending> pending;
};
