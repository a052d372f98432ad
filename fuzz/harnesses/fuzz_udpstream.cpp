// The UDP stream test's receive path and statistics: datagrams on its
// channels and expiries of its finish timer, in the order the input gives.
// Whatever arrives, the test ends once, its loss ratios stay ratios, and
// echoed control packets stay within their allowance.
#include "fuzzapplication.h"
#include "fuzzinput.h"
#include "fuzzsupport.h"
#include "nettests/udpstream/streampacket.h"
#include "nettests/udpstream/udpstream.h"
#include "nettests/udpstream/udpstreaminfo.h"

#include <QJsonObject>
#include <QTimer>

#include <cmath>

namespace {

bool isRatio(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() >= 0 && value.toDouble() <= 1;
}

bool finiteIfPresent(const QJsonObject &data, const QString &key)
{
    return !data.contains(key) || std::isfinite(data.value(key).toDouble());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzApplication::ensure();
    FuzzInput input(data, size);
    const int channelCount = 1 + input.byte() % 3;

    QElapsedTimer running;
    running.start();
    // Nothing listens there and nothing is sent: the test's own timers never
    // get the event loop, only its queued calls do.
    UdpStream test(QUuid::createUuid(), FuzzApplication::freshLoopback(), 1, channelCount);
    int finishedCount = 0;
    QJsonObject result;
    QObject::connect(&test, &UdpStream::udpStreamFinished,
                     [&](QUuid, uint16_t, const QJsonObject &data) {
                         ++finishedCount;
                         result = data;
                     });
    if (!test.start())
        __builtin_trap();

    for (int steps = 0; !input.atEnd() && steps < 4096; ++steps) {
        const quint8 step = input.byte();
        const int channel = (step >> 3) % (channelCount + 1); // one past the last too
        switch (step & 7) {
        case 0:
            test.receiveDatagram(
                channel, StreamPacket::make(StreamPacket::Stream, input.u16()).toDatagram());
            break;
        case 1: { // a run of stream packets, as a server's stream arrives
            const quint16 first = input.u16();
            const int count = input.byte() * 4;
            for (int i = 0; i < count; ++i)
                test.receiveDatagram(
                    channel,
                    StreamPacket::make(StreamPacket::Stream, quint16(first + i)).toDatagram());
            break;
        }
        case 2:
            test.receiveDatagram(
                channel, StreamPacket::make(StreamPacket::Control, input.u16()).toDatagram());
            break;
        case 3: {
            const qint32 received = qint32(input.u32());
            test.receiveDatagram(channel, StreamPacket::report(received, input.u32()).toDatagram());
            break;
        }
        case 4: // a datagram of any size and content
            test.receiveDatagram(channel, input.take(input.byte() % 2 ? 172 : input.byte()));
            break;
        case 5:
            test.handleUDPStreamFinished(); // the finish timer fires
            break;
        default:
            // Queued calls only: a completed stream ends the test from here.
            QCoreApplication::sendPostedEvents(&test, QEvent::MetaCall);
            break;
        }
    }
    test.handleUDPStreamFinished();
    QCoreApplication::sendPostedEvents(&test, QEvent::MetaCall);

    if (finishedCount != 1)
        __builtin_trap();
    if (!isRatio(result.value(QStringLiteral("downstream_packet_loss_ratio"))) ||
        !isRatio(result.value(QStringLiteral("upstream_packet_loss_ratio"))) ||
        !finiteIfPresent(result, QStringLiteral("downstream_jitter")) ||
        !finiteIfPresent(result, QStringLiteral("upstream_jitter")))
        __builtin_trap();
    // Three copies of the start packet per channel, three of each echo, and
    // the finish and send timers.
    const qint64 seconds = running.elapsed() / 1000 + 1;
    const int timers = test.findChildren<QTimer *>().size();
    if (timers > 2 + channelCount * (3 + 3 * UdpStreamInfo::maximumEchoesPerSecond * seconds))
        __builtin_trap();
    return 0;
}
