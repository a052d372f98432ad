#include "reversetraceroute.h"

#include "nettests/reversetraceroute/reversetracerouteanswer.h"
#include "nettests/reversetraceroute/reversetraceroutehop.h"
#include "nettests/reversetraceroute/reversetracerouterequest.h"

#include <QDebug>
#include <QHostInfo>
#include <QJsonArray>
#include <QMetaEnum>

namespace {

const QString Unknown = QStringLiteral("*");

void lookUpWithSystemResolver(const QString &address, ReverseTracerouteHop *hop)
{
    QHostInfo::lookupHost(address, hop, SLOT(lookedUp(QHostInfo)));
}

// What the lookup returned, as traceroute reports it: the resolver gives
// back the address text when it has no name for it.
QString hostName(const ReverseTracerouteHop &hop)
{
    const QString name = hop.nodeHostInfo().hostName();
    return name.isEmpty() || hop.isLookupPending() ? Unknown : name;
}

} // namespace

ReverseTraceroute::ReverseTraceroute(QUuid testCode, QHostAddress destination, QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination),
      reverseLookup(lookUpWithSystemResolver)
{
    finishTimer.setInterval(FinishTimeout);
    finishTimer.setSingleShot(true);
    connect(&finishTimer, &QTimer::timeout, this,
            &ReverseTraceroute::handleReverseTracerouteFinished);
}

ReverseTraceroute::~ReverseTraceroute() = default;

void ReverseTraceroute::setReverseLookup(ReverseLookup lookup)
{
    reverseLookup = std::move(lookup);
}

void ReverseTraceroute::start()
{
    for (int depth = 1; depth <= MaximumDepth; ++depth) {
        QSharedPointer<ReverseTracerouteHop> hop(new ReverseTracerouteHop(quint8(depth)));
        connect(hop.data(), &ReverseTracerouteHop::connected, this,
                &ReverseTraceroute::handleProbeConnected);
        connect(hop.data(), &ReverseTracerouteHop::readyRead, this,
                &ReverseTraceroute::handleProbeResult);
        connect(hop.data(), &ReverseTracerouteHop::nameLookedUp, this,
                &ReverseTraceroute::finishEarlyIfPossible);
        hop->socket().connectToHost(destination, ServerPort, QIODevice::ReadWrite);
        hops.append(hop);
    }
    finishTimer.start();
}

void ReverseTraceroute::handleProbeConnected()
{
    auto *hop = qobject_cast<ReverseTracerouteHop *>(sender());
    if (!hop || finished)
        return;
    ReverseTracerouteRequest request;
    request.depth = hop->depth();
    if (hop->socket().write(request.encode()) < 0)
        qDebug().noquote().nospace() << "Error: write: " << hop->socket().errorString();
}

void ReverseTraceroute::handleProbeResult()
{
    auto *hop = qobject_cast<ReverseTracerouteHop *>(sender());
    if (!hop || finished || hop->isAnswered())
        return;
    QTcpSocket &socket = hop->socket();
    if (socket.bytesAvailable() < ReverseTracerouteAnswer::Size)
        return;

    const QByteArray bytes = socket.read(ReverseTracerouteAnswer::Size);
    const QAbstractSocket::SocketError error = socket.error();
    const QString errorText = socket.errorString();
    // One answer per connection: anything after it is not ours to read, and
    // an open connection would let the server keep filling it.
    socket.abort();
    if (bytes.isEmpty() && error != QAbstractSocket::UnknownSocketError) {
        qWarning().noquote().nospace()
            << "Error reading data from socket: "
            << QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error) << " "
            << errorText;
        return;
    }
    const std::optional<ReverseTracerouteAnswer> answer =
        ReverseTracerouteAnswer::decode(bytes.constData(), bytes.size());
    if (!answer) {
        qWarning("Error: Wrong size received.");
        return;
    }

    // The node address goes on as the server sent it, 0.0.0.0 included: the
    // back end reads the hop as answered either way.
    hop->setAnswer(QHostAddress(answer->nodeAddress), QHostAddress(answer->targetAddress),
                   answer->roundTrip);
    hop->startLookup();
    reverseLookup(hop->nodeAddress().toString(), hop);
    finishEarlyIfPossible();
}

void ReverseTraceroute::finishEarlyIfPossible()
{
    if (finished)
        return;
    if (!finishQueued && canFinishEarly()) {
        finishQueued = true;
        qDebug("Reverse traceroute can finish early");
        // Not from inside the socket's own signal: the engine drops this test,
        // and with it the socket, when it hears the result.
        finishTimer.stop();
        QMetaObject::invokeMethod(this, &ReverseTraceroute::handleReverseTracerouteFinished,
                                  Qt::QueuedConnection);
    }
}

bool ReverseTraceroute::canFinishEarly() const
{
    for (const QSharedPointer<ReverseTracerouteHop> &hop : hops) {
        if (!hop->isAnswered())
            return false;
        // A name still on its way is worth the wait, within the test's time:
        // without it the hop would be posted as "*".
        if (hop->isLookupPending() || hop->nodeHostInfo().error() == QHostInfo::UnknownError)
            return false;
        if (hop->nodeAddress() == hop->targetAddress())
            return true;
    }
    return false;
}

void ReverseTraceroute::handleReverseTracerouteFinished()
{
    if (finished)
        return;
    finished = true;
    finishTimer.stop();

    for (int i = 0; i < hops.size(); ++i) {
        if (hops.at(i)->isAnswered() && hops.at(i)->nodeAddress() == hops.at(i)->targetAddress()) {
            hops.erase(hops.begin() + i + 1, hops.end());
            break;
        }
    }
    emit reverseTracerouteFinished(testCode, buildData());
}

QJsonObject ReverseTraceroute::buildData() const
{
    QString target;
    QJsonArray nodes;
    for (const QSharedPointer<ReverseTracerouteHop> &hop : hops) {
        const bool answered = hop->isAnswered();
        if (answered && target.isEmpty())
            target = hop->targetAddress().toString();
        QJsonObject node;
        node.insert(QStringLiteral("node_address"),
                    answered ? hop->nodeAddress().toString() : Unknown);
        node.insert(QStringLiteral("node_hostname"), answered ? hostName(*hop) : Unknown);
        node.insert(QStringLiteral("attained"), answered);
        node.insert(QStringLiteral("rtt"), answered ? hop->roundTrip() : qint64(-1));
        node.insert(QStringLiteral("depth"), int(hop->depth()));
        nodes.append(node);
    }
    QJsonObject data;
    data.insert(QStringLiteral("destination"), destination.toString());
    data.insert(QStringLiteral("target"), target);
    data.insert(QStringLiteral("nodes"), nodes);
    data.insert(QStringLiteral("nodes_count"), nodes.size());
    return data;
}
