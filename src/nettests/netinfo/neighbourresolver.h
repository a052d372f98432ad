#pragma once

#include "platform/neighbour.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

// Learns a gateway's hardware address without holding the event loop: asks
// the system, makes it resolve the neighbour when it does not know it yet, and
// looks again every pollIntervalMs until the wait is over.
class NeighbourResolver : public QObject
{
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 50;

    explicit NeighbourResolver(QObject *parent = nullptr);

    // Emits resolved exactly once, at the earliest from the event loop.
    void resolve(const QHostAddress &neighbour, int waitMs);

signals:
    // error 0 and the address, or the system's error number
    // (EHOSTUNREACH when the neighbour did not answer in time).
    void resolved(Platform::NeighbourLookup lookup);

private:
    void lookAgain();

    QHostAddress neighbour;
    int waitMs = 0;
    QElapsedTimer waited;
    QTimer pollTimer;
};
