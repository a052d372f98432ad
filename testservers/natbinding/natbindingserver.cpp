/*
 * Reads requests as they arrive, records the valid ones and decides for each whether it gets an
 * answer. An answer is built at once but sent by a timer after the interval asked for, so many can
 * wait at the same time without blocking the socket. The faults come in at two points:
 * shouldAnswer() holds those that suppress an answer, answer() those that alter or delay it.
 */
#include "natbindingserver.h"

#include "common/serverlog.h"

#include <QTimer>

namespace {
// Bounds what one pass, the request record and the answers waiting may take,
// whatever the peers send.
constexpr int MaxDatagramsPerPass = 64;
// Beyond this, requests are still answered but no longer recorded.
constexpr int MaxRecorded = 100000;
constexpr int MaxPending = 20000;
} // namespace

NatBindingServer::NatBindingServer(NatBindingFaults faults, QObject *parent)
    : QObject(parent), faults(faults), socket(this)
{
    connect(&socket, &QUdpSocket::readyRead, this, &NatBindingServer::handleReadyRead);
}

bool NatBindingServer::listen(const QHostAddress &address, quint16 port)
{
    if (!socket.bind(address, port))
        return false;
    serverLog(QStringLiteral("nat binding listening on %1:%2")
                  .arg(address.toString())
                  .arg(socket.localPort()));
    return true;
}

void NatBindingServer::handleReadyRead()
{
    // The first read is unconditional: a notification that reads nothing
    // would be the last one Qt gives this socket.
    for (int i = 0; i < MaxDatagramsPerPass && (i == 0 || socket.hasPendingDatagrams()); ++i) {
        // The spare byte makes an oversized datagram visible: readDatagram() drops what does not
        // fit, so 60 bytes read as 45 instead of passing for 44.
        char buffer[NatBindingMessage::Size + 1];
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 length = socket.readDatagram(buffer, sizeof buffer, &sender, &senderPort);
        if (length < 0)
            return;
        const auto request = NatBindingMessage::decode(buffer, length);
        if (!request || request->testIdentifier != NatBindingMessage::TestIdentifier)
            continue;
        if (received.size() < MaxRecorded)
            received << *request;
        if (shouldAnswer(*request, sender, senderPort))
            answer(*request, sender, senderPort);
    }
}

bool NatBindingServer::shouldAnswer(const NatBindingMessage &request, const QHostAddress &address,
                                    quint16 port)
{
    // Counted before the other checks, so requests refused further down move the count too. With
    // drop-every=3 the 3rd, 6th and 9th valid requests go unanswered.
    ++requestCount;
    if (faults.dropEvery > 0 && requestCount % faults.dropEvery == 0)
        return false;
    // With cut-off=20 and straggler=30, interval 19 is answered, 20 is refused and 30 gets
    // through.
    if (faults.cutOff >= 0 && request.interval >= faults.cutOff &&
        request.interval != faults.straggler)
        return false;
    if (faults.answerFirst >= 0) {
        const QPair<QString, quint16> requester(address.toString(), port);
        // A socket already admitted keeps getting answers; a new one needs a free place. With
        // answer-first=0 none is ever admitted.
        if (!answeredSockets.contains(requester)) {
            if (answeredSockets.size() >= faults.answerFirst)
                return false;
            answeredSockets.insert(requester);
        }
    }
    if (pending >= MaxPending) {
        serverLog(QStringLiteral("nat binding: too many answers waiting, dropping a request"));
        return false;
    }
    return true;
}

void NatBindingServer::answer(NatBindingMessage request, const QHostAddress &address, quint16 port)
{
    if (faults.wrongIdentifier) {
        // XOR with a value other than zero gives a different identifier for every input.
        request.identifier = quint16(request.identifier ^ 0x5a5a);
        request.testCode = QUuid::createUuid();
    }
    // A straggler arrives after the probe's 5 s grace for its interval.
    const int lateMs = request.interval == faults.straggler ? 6000 : 0;
    // Interval 30 as the straggler with delay=500 gives 30000 + 500 + 6000 = 36500 ms.
    const int delayMs = int(request.interval) * 1000 + faults.delayMs + lateMs;
    if (faults.wrongTestIdentifier)
        request.testIdentifier = 0x2222;
    // The last argument allows cutting: size=20 keeps the first 20 bytes, while size=100 fills up
    // with zero bytes.
    const QByteArray reply = request.encode().leftJustified(faults.answerSize, '\0', true);
    const int copies = faults.duplicate ? 2 : 1;
    ++pending;
    // The timer is bound to this object, so answers still waiting are dropped when the server is
    // destroyed. A duplicated answer counts as one in pending.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this, [this, reply, address, port, copies] {
        --pending;
        for (int copy = 0; copy < copies; ++copy)
            socket.writeDatagram(reply, address, port);
    });
}
