#pragma once

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

namespace Platform {

// The few socket calls a test makes on a plain non-blocking TCP socket of its
// own, where POSIX sockets and Winsock differ: how the socket library is
// started, how a socket is made non-blocking and closed, and how errors read.
// Errors are the system's numbers (errno, or WSAGetLastError on Windows).
using SocketDescriptor = qintptr;
constexpr SocketDescriptor InvalidSocket = -1;

// A socket address as the system's calls take it, opaque to callers.
struct SocketAddress
{
    int family = 0;
    int length = 0;
    alignas(8) unsigned char bytes[128] = {};
};

// Starts the system's socket library (Winsock 2.2); nothing to do elsewhere.
// Returns 0 or the error.
int startSockets();

int lastSocketError();
QString socketErrorText(int error);
// An interrupted call or one that would block: try again on readiness.
bool isTransientSocketError(int error);

// The address and port for a stream socket, without any name lookup. Returns
// 0, or non-zero with the resolver's message.
int numericSocketAddress(const QHostAddress &address, quint16 port, SocketAddress *result,
                         QString *message);

// A TCP socket of the family, not inherited by child processes.
SocketDescriptor openStreamSocket(int family);
bool setNonBlocking(SocketDescriptor socket);
bool setSendBufferSize(SocketDescriptor socket, int bytes);
// True when connected or when the connection is under way.
bool startConnecting(SocketDescriptor socket, const SocketAddress &address);
// What a finished connection attempt left: 0 when it succeeded.
int pendingSocketError(SocketDescriptor socket);
// Bytes sent or received, or -1 with lastSocketError(). Sending never raises
// a signal on a connection the peer has closed.
qint64 sendOnSocket(SocketDescriptor socket, const char *data, qint64 size);
qint64 receiveFromSocket(SocketDescriptor socket, char *data, qint64 size);
void closeSocket(SocketDescriptor socket);

} // namespace Platform
