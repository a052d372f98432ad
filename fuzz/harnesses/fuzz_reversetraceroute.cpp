// The reverse traceroute's hop handling: answers, pieces of answers and
// junk on its thirty connections from a server on loopback, closed
// connections, name lookups that finish, and the expiry of its finish timer,
// in the order the input gives. Whatever the server sends, the trace ends
// once with a hop list it could have seen.
#include "fuzzapplication.h"
#include "fuzzinput.h"
#include "fuzzsupport.h"
#include "nettests/reversetraceroute/reversetraceroute.h"
#include "nettests/reversetraceroute/reversetracerouteanswer.h"
#include "nettests/reversetraceroute/reversetraceroutehop.h"
#include "nettests/reversetraceroute/reversetracerouterequest.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>

namespace {

constexpr int Depths = ReverseTraceroute::MaximumDepth;

// The server's side of each depth's connection, known once its request came.
struct Server
{
    QTcpServer listener;
    std::array<QPointer<QTcpSocket>, Depths + 1> byDepth{};
    int requests = 0;

    void readRequests()
    {
        for (QTcpSocket *socket : listener.findChildren<QTcpSocket *>()) {
            if (socket->property("depth").isValid() ||
                socket->bytesAvailable() < ReverseTracerouteRequest::Size)
                continue;
            const QByteArray bytes = socket->read(ReverseTracerouteRequest::Size);
            const auto request = ReverseTracerouteRequest::decode(bytes.constData(), bytes.size());
            if (!request || request->depth < 1 || request->depth > Depths)
                continue;
            socket->setProperty("depth", int(request->depth));
            byDepth[request->depth] = socket;
            ++requests;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzApplication::ensure();
    FuzzInput input(data, size);

    Server server;
    const QHostAddress address = FuzzApplication::listenOnFreshLoopback([&](const QHostAddress &a) {
        return server.listener.listen(a, ReverseTraceroute::ServerPort);
    });
    if (address.isNull())
        return 0;
    // Accepted sockets stay children of the listener.
    QObject::connect(&server.listener, &QTcpServer::newConnection, [&server] {
        while (server.listener.nextPendingConnection()) {
        }
    });

    ReverseTraceroute test(QUuid::createUuid(), address);
    QList<QPointer<ReverseTracerouteHop>> lookups; // hops waiting for a name
    test.setReverseLookup(
        [&lookups](const QString &, ReverseTracerouteHop *hop) { lookups.append(hop); });
    int finishedCount = 0;
    QJsonObject result;
    QObject::connect(&test, &ReverseTraceroute::reverseTracerouteFinished,
                     [&](QUuid, const QJsonObject &data) {
                         ++finishedCount;
                         result = data;
                     });
    test.start();
    if (!FuzzApplication::runUntil(
            [&] {
                server.readRequests();
                return server.requests == Depths;
            },
            5000))
        return 0;

    const quint32 target = 0x0a090909u;
    for (int steps = 0; !input.atEnd() && steps < 256 && finishedCount == 0; ++steps) {
        const quint8 step = input.byte();
        QTcpSocket *socket = server.byDepth[1 + (step >> 3) % Depths];
        switch (step & 7) {
        case 0:
        case 1:
        case 2: { // an answer, perhaps for another depth, perhaps in two pieces
            ReverseTracerouteAnswer answer;
            answer.depth = input.byte();
            const quint8 node = input.byte();
            answer.nodeAddress = node == 0 ? 0 : node < 64 ? target : 0x0a000000u | node;
            answer.targetAddress = input.byte() < 224 ? target : input.u32();
            answer.roundTrip = qint64(input.u32()) - 1;
            const QByteArray bytes = answer.encode();
            const int cut = input.byte() % (bytes.size() + 1);
            if (socket) {
                socket->write(bytes.left(cut));
                socket->flush();
                FuzzApplication::settle();
                socket->write(bytes.mid(cut));
                socket->flush();
            }
            break;
        }
        case 3: // anything at all, answer-sized or not
            if (socket) {
                socket->write(input.take(input.byte() % 2 ? 64 : input.byte()));
                socket->flush();
            }
            break;
        case 4:
            if (socket)
                socket->abort();
            break;
        case 5: { // the oldest lookup still open finishes
            if (lookups.isEmpty())
                break;
            QPointer<ReverseTracerouteHop> hop = lookups.takeFirst();
            QHostInfo info;
            const quint8 outcome = input.byte() % 3;
            info.setError(outcome == 0   ? QHostInfo::NoError
                          : outcome == 1 ? QHostInfo::HostNotFound
                                         : QHostInfo::UnknownError);
            if (outcome == 0)
                info.setHostName(QStringLiteral("router.example"));
            if (hop)
                hop->lookedUp(info);
            break;
        }
        case 6:
            QMetaObject::invokeMethod(&test, "handleReverseTracerouteFinished"); // timer expiry
            break;
        default:
            break;
        }
        FuzzApplication::settle();
    }
    if (finishedCount == 0)
        QMetaObject::invokeMethod(&test, "handleReverseTracerouteFinished");
    FuzzApplication::settle();

    if (finishedCount != 1)
        __builtin_trap();
    const QJsonArray nodes = result.value(QStringLiteral("nodes")).toArray();
    const int count = result.value(QStringLiteral("nodes_count")).toInt();
    if (count != nodes.size() || count < 1 || count > Depths)
        __builtin_trap();
    for (int i = 0; i < nodes.size(); ++i) {
        const QJsonObject node = nodes.at(i).toObject();
        const bool attained = node.value(QStringLiteral("attained")).toBool();
        if (node.value(QStringLiteral("depth")).toInt() != i + 1 ||
            attained != (node.value(QStringLiteral("node_address")).toString() != "*"))
            __builtin_trap();
    }
    return 0;
}
