#include "bandwidthserver.h"

#include "bandwidthsession.h"
#include "common/serverlog.h"

#include <QTcpSocket>

#include <algorithm>

BandwidthServer::BandwidthServer(QObject *parent) : QObject(parent)
{
    connect(&server, &QTcpServer::newConnection, this, &BandwidthServer::handleNewConnection);
}

bool BandwidthServer::listen(const QHostAddress &address, quint16 port)
{
    if (!server.listen(address, port))
        return false;
    serverLog(QStringLiteral("bandwidth: listening on %1 port %2")
                  .arg(address.toString())
                  .arg(server.serverPort()));
    return true;
}

void BandwidthServer::setGrantedSeconds(const QVector<quint32> &seconds)
{
    if (!seconds.isEmpty())
        grants = seconds;
    accepted = 0;
}

void BandwidthServer::handleNewConnection()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        auto decide = [this](quint32 upstreamRate, quint32 downstreamRate, quint32 duration) {
            emit requestReceived(upstreamRate, downstreamRate, duration);
            BandwidthSession::Grant grant;
            grant.refuse = refusing;
            grant.downloadCutoff = downloadCutoff;
            grant.upload = uploadsGranted;
            if (!refusing)
                grant.seconds = grants.at(std::min(accepted++, grants.size() - 1));
            return grant;
        };
        auto *session = new BandwidthSession(socket, decide, this);
        connect(session, &BandwidthSession::finished, this, &BandwidthServer::sessionFinished);
    }
}
