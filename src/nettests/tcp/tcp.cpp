#include "tcp.h"

#include <QDebug>
#include <QMetaEnum>
#include <QTcpSocket>
#include <QTimer>

TCP::TCP(QUuid testCode, QHostInfo destination, quint16 port, QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination), port(port),
      connectTimer(new QTimer(this)), socket(new QTcpSocket(this)), status(QStringLiteral("ERROR"))
{
    connectTimer->setInterval(connectTimeoutMs);
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, this, &TCP::handleTimeout);
    connect(socket, &QTcpSocket::connected, this, &TCP::handleConnected);
    connect(socket, &QTcpSocket::disconnected, this, &TCP::handleTCPFinished);
    connect(socket, &QTcpSocket::errorOccurred, this, &TCP::handleSocketError);
}

bool TCP::start()
{
    connectTimer->start();
    if (destination.error() != QHostInfo::NoError) {
        handleTCPFinished();
        return true;
    }
    if (destination.addresses().isEmpty())
        socket->connectToHost(destination.hostName(), port, QIODevice::ReadWrite,
                              QAbstractSocket::AnyIPProtocol);
    else
        socket->connectToHost(destination.addresses().constFirst(), port, QIODevice::ReadWrite);
    return true;
}

void TCP::handleConnected()
{
    status = QStringLiteral("SUCCESS");
    socket->close();
}

void TCP::handleSocketError(QAbstractSocket::SocketError e)
{
    qDebug().noquote() << "Error: Socket Error " +
                              QString::fromLatin1(
                                  QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(
                                      e));
    socket->abort();
    handleTCPFinished();
}

void TCP::handleTimeout()
{
    qDebug() << "Error: Timeout reached";
    socket->abort();
    handleTCPFinished();
}

void TCP::handleTCPFinished()
{
    // Aborting a socket after an error can raise its disconnected
    // notification as well; the test still ends only once.
    if (finished)
        return;
    finished = true;
    connectTimer->stop();

    const QString destinationText = destination.addresses().isEmpty()
                                        ? destination.hostName()
                                        : destination.addresses().constFirst().toString();
    const QJsonObject data{{QStringLiteral("destination"), destinationText},
                           {QStringLiteral("port"), int(port)},
                           {QStringLiteral("status"), status}};
    emit tcpFinished(testCode, data);
}
