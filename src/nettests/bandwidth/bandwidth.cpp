#include "bandwidth.h"

#include "nettests/bandwidth/bandwidthreply.h"
#include "nettests/bandwidth/bandwidthreport.h"
#include "nettests/bandwidth/bandwidthrequest.h"

#include <QDebug>
#include <QSocketNotifier>

#include "platform/streamsocket.h"

#include <algorithm>
#include <climits>

namespace {

// Every test uploads the same bytes, so one buffer serves them all and no
// send allocates.
const char *sendBuffer()
{
    static const QByteArray buffer(Bandwidth::BufferSize, char(0xDD));
    return buffer.constData();
}

// Downloads are counted and dropped; the main thread is the only reader.
char *discardBuffer()
{
    static char buffer[Bandwidth::BufferSize];
    return buffer;
}

} // namespace

Bandwidth::Bandwidth(QUuid testCode, QHostAddress destination, int rate, QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination),
      rate(std::clamp(rate, MinimumRate, MaximumRate))
{
    overallTimer.setInterval(OverallLimit);
    overallTimer.setSingleShot(true);
    connect(&overallTimer, &QTimer::timeout, this, &Bandwidth::handleBandwidthTimeout);

    phaseTimer.setSingleShot(true);
    phaseTimer.setTimerType(Qt::PreciseTimer);
    connect(&phaseTimer, &QTimer::timeout, this, &Bandwidth::handlePhaseFinished);

    chunkTimer.setInterval(ChunkInterval);
    chunkTimer.setTimerType(Qt::PreciseTimer);
    connect(&chunkTimer, &QTimer::timeout, this, &Bandwidth::sendDataChunk);
}

Bandwidth::~Bandwidth()
{
    closeSocket();
}

bool Bandwidth::start()
{
    overallTimer.start();
    phase = BandwidthPhase::Up;
    upstreamWindowBytes = 0;
    downstreamWindowBytes = 0;
    connectToTestServer();
    return true;
}

void Bandwidth::runPhase(BandwidthPhase next)
{
    upstreamWindowBytes = 0;
    downstreamWindowBytes = 0;
    phase = next;
    connectToTestServer();
}

void Bandwidth::connectToTestServer()
{
    if (finished)
        return;
    reply.clear();

    Platform::SocketAddress address;
    QString message;
    if (Platform::numericSocketAddress(destination, ServerPort, &address, &message) != 0) {
        qDebug("getaddrinfo: %s", qPrintable(message));
        finishLater(true);
        return;
    }

    fd = Platform::openStreamSocket(address.family);
    if (fd == Platform::InvalidSocket) {
        qDebug("socket: %s", qPrintable(Platform::socketErrorText(Platform::lastSocketError())));
        finishLater(true);
        return;
    }

    if (!Platform::setNonBlocking(fd)) {
        qDebug("ioctlsocket=%d", Platform::lastSocketError());
        closeSocket();
        finishLater(true);
        return;
    }

    if (!Platform::setSendBufferSize(fd, BufferSize))
        qDebug("setsockopt: %s",
               qPrintable(Platform::socketErrorText(Platform::lastSocketError())));

    dataNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(dataNotifier, SIGNAL(activated(int)), this, SLOT(handleControlData(int)));
    connectNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(connectNotifier, SIGNAL(activated(int)), this, SLOT(handleConnected(int)));

    if (!Platform::startConnecting(fd, address)) {
        qDebug("connect: %s", qPrintable(Platform::socketErrorText(Platform::lastSocketError())));
        finishLater(true);
    }
}

void Bandwidth::handleConnected(int socket)
{
    connectNotifier->setEnabled(false);

    const int error = Platform::pendingSocketError(socket);
    if (error != 0) {
        qDebug() << "Connection to" << destination.toString() << "failed. (" << error << ")";
        finishLater(true);
        return;
    }

    BandwidthRequest request;
    const bool uploading = phase != BandwidthPhase::Down;
    const bool downloading = phase != BandwidthPhase::Up;
    request.upstreamRate = uploading ? quint32(rate) : 0;
    request.downstreamRate = downloading ? quint32(rate) : 0;
    request.duration = PhaseDuration;
    const QByteArray bytes = request.encode();
    // Sixteen bytes always fit an empty send buffer: short is as wrong as failed.
    if (Platform::sendOnSocket(socket, bytes.constData(), bytes.size()) != bytes.size()) {
        qDebug("write: %s", qPrintable(Platform::socketErrorText(Platform::lastSocketError())));
        finishLater(true);
    }
}

