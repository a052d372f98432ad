/*
 * Runs one client's stream in both directions: it sends numbered packets at a fixed pace while
 * noting when the client's packets arrive, both on one clock. When its own sending is finished and
 * the client's packets are complete, or none has come for a while, it sends a single report with
 * their count and jitter. The sending and the receiving side can each be the last to finish, so
 * both check for the end.
 */
#include "streamsession.h"

#include "common/serverlog.h"
#include "nettests/udpstream/streamjitter.h"

#include <QTimer>
#include <QUdpSocket>

#include <cmath>

StreamSession::StreamSession(QUdpSocket *socket, QHostAddress client, quint16 clientPort,
                             bool sendControlProbe, QObject *parent)
    : QObject(parent), socket(socket), client(std::move(client)), clientPort(clientPort),
      sendControlProbe(sendControlProbe), paceTimer(new QTimer(this)),
      silenceTimer(new QTimer(this))
{
    // Single shot, because sendDue works out a new wait after each wake-up.
    paceTimer->setSingleShot(true);
    paceTimer->setTimerType(Qt::PreciseTimer);
    connect(paceTimer, &QTimer::timeout, this, &StreamSession::sendDue);
    silenceTimer->setSingleShot(true);
    silenceTimer->setInterval(reportAfterSilenceMs);
    connect(silenceTimer, &QTimer::timeout, this, &StreamSession::sendReport);

    // The sequence number is what tells an echo of this probe from the client's start packets,
    // which have the same type.
    controlProbe = StreamPacket::make(StreamPacket::Control, 0x4242);
    controlProbe.setPayload(QByteArrayLiteral("qova control probe \x01\x02\x03\xfe\xff"));
}

void StreamSession::start()
{
    // Must come before sendDue, which measures every deadline from this moment.
    clock.start();
    sendDue();
    if (sendControlProbe)
        QTimer::singleShot(100, this, [this]() { send(controlProbe); });
}

void StreamSession::sendDue()
{
    // Paced from the session's clock, one wake-up per packet, so that a
    // late wake-up delays one packet and never bunches the rest.
    if (sent < streamLength && clock.elapsed() >= qint64(sent) * packetIntervalMs) {
        send(StreamPacket::make(StreamPacket::Stream, quint16(sent)));
        ++sent;
    }
    if (sent < streamLength) {
        // The deadline counts from the start, not from the last send. If the interval were 20 ms,
        // packet 3 sent late at 67 ms would leave packet 4 due at 80, a wait of 13 ms. A timer
        // that fires early sends nothing and waits for the rest.
        paceTimer->start(int(qMax<qint64>(0, qint64(sent) * packetIntervalMs - clock.elapsed())));
    } else if (arrivalsMicros.size() >= streamLength) {
        sendReport();
    } else if (!silenceTimer->isActive() && !reported) {
        // Covers a client whose packets have stopped or never came, as no further arrival would
        // start this timer.
        silenceTimer->start();
    }
}

void StreamSession::handlePacket(const StreamPacket &packet)
{
    switch (packet.type()) {
    case StreamPacket::Stream:
        arrivalsMicros.insert(packet.sequence(), clock.nsecsElapsed() / 1000);
        // Nothing is reported while our own packets are still going out; sendDue checks again
        // after the last one. From then on each stream packet restarts the silence timer, so the
        // report waits for a pause.
        if (!reported && arrivalsMicros.size() >= streamLength && sent >= streamLength)
            sendReport();
        else if (!reported && sent >= streamLength)
            silenceTimer->start();
        break;
    case StreamPacket::Control:
        // The client's start packets come three times; other control
        // packets are the echoes of our probe.
        if (packet.sequence() == controlProbe.sequence())
            emit controlEchoed(packet == controlProbe);
        break;
    default:
        break;
    }
}

void StreamSession::send(const StreamPacket &packet)
{
    socket->writeDatagram(packet.toDatagram(), client, clientPort);
}

void StreamSession::sendThrice(const StreamPacket &packet)
{
    // Spread over 40 ms, so that one short burst of loss need not take all the copies. Even the
    // first goes out from the event loop, after this method has returned.
    for (int delay : {0, 20, 40})
        QTimer::singleShot(delay, this, [this, packet]() { send(packet); });
}

void StreamSession::sendReport()
{
    // The last send, the last arrival and the silence timer can all lead here; the flag lets only
    // the first through, and StreamServer relies on that to remove the session once.
    if (reported)
        return;
    reported = true;
    silenceTimer->stop();
    const double jitter = interArrivalJitter(arrivalsMicros);
    // A jitter that is not a finite number cannot be turned into an integer, so it is reported as
    // 0.
    const quint32 jitterMicros = std::isfinite(jitter) ? quint32(std::lround(jitter)) : 0;
    const qint32 received = arrivalsMicros.size();
    // The report is the only copy of the upstream figures: three copies, as
    // with every control message.
    sendThrice(StreamPacket::report(received, jitterMicros));
    serverLog(QStringLiteral("Stream server report to %1 port %2: received %3 jitter %4 us")
                  .arg(client.toString())
                  .arg(clientPort)
                  .arg(received)
                  .arg(jitterMicros));
    emit reportSent(received, jitterMicros);
}
