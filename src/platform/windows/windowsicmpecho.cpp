#include "windowsicmpecho.h"

#include <QDeadlineTimer>
#include <QThreadPool>

namespace Platform {

namespace {

// The reply record, the echoed data byte, room for the eight bytes of a
// quoted request in an error answer, and the status block the call may need
// (two pointer-sized words). The record alone is larger on 64-bit Windows
// than on 32-bit systems, so a buffer sized for those would fail every echo.
constexpr DWORD requestSize = 1;
constexpr DWORD statusBlockSize = 2 * sizeof(void *);
constexpr DWORD replyBufferSize = sizeof(ICMP_ECHO_REPLY) + requestSize + 8 + statusBlockSize;

IcmpEcho::ReplyKind replyKind(ULONG status)
{
    switch (status) {
    case IP_SUCCESS:
        return IcmpEcho::ReplyKind::EchoReply;
    case IP_TTL_EXPIRED_TRANSIT:
    case IP_TTL_EXPIRED_REASSEM:
        return IcmpEcho::ReplyKind::TimeExceeded;
    case IP_DEST_NET_UNREACHABLE:
    case IP_DEST_HOST_UNREACHABLE:
    case IP_DEST_PROT_UNREACHABLE:
    case IP_DEST_PORT_UNREACHABLE:
        return IcmpEcho::ReplyKind::Unreachable;
    default:
        return IcmpEcho::ReplyKind::OtherError;
    }
}

// Never destroyed: at exit it would wait for echoes still blocking.
QThreadPool *echoPool()
{
    static QThreadPool *const pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(WindowsIcmpEcho::maxEchoThreads);
        return threads;
    }();
    return pool;
}

} // namespace

std::shared_ptr<IcmpEcho> IcmpEcho::open(Mode)
{
    const HANDLE handle = IcmpCreateFile();
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return std::make_shared<WindowsIcmpEcho>(handle);
}

WindowsIcmpEcho::WindowsIcmpEcho(HANDLE handle) : handle(handle) {}

WindowsIcmpEcho::~WindowsIcmpEcho()
{
    IcmpCloseHandle(handle);
}

void WindowsIcmpEcho::send(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
                           Completion done)
{
    if (!receiver)
        receiver = std::make_unique<QObject>();
    QObject *const to = receiver.get();
    // An echo that waited in the queue for a free thread keeps its own
    // deadline: its answer or its time-out comes when it would have come on
    // a thread of its own, and one the queue held past it fails unsent.
    const QDeadlineTimer deadline(qint64(timeoutMs), Qt::PreciseTimer);
    echoPool()->start([this, destination, ttl, deadline, done = std::move(done), to] {
        Reply reply;
        int error = TimedOut;
        const qint64 left = deadline.remainingTime();
        const bool answered = left > 0 && echo(destination, ttl, uint32_t(left), &reply, &error);
        QMetaObject::invokeMethod(
            to, [done, answered, reply, error] { done(answered, reply, error); },
            Qt::QueuedConnection);
    });
}

bool WindowsIcmpEcho::echo(const QHostAddress &destination, int ttl, uint32_t timeoutMs,
                           Reply *reply, int *error)
{
    bool isIPv4 = false;
    const quint32 target = destination.toIPv4Address(&isIPv4);
    if (!isIPv4) {
        *error = InvalidDestination;
        return false;
    }
    char data[requestSize] = {0};
    IP_OPTION_INFORMATION options{};
    options.Ttl = UCHAR(ttl & 0xff);
    options.Tos = 0;
    options.Flags = IP_FLAG_DF;
    alignas(8) unsigned char buffer[replyBufferSize];
    const DWORD replies = IcmpSendEcho2(handle, nullptr, nullptr, nullptr, htonl(target), data,
                                        requestSize, &options, buffer, replyBufferSize, timeoutMs);
    if (replies == 0) {
        const DWORD lastError = GetLastError();
        *error = lastError == IP_REQ_TIMED_OUT ? TimedOut : int(lastError);
        return false;
    }
    const auto *answer = reinterpret_cast<const ICMP_ECHO_REPLY *>(buffer);
    reply->address = QHostAddress(ntohl(answer->Address));
    reply->rtt = qint64(answer->RoundTripTime);
    reply->kind = replyKind(answer->Status);
    *error = NoError;
    return true;
}

} // namespace Platform
