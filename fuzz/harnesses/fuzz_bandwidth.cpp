// The bandwidth test's reply handling and byte counting across its phases:
// replies whole or in pieces, download data, closed connections and the
// expiries of its phase, chunk and overall timers from a server on loopback,
// in the order the input gives. Whatever the server does, the test ends
// once with finite, non-negative figures.
#include "fuzzapplication.h"
#include "fuzzinput.h"
#include "fuzzsupport.h"
#include "nettests/bandwidth/bandwidth.h"
#include "nettests/bandwidth/bandwidthreply.h"

#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzApplication::ensure();
    FuzzInput input(data, size);

    QTcpServer server;
    const QHostAddress address = FuzzApplication::listenOnFreshLoopback(
        [&](const QHostAddress &a) { return server.listen(a, Bandwidth::ServerPort); });
    if (address.isNull())
        return 0;
    // One connection per phase; whatever the test uploads is read and dropped.
    QPointer<QTcpSocket> current;
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [socket] { socket->readAll(); });
            current = socket;
            ++connections;
        }
    });

    Bandwidth test(QUuid::createUuid(), address, Bandwidth::MinimumRate);
    int finishedCount = 0;
    QJsonObject result;
    QObject::connect(&test, &Bandwidth::bandwidthFinished,
                     [&](QUuid, const QJsonObject &data, bool) {
                         ++finishedCount;
                         result = data;
                     });
    test.start();
    if (!FuzzApplication::runUntil([&] { return connections > 0; }, 5000))
        return 0;

    auto send = [&current](const QByteArray &bytes) {
        if (current) {
            current->write(bytes);
            current->flush();
        }
    };
    for (int steps = 0; !input.atEnd() && steps < 256 && finishedCount == 0; ++steps) {
        switch (input.byte() % 8) {
        case 0:
        case 1: { // a reply, perhaps refusing, perhaps in two pieces
            BandwidthReply reply;
            const quint8 form = input.byte();
            if (form & 1)
                reply.magic = input.u32();
            reply.upstream = form & 2 ? input.u32() : 0;
            reply.duration = form & 4 ? input.u32() : input.byte() % 3;
            const QByteArray bytes = reply.encode();
            const int cut = input.byte() % (bytes.size() + 1);
            send(bytes.left(cut));
            FuzzApplication::settle();
            send(bytes.mid(cut));
            break;
        }
        case 2: // download data
            send(QByteArray(input.byte() * 256, '\x5a'));
            break;
        case 3: // anything at all
            send(input.take(input.byte()));
            break;
        case 4:
            if (current)
                current->abort();
            break;
        case 5:
            QMetaObject::invokeMethod(&test, "handlePhaseFinished");
            break;
        case 6:
            QMetaObject::invokeMethod(&test, "sendDataChunk");
            break;
        default:
            QMetaObject::invokeMethod(&test, "handleBandwidthTimeout");
            break;
        }
        FuzzApplication::settle();
    }
    if (finishedCount == 0)
        QMetaObject::invokeMethod(&test, "handleBandwidthTimeout");
    FuzzApplication::runUntil([&] { return finishedCount > 0; });
    FuzzApplication::settle();

    if (finishedCount != 1 || result.size() != 14)
        __builtin_trap();
    for (auto it = result.constBegin(); it != result.constEnd(); ++it) {
        if (it.key() == QLatin1String("destination"))
            continue;
        const double value = it.value().toDouble(-1);
        if (!std::isfinite(value) || value < 0)
            __builtin_trap();
    }
    return 0;
}
