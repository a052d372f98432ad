#include "tlsfront.h"

#include <QHostAddress>
#include <QTcpServer>

namespace {

constexpr int trustedSlots = 6;
constexpr int untrustedSlots = 3;

int firstPort()
{
    return qEnvironmentVariableIntValue("QOVA_TLS_FRONT");
}

} // namespace

bool TlsFront::isConfigured()
{
    return firstPort() > 0;
}

quint16 TlsFront::listen(QTcpServer *server, bool untrusted)
{
    const int first = untrusted ? trustedSlots : 0;
    const int count = untrusted ? untrustedSlots : trustedSlots;
    // A slot is taken while another server of this suite listens on it, or
    // while its port still waits out an earlier server's connections.
    for (int slot = first; slot < first + count; ++slot) {
        const int tlsPort = firstPort() + 2 * slot;
        if (server->listen(QHostAddress::LocalHost, quint16(tlsPort + 1)))
            return quint16(tlsPort);
    }
    return 0;
}
