#pragma once

#include <QList>
#include <QtGlobal>

#include <functional>

// Hands out 16-bit identifiers at random from a fixed range and takes them
// back with a cool-down, so that a late reply to a finished test cannot be
// mistaken for a reply to the next test that draws the same number.
class PortPool
{
public:
    // Milliseconds of a monotonic clock; tests pass their own to step over
    // the cool-down without waiting for it.
    using Clock = std::function<qint64()>;
    static constexpr qint64 coolDownMs = 120000;

    PortPool(quint16 first, quint16 last, Clock clock = {});

    // 0 when no number is free.
    quint16 getPort();
    void releasePort(quint16 port);
    void checkCoolingPorts();

    // Numbers out with a test, and numbers given back that still cool down.
    int takenCount() const { return capacity - freePorts.size() - coolingPorts.size(); }
    int coolingCount() const { return coolingPorts.size(); }

private:
    struct CoolingEntry
    {
        quint16 number;
        qint64 since;
    };

    Clock clock;
    QList<quint16> freePorts;
    QList<CoolingEntry> coolingPorts;
    quint16 first = 0;
    quint16 last = 0;
    int capacity = 0;
};