void Bandwidth::handleControlData(int socket)
{
    // The reply is collected as it comes, so that a server that closes after
    // part of it ends the test instead of leaving the socket readable forever.
    char buffer[BandwidthReply::Size];
    const qint64 received =
        Platform::receiveFromSocket(socket, buffer, BandwidthReply::Size - reply.size());
    if (received < 0) {
        const int error = Platform::lastSocketError();
        if (!Platform::isTransientSocketError(error)) {
            qDebug("recv: %s", qPrintable(Platform::socketErrorText(error)));
            finishLater(true);
        }
        return;
    }
    if (received == 0) {
        finishLater(true);
        return;
    }
    reply.append(buffer, int(received));
    const std::optional<BandwidthReply> decoded =
        BandwidthReply::decode(reply.constData(), reply.size());
    if (!decoded)
        return;

    if (!decoded->accepted()) {
        qDebug("Server rejected bandwidth request.");
        finishLater(false);
        return;
    }

    disconnect(dataNotifier, SIGNAL(activated(int)), this, SLOT(handleControlData(int)));
    connect(dataNotifier, SIGNAL(activated(int)), this, SLOT(handleBandwidthData(int)));
    // A duration from the server must not overflow the timer's milliseconds.
    const quint32 seconds = std::min<quint32>(decoded->duration, INT_MAX / 1000);
    statistics[int(phase)].grantedSeconds = seconds;
    phaseTimer.setInterval(int(seconds) * 1000);
    phaseTimer.start();
    if (decoded->upstream != 0)
        chunkTimer.start();
    upstreamWindowClock.start();
    downstreamWindowClock.start();
}

void Bandwidth::handleBandwidthData(int socket)
{
    const qint64 received = Platform::receiveFromSocket(socket, discardBuffer(), BufferSize);
    if (received > 0) {
        PhaseStats &stats = statistics[int(phase)];
        stats.downstreamBytes += quint64(received);
        downstreamWindowBytes += quint64(received);
        const qint64 elapsed = downstreamWindowClock.elapsed();
        if (elapsed >= 1000) {
            recordDownstreamSample(float(elapsed) / 1000);
            downstreamWindowBytes = 0;
            downstreamWindowClock.restart();
        }
    } else if (received == 0) {
        phaseFinishedLater();
    }
    // Errors, such as nothing to read after all, wait for the next readiness.
}

void Bandwidth::sendDataChunk()
{
    if (fd == Platform::InvalidSocket)
        return;
    const double budget = (rate / 8) * (ChunkInterval / 1000.0);
    PhaseStats &stats = statistics[int(phase)];
    for (double counted = 0; budget > counted; counted += BlockSize) {
        // A full send buffer ends this tick; the next one tries again.
        const qint64 sent = Platform::sendOnSocket(fd, sendBuffer(), BlockSize);
        if (sent < 0)
            break;
        stats.upstreamBytes += quint64(sent);
        upstreamWindowBytes += quint64(sent);
    }
    const qint64 elapsed = upstreamWindowClock.elapsed();
    if (elapsed >= 1000) {
        recordUpstreamSample(float(elapsed) / 1000);
        upstreamWindowBytes = 0;
        upstreamWindowClock.restart();
    }
}

void Bandwidth::handlePhaseFinished()
{
    if (finished)
        return;
    stopTransfer();
    closeSocket();
    switch (phase) {
    case BandwidthPhase::Up:
        runPhase(BandwidthPhase::Down);
        break;
    case BandwidthPhase::Down:
        runPhase(BandwidthPhase::Simultaneous);
        break;
    case BandwidthPhase::Simultaneous:
        handleBandwidthFinished(true);
        break;
    }
}

void Bandwidth::handleBandwidthFinished(bool success)
{
    if (finished)
        return;
    finished = true;
    overallTimer.stop();
    stopTransfer();
    closeSocket();
    const QJsonObject data = bandwidthReport(destination, PhaseDuration, statistics);
    emit bandwidthFinished(testCode, data, success);
    // The engine may have destroyed this test in its slot: touch nothing.
    qDebug("Test Finished");
}

void Bandwidth::handleBandwidthFinished()
{
    handleBandwidthFinished(true);
}

void Bandwidth::handleBandwidthTimeout()
{
    handleBandwidthFinished(true);
}

void Bandwidth::recordUpstreamSample(float seconds)
{
    if (!(seconds > 0))
        return;
    statistics[int(phase)].addUpstreamSample(PhaseStats::windowRate(upstreamWindowBytes, seconds));
}

void Bandwidth::recordDownstreamSample(float seconds)
{
    if (!(seconds > 0))
        return;
    statistics[int(phase)].addDownstreamSample(
        PhaseStats::windowRate(downstreamWindowBytes, seconds));
}

void Bandwidth::finishLater(bool success)
{
    stopTransfer();
    QMetaObject::invokeMethod(
        this, [this, success] { handleBandwidthFinished(success); }, Qt::QueuedConnection);
}

void Bandwidth::phaseFinishedLater()
{
    stopTransfer();
    QMetaObject::invokeMethod(this, &Bandwidth::handlePhaseFinished, Qt::QueuedConnection);
}

void Bandwidth::stopTransfer()
{
    if (dataNotifier)
        dataNotifier->setEnabled(false);
    if (connectNotifier)
        connectNotifier->setEnabled(false);
    phaseTimer.stop();
    chunkTimer.stop();
}

void Bandwidth::closeSocket()
{
    // A notifier may be the one whose activation brought us here; it goes
    // once control is back in the event loop, and never outlives its socket
    // while enabled.
    for (QSocketNotifier **notifier : {&dataNotifier, &connectNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    if (fd != Platform::InvalidSocket) {
        Platform::closeSocket(fd);
        fd = Platform::InvalidSocket;
    }
}
