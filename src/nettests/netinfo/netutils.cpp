/*
 * Finds the source address by connecting a short-lived UDP socket and reading its local end; a
 * failed connect leaves the null address.
 */
#include "netutils.h"

#include <QDebug>
#include <QUdpSocket>

namespace NetUtils {

QHostAddress getActiveHostAddress(const QHostAddress &remote)
{
    QHostAddress local;
    QUdpSocket socket;
    socket.connectToHost(remote, 53, QIODevice::ReadWrite);
    // A numeric address needs no name lookup, so the state can be read right after connecting.
    if (socket.state() == QAbstractSocket::ConnectedState) {
        local = socket.localAddress();
        socket.close();
        if (local.isNull())
            qWarning() << "Warning: Active host address is null.";
    } else {
        qCritical()
            << "NetUtils::getActiveHostAddress                   - Error conneting UDP socket.";
    }
    return local;
}

} // namespace NetUtils
