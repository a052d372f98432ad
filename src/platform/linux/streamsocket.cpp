#include "platform/streamsocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

int startSockets()
{
    return 0;
}

int lastSocketError()
{
    return errno;
}

QString socketErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isTransientSocketError(int error)
{
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

int numericSocketAddress(const QHostAddress &address, quint16 port, SocketAddress *result,
                         QString *message)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int resolved = ::getaddrinfo(address.toString().toLatin1().constData(),
                                       QByteArray::number(port).constData(), &hints, &found);
    if (resolved != 0) {
        *message = QString::fromLocal8Bit(gai_strerror(resolved));
        return resolved;
    }
    result->family = found->ai_family;
    result->length = int(std::min<size_t>(found->ai_addrlen, sizeof result->bytes));
    std::memcpy(result->bytes, found->ai_addr, size_t(result->length));
    ::freeaddrinfo(found);
    return 0;
}

SocketDescriptor openStreamSocket(int family)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? InvalidSocket : fd;
}

bool setNonBlocking(SocketDescriptor socket)
{
    const int flags = ::fcntl(int(socket), F_GETFL, 0);
    return flags >= 0 && ::fcntl(int(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setSendBufferSize(SocketDescriptor socket, int bytes)
{
    return ::setsockopt(int(socket), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool startConnecting(SocketDescriptor socket, const SocketAddress &address)
{
    return ::connect(int(socket), reinterpret_cast<const sockaddr *>(address.bytes),
                     socklen_t(address.length)) == 0 ||
           errno == EINPROGRESS;
}

int pendingSocketError(SocketDescriptor socket)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(int(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

qint64 sendOnSocket(SocketDescriptor socket, const char *data, qint64 size)
{
    return ::send(int(socket), data, size_t(size), MSG_NOSIGNAL);
}

qint64 receiveFromSocket(SocketDescriptor socket, char *data, qint64 size)
{
    return ::recv(int(socket), data, size_t(size), 0);
}

void closeSocket(SocketDescriptor socket)
{
    ::close(int(socket));
}

} // namespace Platform
