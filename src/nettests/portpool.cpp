#include "portpool.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>

#include <chrono>
#include <random>

namespace {

qint64 monotonicMs()
{
    static QElapsedTimer sinceStart;
    if (!sinceStart.isValid())
        sinceStart.start();
    return sinceStart.elapsed();
}

} // namespace

PortPool::PortPool(quint16 first, quint16 last, Clock clock)
    : clock(clock ? std::move(clock) : Clock(monotonicMs))
{
    if (first > last)
        return;
    this->first = first;
    this->last = last;
    capacity = last - first + 1;
    freePorts.reserve(last - first + 1);
    for (int port = first; port <= last; ++port)
        freePorts.append(quint16(port));
}

quint16 PortPool::getPort()
{
    checkCoolingPorts();
    if (freePorts.isEmpty()) {
        qDebug() << "PortPool::getPort - No more ports.";
        return 0;
    }

    // A fresh generator per draw, seeded from the wall clock, so that two
    // probes started together do not walk through the same numbers.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::mt19937 generator(quint32(quint64(nanoseconds.count())));

    // Rejection sampling keeps every index equally likely, which a plain
    // modulo of the 32-bit output would not.
    const quint32 count = quint32(freePorts.size());
    const quint32 scaling = 4294967295u / count;
    const quint64 limit = quint64(count) * scaling;
    quint32 output = 0;
    do {
        output = quint32(generator());
    } while (output >= limit);
    return freePorts.takeAt(int(output / scaling));
}

void PortPool::releasePort(quint16 port)
{
    coolingPorts.append({port, clock()});
}

void PortPool::checkCoolingPorts()
{
    const qint64 now = clock();
    for (int i = 0; i < coolingPorts.size();) {
        if (now - coolingPorts.at(i).since > coolDownMs) {
            const quint16 number = coolingPorts.takeAt(i).number;
            freePorts.append(number);
            qDebug() << "Port" << number << "has finished cooling!";
        } else {
            ++i;
        }
    }
}
