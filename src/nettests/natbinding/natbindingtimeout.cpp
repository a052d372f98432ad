/*
 * Runs a search that two events move on: an accepted answer sets lowerBound to the interval under
 * test, and the expiry of intervalTimer sets upperBound to it. Either event then picks the next
 * currentInterval and starts a new burst, or ends the search. start() only connects the socket;
 * the connected signal sends the first burst. The search ends through requestFinish, which blocks
 * further steps and queues the slot that closes the socket and emits the result.
 */
#include "natbindingtimeout.h"

#include "nettests/natbinding/natbindingmessage.h"
#include "platform/truncateddatagram.h"

#include <QDebug>
#include <QMetaEnum>

namespace {
// A flood must not hold the event loop: the socket notifies again for what
// is left.
constexpr int MaxDatagramsPerPass = 64;
} // namespace

NatBindingTimeout::NatBindingTimeout(QUuid testCode, QHostAddress destination, quint16 identifier,
                                     int maxInterval, QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination), identifier(identifier),
      intervalTimer(new QTimer(this)), maxInterval(maxInterval)
{
    intervalTimer->setSingleShot(true);
    // These three timers are made once and restarted for every interval, so a burst needs no new
    // objects and stopTimers can silence whatever part of it is still due.
    for (int delay : {0, 20, 40}) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(delay);
        connect(timer, &QTimer::timeout, this, &NatBindingTimeout::sendNextTestIntervalRequest);
        burstTimers << timer;
    }
    connect(intervalTimer, &QTimer::timeout, this, &NatBindingTimeout::handleIntervalTimeout);
    connect(&socket, &QUdpSocket::connected, this, &NatBindingTimeout::handleConnected);
    connect(&socket, &QUdpSocket::readyRead, this, &NatBindingTimeout::handleNewData);
    connect(&socket, &QUdpSocket::errorOccurred, this, &NatBindingTimeout::handleSocketError);
}

void NatBindingTimeout::start()
{
    // One socket serves the whole test, so every request leaves from the same local port and the
    // same mapping is probed throughout.
    socket.connectToHost(destination, ServerPort, QIODevice::ReadWrite);
}

void NatBindingTimeout::handleConnected()
{
    // currentInterval is still 0 here, so the first round asks for an immediate answer. If none
    // comes, the search ends with result 0 before any silence has been tried.
    startBurst();
}

void NatBindingTimeout::startBurst()
{
    for (QTimer *timer : qAsConst(burstTimers))
        timer->start();
}

void NatBindingTimeout::sendNextTestIntervalRequest()
{
    if (finishing)
        return;
    const quint16 interval = quint16(currentInterval);
    // Each copy of a burst restarts this timer, so the 5 seconds of grace for the network count
    // from the last copy sent: interval 0 expires after 5000 ms, interval 128 after 133000 ms.
    intervalTimer->setInterval(int(interval) * 1000 + 5000);
    const QByteArray request =
        NatBindingMessage{NatBindingMessage::TestIdentifier, identifier, testCode, interval}
            .encode();
    if (socket.write(request) != request.size())
        qDebug() << "Error: Socket write." << socket.errorString();
    intervalTimer->start();
    sinceLastRequest.restart();
    qDebug() << "Sent packet with interval" << interval;
}

