#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

// How many UDP mappings the customer's NAT holds at once: bindingCount
// sockets each ask the NAT binding server for an answer after a few seconds
// of silence, and the sockets that hear back are counted.
class NatBindingStress : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 ServerPort = 9989;

    NatBindingStress(QUuid testCode, QHostAddress destination, quint16 identifier, int bindingCount,
                     QObject *parent = nullptr);

    void start();

    // Seconds the server is asked to stay silent, and how long the test
    // waits in all, both growing with the number of sockets paced 30 ms apart.
    static int answerDelay(int bindingCount);
    static int finishInterval(int bindingCount);

signals:
    void natBindingStressTestFinished(QUuid testCode, uint16_t identifier, QJsonObject data);

public slots:
    void handleConnected();
    void handleNewData();
    void handleSocketError(QAbstractSocket::SocketError error);
    void handleNatBindingStressTestFinished();
    bool isNatBindingStressTestFinished();

private:
    void sendRequest(QUdpSocket *socket);
    void requestFinish();

    QUuid testCode;
    QHostAddress destination;
    quint16 identifier;
    int nextSendDelay = 0;
    int bindingCount;
    QTimer *finishTimer;
    QSet<quint16> confirmedBindings;
    bool finishing = false;
    bool finished = false;
};
