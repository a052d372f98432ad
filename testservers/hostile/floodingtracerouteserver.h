#pragma once

#include <QHostAddress>

#include <atomic>
#include <thread>

// A reverse traceroute server whose answers never end: each connection gets
// the 64-byte answer for the depth it asked (a router that is never the
// probe, so no trace finishes early), then junk until floodBytes have gone
// out or the probe drops the connection. It serves on a thread of its own
// with blocking sockets and one static buffer, so that its sending costs this
// process no memory and a test can weigh the probe's memory beside it.
class FloodingTracerouteServer
{
public:
    explicit FloodingTracerouteServer(qint64 floodBytes);
    ~FloodingTracerouteServer();
    FloodingTracerouteServer(const FloodingTracerouteServer &) = delete;
    FloodingTracerouteServer &operator=(const FloodingTracerouteServer &) = delete;

    // An IPv4 address; serves that many connections, then stops. A
    // connection that does not come within ten seconds ends the serving too.
    bool listen(const QHostAddress &address, quint16 port, int connections);

    bool isDone() const { return done; }
    int connectionsServed() const { return served; }
    qint64 bytesSent() const { return sent; }

private:
    void serve(int connections);
    void flood(int connection);

    qint64 floodBytes;
    int listener = -1;
    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<int> served{0};
    std::atomic<qint64> sent{0};
};
