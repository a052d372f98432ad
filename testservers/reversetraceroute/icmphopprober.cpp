#include "icmphopprober.h"

#include <QRunnable>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

// A request deeper than the probe's own distance is answered by the probe, so
// a full trace of 30 depths has every echo blocking at once.
constexpr int MaximumConcurrentEchoes = 32;

} // namespace

IcmpHopProber::IcmpHopProber(QObject *parent) : QObject(parent)
{
    workers.setMaxThreadCount(MaximumConcurrentEchoes);
}

IcmpHopProber::~IcmpHopProber()
{
    // A worker still blocking on an echo posts its answer to this object:
    // let it finish before the object goes. Each waits a second at most.
    workers.waitForDone();
    if (networkNamespace >= 0)
        ::close(networkNamespace);
}

bool IcmpHopProber::open()
{
    // The platform layer opens each echo's socket on the thread that sends
    // it; the workers join this thread's namespace first, so that a server
    // that was set up in one namespace keeps probing from there.
    networkNamespace = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (networkNamespace < 0)
        return false;
    icmpHandle = Platform::IcmpEcho::open();
    return icmpHandle != nullptr;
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
    if (!icmpHandle) {
        done(HopAnswer());
        return;
    }
    const Platform::IcmpHandle handle = icmpHandle;
    const int space = networkNamespace;
    workers.start(QRunnable::create([this, handle, space, target, ttl, done] {
        HopAnswer answer;
        Platform::IcmpEcho::Reply reply;
        int error = Platform::IcmpEcho::NoError;
        if (::setns(space, CLONE_NEWNET) == 0 &&
            handle->echo(target, ttl, Timeout, &reply, &error)) {
            answer.router = reply.address;
            answer.roundTrip = reply.rtt;
        }
        QMetaObject::invokeMethod(
            this, [done, answer] { done(answer); }, Qt::QueuedConnection);
    }));
}
