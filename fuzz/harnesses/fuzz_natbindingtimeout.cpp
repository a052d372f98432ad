// The NAT binding timeout search: answers from a server on loopback and
// expiries of the interval timer, in the order the input gives. Whatever the
// server sends, the search ends once with a result it could have found.
#include "fuzzapplication.h"
#include "fuzzinput.h"
#include "fuzzsupport.h"
#include "nettests/natbinding/natbindingmessage.h"
#include "nettests/natbinding/natbindingtimeout.h"

#include <QJsonObject>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {

constexpr int MaxInterval = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzApplication::ensure();
    FuzzInput input(data, size);

    QUdpSocket server;
    const QHostAddress address = FuzzApplication::listenOnFreshLoopback(
        [&](const QHostAddress &a) { return server.bind(a, NatBindingTimeout::ServerPort); });
    if (address.isNull())
        return 0;

    const QUuid testCode = QUuid::createUuid();
    const quint16 identifier = 4711;
    NatBindingTimeout test(testCode, address, identifier, MaxInterval);
    int finishedCount = 0;
    int result = 0;
    QObject::connect(&test, &NatBindingTimeout::natBindingTimeoutTestFinished,
                     [&](QUuid, uint16_t, const QJsonObject &data) {
                         ++finishedCount;
                         result = data.value(QStringLiteral("nat_binding_timeout")).toInt(-2);
                     });
    test.start();
    // The first request of the burst tells where the test listens.
    if (!FuzzApplication::runUntil([&] { return server.hasPendingDatagrams(); }))
        return 0;
    const QNetworkDatagram first = server.receiveDatagram();
    const QHostAddress probe = first.senderAddress();
    const quint16 probePort = quint16(first.senderPort());
    quint16 lastAsked = 0;

    for (int steps = 0; !input.atEnd() && steps < 512 && finishedCount == 0; ++steps) {
        // Remember what the test asks, to answer it like a real server can.
        while (server.hasPendingDatagrams()) {
            const QByteArray request = server.receiveDatagram().data();
            if (const auto message = NatBindingMessage::decode(request.constData(), request.size()))
                lastAsked = message->interval;
        }
        const quint8 step = input.byte();
        switch (step % 6) {
        case 0:
        case 1: { // an answer: right, or wrong in one field the input picks
            NatBindingMessage answer{NatBindingMessage::TestIdentifier, identifier, testCode,
                                     lastAsked};
            const quint8 fault = input.byte();
            if (fault & 1)
                answer.interval = fault & 2 ? input.u16() : quint16(input.byte() % 40);
            if (fault & 4)
                answer.identifier = input.u16();
            if (fault & 8)
                answer.testCode = QUuid::createUuid();
            if (fault & 16)
                answer.testIdentifier = input.u16();
            server.writeDatagram(answer.encode(), probe, probePort);
            test.handleNewData();
            break;
        }
        case 2: // any datagram
            server.writeDatagram(input.take(input.byte()), probe, probePort);
            test.handleNewData();
            break;
        case 3:
            test.handleIntervalTimeout();
            break;
        case 4:
            test.sendNextTestIntervalRequest(); // a copy of the burst goes out
            break;
        default:
            FuzzApplication::settle();
            break;
        }
    }
    // No more answers: every interval from here on expires.
    for (int expiries = 0; expiries < 64 && finishedCount == 0; ++expiries) {
        QCoreApplication::sendPostedEvents(&test, QEvent::MetaCall);
        if (finishedCount == 0)
            test.handleIntervalTimeout();
    }
    QCoreApplication::sendPostedEvents(&test, QEvent::MetaCall);

    if (finishedCount != 1)
        __builtin_trap();
    if (result < -1 || result > MaxInterval)
        __builtin_trap();
    return 0;
}
