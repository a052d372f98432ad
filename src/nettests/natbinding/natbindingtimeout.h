#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

// How long the customer's NAT keeps an idle UDP mapping: the server answers
// each request only after the requested seconds of silence, so an answer
// means the mapping survived that long. Intervals double from 0 up to the
// maximum while answered, then the first unanswered one is narrowed down by
// bisection to one second.
class NatBindingTimeout : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 ServerPort = 9989;

    NatBindingTimeout(QUuid testCode, QHostAddress destination, quint16 identifier, int maxInterval,
                      QObject *parent = nullptr);

    void start();

signals:
    void natBindingTimeoutTestFinished(QUuid testCode, uint16_t identifier, QJsonObject data);

public slots:
    void handleConnected();
    void handleNewData();
    void handleIntervalTimeout();
    void handleSocketError(QAbstractSocket::SocketError error);
    void sendNextTestIntervalRequest();
    void handleNatBindingTimeoutTestFinished();
    bool isNatBindingTimeoutTestFinished();

private:
    // One request goes out three times, 20 ms apart, so that a single lost
    // datagram does not pass for an expired mapping.
    void startBurst();
    void requestFinish();
    void stopTimers();

    QUuid testCode;
    QHostAddress destination;
    quint16 identifier;
    QUdpSocket socket;
    QTimer *intervalTimer;
    QElapsedTimer sinceLastRequest;
    int currentInterval = 0;
    int upperBound = 2147483647;
    int lowerBound = 0;
    int result = 0;
    int maxInterval;
    QSet<quint16> answeredIntervals;
    QList<QTimer *> burstTimers;
    bool finishing = false;
    bool finished = false;
};
