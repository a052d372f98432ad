#include "platform/streamsocket.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace Platform {

int startSockets()
{
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
}

int lastSocketError()
{
    return WSAGetLastError();
}

QString socketErrorText(int error)
{
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    if (length == 0 || !text)
        return QStringLiteral("error %1").arg(error);
    const QString message = QString::fromWCharArray(text, int(length)).trimmed();
    LocalFree(text);
    return message;
}

bool isTransientSocketError(int error)
{
    return error == WSAEINTR || error == WSAEWOULDBLOCK;
}

int numericSocketAddress(const QHostAddress &address, quint16 port, SocketAddress *result,
                         QString *message)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const int resolved = getaddrinfo(address.toString().toLatin1().constData(),
                                     QByteArray::number(port).constData(), &hints, &found);
    if (resolved != 0) {
        *message = socketErrorText(resolved);
        return resolved;
    }
    result->family = found->ai_family;
    result->length = int(std::min<size_t>(found->ai_addrlen, sizeof result->bytes));
    std::memcpy(result->bytes, found->ai_addr, size_t(result->length));
    freeaddrinfo(found);
    return 0;
}

SocketDescriptor openStreamSocket(int family)
{
    // Not inheritable, so that a started updater holds no test connection.
    const SOCKET socket =
        WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return socket == INVALID_SOCKET ? InvalidSocket : SocketDescriptor(socket);
}

bool setNonBlocking(SocketDescriptor socket)
{
    u_long nonBlocking = 1;
    return ioctlsocket(SOCKET(socket), FIONBIO, &nonBlocking) == 0;
}

bool setSendBufferSize(SocketDescriptor socket, int bytes)
{
    return setsockopt(SOCKET(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char *>(&bytes),
                      sizeof bytes) == 0;
}

bool startConnecting(SocketDescriptor socket, const SocketAddress &address)
{
    return connect(SOCKET(socket), reinterpret_cast<const sockaddr *>(address.bytes),
                   address.length) == 0 ||
           WSAGetLastError() == WSAEWOULDBLOCK;
}

int pendingSocketError(SocketDescriptor socket)
{
    int error = 0;
    int length = sizeof error;
    if (getsockopt(SOCKET(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error),
                   &length) != 0)
        return WSAGetLastError();
    return error;
}

qint64 sendOnSocket(SocketDescriptor socket, const char *data, qint64 size)
{
    // Winsock raises no signal on a closed connection; the flag is POSIX's.
    return send(SOCKET(socket), data, int(std::min<qint64>(size, INT_MAX)), 0);
}

qint64 receiveFromSocket(SocketDescriptor socket, char *data, qint64 size)
{
    return recv(SOCKET(socket), data, int(std::min<qint64>(size, INT_MAX)), 0);
}

void closeSocket(SocketDescriptor socket)
{
    closesocket(SOCKET(socket));
}

} // namespace Platform
