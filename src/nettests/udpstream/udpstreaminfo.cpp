#include "udpstreaminfo.h"

#include "streamjitter.h"

#include <QDateTime>
#include <QUdpSocket>

#include <cmath>
#include <limits>

UdpStreamInfo::UdpStreamInfo(QObject *parent)
    : QObject(parent), upstreamJitter(std::numeric_limits<double>::quiet_NaN()),
      sock(new QUdpSocket(this))
{
    connect(sock, &QUdpSocket::connected, this, &UdpStreamInfo::connected);
    connect(sock, &QUdpSocket::readyRead, this, &UdpStreamInfo::readyRead);
    connect(sock, &QUdpSocket::errorOccurred, this, &UdpStreamInfo::error);
    streamClock.invalidate();
}

void UdpStreamInfo::startStreamClock()
{
    if (!streamClock.isValid())
        streamClock.start();
}

bool UdpStreamInfo::isReadyToSend() const
{
    return streamClock.isValid() && sent < streamLength &&
           streamClock.elapsed() >= qint64(sent) * packetIntervalMs;
}

bool UdpStreamInfo::takeEcho()
{
    if (!echoWindow.isValid() || echoWindow.elapsed() >= 1000) {
        echoWindow.start();
        echoesInWindow = 0;
    }
    if (echoesInWindow >= maximumEchoesPerSecond)
        return false;
    ++echoesInWindow;
    return true;
}

void UdpStreamInfo::setUpstreamReport(qint32 received, double jitterMs)
{
    upstreamReceived = qBound<qint32>(0, received, streamLength);
    upstreamJitter = jitterMs;
}

double UdpStreamInfo::downstreamJitter() const
{
    return interArrivalJitter(receivedPackets);
}

bool UdpStreamInfo::isFinished() const
{
    return sent > streamLength - 1 && receivedCount() > streamLength - 1 &&
           !std::isnan(upstreamJitter) && upstreamReceived != 0;
}

void UdpStreamInfo::logPacket(int seq)
{
    receivedPackets.insert(quint16(seq), QDateTime::currentMSecsSinceEpoch());
}
