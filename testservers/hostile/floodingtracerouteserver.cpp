/*
 * Accepts a fixed number of TCP connections on a thread of its own, then serves them one after
 * another: read the request, send one well-formed answer, follow it with junk. listen() opens the
 * socket and starts the thread, and the destructor stops and joins it. The counters and the done
 * flag are atomic because another thread reads them meanwhile.
 */
#include "floodingtracerouteserver.h"

#include "nettests/reversetraceroute/reversetracerouteanswer.h"
#include "nettests/reversetraceroute/reversetracerouterequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

namespace {

constexpr int WaitMs = 10000;

// Without these limits a probe that neither reads nor closes would block the serving thread, and
// with it the destructor's join, for good.
void setTimeouts(int socket)
{
    const timeval limit{WaitMs / 1000, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

} // namespace

FloodingTracerouteServer::FloodingTracerouteServer(qint64 floodBytes) : floodBytes(floodBytes) {}

FloodingTracerouteServer::~FloodingTracerouteServer()
{
    // Shutting the listener down ends a wait for connections in serve(), so the join need not sit
    // it out. The descriptor is closed only after the join, because the thread still uses it;
    // accepted connections are served to their end first.
    if (listener >= 0)
        ::shutdown(listener, SHUT_RDWR);
    if (thread.joinable())
        thread.join();
    if (listener >= 0)
        ::close(listener);
}

bool FloodingTracerouteServer::listen(const QHostAddress &address, quint16 port, int connections)
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address.toIPv4Address());
    if (::bind(listener, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
        ::listen(listener, 64) != 0) {
        ::close(listener);
        listener = -1;
        return false;
    }
    thread = std::thread([this, connections] { serve(connections); });
    return true;
}

void FloodingTracerouteServer::serve(int connections)
{
    // All connections first: the probe opens them at once and reads none of
    // them before its request went out.
    std::vector<int> accepted;
    for (int i = 0; i < connections; ++i) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, WaitMs) != 1 || !(waiting.revents & POLLIN))
            break;
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            break;
        setTimeouts(connection);
        accepted.push_back(connection);
    }
    for (int connection : accepted) {
        flood(connection);
        ::close(connection);
        // Counts a connection whose request was cut short or whose flood broke off as well.
        ++served;
    }
    done = true;
}

void FloodingTracerouteServer::flood(int connection)
{
    char request[ReverseTracerouteRequest::Size];
    // MSG_WAITALL gathers a request that arrives in pieces; a shorter count means that the probe
    // closed or the time ran out.
    if (::recv(connection, request, sizeof request, MSG_WAITALL) != sizeof request)
        return;
    const auto asked = ReverseTracerouteRequest::decode(request, sizeof request);
    if (!asked)
        return;
    ReverseTracerouteAnswer answer;
    answer.depth = asked->depth;
    answer.nodeAddress = 0x0a000000u | asked->depth; // 10.0.0.<depth>
    answer.targetAddress = 0x0a090909u;              // never a router on the way
    answer.roundTrip = asked->depth;
    const QByteArray bytes = answer.encode();
    if (::send(connection, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
        return;
    static const std::vector<char> junk(64 * 1024, '\x5a');
    // send() may take less than it was offered, so only what went out is subtracted. If whole
    // chunks go out, 150000 bytes leave as 65536, 65536 and 18928. MSG_NOSIGNAL turns a dropped
    // connection into an error return instead of a SIGPIPE that would end the process.
    for (qint64 left = floodBytes; left > 0;) {
        const ssize_t out =
            ::send(connection, junk.data(), size_t(std::min<qint64>(left, qint64(junk.size()))),
                   MSG_NOSIGNAL);
        if (out <= 0)
            return;
        left -= out;
        sent += out;
    }
}