void NatBindingTimeout::handleNewData()
{
    // Qt stops notifying a UDP socket whose notification read nothing, so
    // every pass reads at least one datagram before it may stop. The buffer
    // is larger than a message so that longer datagrams show their size.
    char buffer[88];
    for (int reads = 0; reads < MaxDatagramsPerPass && (reads == 0 || socket.hasPendingDatagrams());
         ++reads) {
        if (finishing)
            return;
        const qint64 length = Platform::readTruncatedDatagram(socket, buffer, sizeof buffer);
        if (length < 1)
            return;
        const auto response = NatBindingMessage::decode(buffer, length);
        if (!response) {
            qDebug() << "Error: Wrong size datagram received. Received: " << length << " bytes.";
            return;
        }
        if (response->testIdentifier != NatBindingMessage::TestIdentifier) {
            qDebug() << "Error: Received wrong test identifier";
            continue;
        }
        if (!response->belongsTo(testCode, identifier)) {
            qDebug() << "Error: Received wrong test code or identifier. Expected (" << testCode
                     << "," << identifier << "and received" << response->testCode << ","
                     << response->identifier;
            continue;
        }
        // The copies of one request can bring an answer each. Only the first may move the search,
        // or a single interval would count as several steps.
        if (answeredIntervals.contains(response->interval))
            return;
        answeredIntervals.insert(response->interval);
        qDebug() << "Received response" << response->interval << "after"
                 << double(sinceLastRequest.elapsed()) / 1000 << "seconds.";

        const int m = currentInterval;
        // The maximum itself was answered, so there is nothing longer to try and the maximum is
        // reported.
        if (m >= maxInterval) {
            result = maxInterval;
            requestFinish();
            return;
        }
        // result doubles as the phase flag: it stays 0 while intervals are doubling and becomes
        // the failed interval once one has expired, which switches answers over to bisection.
        if (result != 0) {
            lowerBound = m;
            const int d = upperBound - m;
            // Half the remaining gap is added: with 96 answered and 128 expired, d is 32 and 112
            // comes next. With 127 answered, d is 1 and the search ends with result still 128.
            currentInterval = m + d / 2;
            if (d <= 1) {
                requestFinish();
                return;
            }
            startBurst();
        } else {
            lowerBound = m;
            // The lower limit of 1 gets the search off 0, which doubling would never leave; the
            // upper one makes the last step land on the maximum, for example 256 to 300.
            const int next = qMax(qMin(2 * m, maxInterval), 1);
            upperBound = next;
            currentInterval = next;
            startBurst();
        }
    }
}

void NatBindingTimeout::handleIntervalTimeout()
{
    if (finishing)
        return;
    const int a = currentInterval;
    // result is the shortest interval that went unanswered, not the longest that was answered.
    // With 64 answered and 128 expired, d is 64 and 96 comes next; at d 1 no whole second is left
    // between the bounds.
    result = a;
    upperBound = a;
    const int d = a - lowerBound;
    currentInterval = a - d / 2;
    if (d <= 1)
        requestFinish();
    else
        startBurst();
}

void NatBindingTimeout::handleSocketError(QAbstractSocket::SocketError error)
{
    // Reading a socket that has nothing left reports "would block" as an
    // error; only the notification that had a datagram behind it ends here.
    if (error == QAbstractSocket::TemporaryError)
        return;
    qDebug() << "Socket Error "
             << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error);
    result = -1;
    requestFinish();
}

void NatBindingTimeout::requestFinish()
{
    // Nothing may move the search once the end is decided: the rest of a
    // burst, a late answer or a second socket error.
    finishing = true;
    stopTimers();
    // Queued, so that the socket is closed and the result emitted only after the handler that
    // decided the end, possibly in its read loop, has returned.
    QMetaObject::invokeMethod(this, &NatBindingTimeout::handleNatBindingTimeoutTestFinished,
                              Qt::QueuedConnection);
}

void NatBindingTimeout::stopTimers()
{
    intervalTimer->stop();
    for (QTimer *timer : qAsConst(burstTimers))
        timer->stop();
}

bool NatBindingTimeout::isNatBindingTimeoutTestFinished()
{
    return upperBound - lowerBound < 2;
}

void NatBindingTimeout::handleNatBindingTimeoutTestFinished()
{
    // requestFinish may have queued this slot more than once; only the first call reports.
    if (finished)
        return;
    finished = true;
    stopTimers();
    socket.close();
    const QJsonObject data{
        {QStringLiteral("destination"), destination.toString()},
        {QStringLiteral("nat_binding_timeout"), result},
    };
    qDebug() << "NAT Binding Timeout for" << destination.toString() << "is" << result
             << ". Test code:" << testCode << ". Ident:" << identifier;
    emit natBindingTimeoutTestFinished(testCode, identifier, data);
}
