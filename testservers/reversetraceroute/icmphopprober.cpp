#include "icmphopprober.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint8 EchoReply = 0;
constexpr quint8 Unreachable = 3;
constexpr quint8 EchoRequest = 8;
constexpr quint8 TimeExceeded = 11;
constexpr int IcmpHeader = 8;
constexpr int MinimumIpHeader = 20;

quint16 checksum(const uchar *data, int size)
{
    quint32 sum = 0;
    for (int i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i] << 8 | data[i + 1]);
    if (size % 2)
        sum += quint32(data[size - 1] << 8);
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return quint16(~sum);
}

// Length of the IPv4 header at data, or 0 when it does not fit in size.
int ipHeaderLength(const uchar *data, qsizetype size)
{
    if (size < MinimumIpHeader || (data[0] >> 4) != 4)
        return 0;
    const int length = (data[0] & 0x0f) * 4;
    return length >= MinimumIpHeader && length <= size ? length : 0;
}

} // namespace

IcmpHopProber::IcmpHopProber(QObject *parent) : QObject(parent), identifier(quint16(::getpid())) {}

IcmpHopProber::~IcmpHopProber()
{
    delete notifier;
    if (fd >= 0)
        ::close(fd);
}

bool IcmpHopProber::open()
{
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return false;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(notifier, SIGNAL(activated(int)), this, SLOT(handleReadable()));
    return true;
}

HopProber IcmpHopProber::prober()
{
    return
        [this](const QHostAddress &target, int ttl, std::function<void(const HopAnswer &)> done) {
            send(target, ttl, std::move(done));
        };
}

void IcmpHopProber::send(const QHostAddress &target, int ttl,
                         std::function<void(const HopAnswer &)> done)
{
    bool isIPv4 = false;
    const quint32 address = target.toIPv4Address(&isIPv4);
    if (fd < 0 || !isIPv4) {
        done(HopAnswer());
        return;
    }
    const quint16 sequence = nextSequence++;
    uchar packet[IcmpHeader + 16] = {};
    packet[0] = EchoRequest;
    qToBigEndian<quint16>(identifier, packet + 4);
    qToBigEndian<quint16>(sequence, packet + 6);
    qToBigEndian<quint16>(checksum(packet, sizeof packet), packet + 2);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = qToBigEndian(address);
    ::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    if (::sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr *>(&to), sizeof to) < 0) {
        done(HopAnswer());
        return;
    }

    Pending &entry = pending[sequence];
    entry.done = std::move(done);
    entry.clock.start();
    entry.timeout = new QTimer(this);
    entry.timeout->setSingleShot(true);
    connect(entry.timeout, &QTimer::timeout, this, [this, sequence] { complete(sequence, {}); });
    entry.timeout->start(Timeout);
}

void IcmpHopProber::handleReadable()
{
    // Every ICMP packet the host receives comes here, most of them not ours:
    // each length is checked before a field is read.
    uchar buffer[1500];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t size =
        ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    const int outer = ipHeaderLength(buffer, size);
    if (outer == 0 || size < outer + IcmpHeader)
        return;
    const uchar *icmp = buffer + outer;
    const QHostAddress sender(qFromBigEndian(quint32(from.sin_addr.s_addr)));

    const uchar *echo = nullptr;
    if (icmp[0] == EchoReply) {
        echo = icmp;
    } else if (icmp[0] == TimeExceeded || icmp[0] == Unreachable) {
        // The router quotes our request: its IP header and the first 8 bytes.
        const uchar *quoted = icmp + IcmpHeader;
        const int inner = ipHeaderLength(quoted, size - outer - IcmpHeader);
        if (inner == 0 || size < outer + IcmpHeader + inner + IcmpHeader)
            return;
        if (quoted[inner] != EchoRequest)
            return;
        echo = quoted + inner;
    } else {
        return;
    }
    if (qFromBigEndian<quint16>(echo + 4) != identifier)
        return;
    complete(qFromBigEndian<quint16>(echo + 6), sender);
}

void IcmpHopProber::complete(quint16 sequence, const QHostAddress &router)
{
    const auto it = pending.find(sequence);
    if (it == pending.end())
        return;
    Pending entry = it.value();
    pending.erase(it);
    entry.timeout->deleteLater();
    HopAnswer answer;
    answer.router = router;
    answer.roundTrip = router.isNull() ? -1 : entry.clock.elapsed();
    entry.done(answer);
}
