#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

class QSettings;
class QUdpSocket;

// Detects a SIP application-level gateway on the path: sends one INVITE to
// the SIP test server, which reports back the INVITE as it arrived and the
// 200 OK as it sent it, and compares both with what really went out and
// came back.
class SipAlg : public QObject
{
    Q_OBJECT
public:
    static constexpr int finishTimeoutMs = 5000;

    // fromDomain is the domain of the INVITE's From line; the engine passes
    // the configured one, see configuredFromDomain().
    SipAlg(QUuid testCode, QHostAddress destination, QUuid branchID, QString fromDomain,
           QObject *parent = nullptr);

    // The setting "sip_alg_from_domain", or the provider's domain when it
    // is not set.
    static QString configuredFromDomain(const QSettings &settings);

    void start();

    QString buildInvite(QHostAddress localAddress, quint16 localPort);

signals:
    void sipAlgTestFinished(QUuid testCode, QUuid branchID, QJsonObject data);

public slots:
    void handleNewData();
    void handleSocketError(QAbstractSocket::SocketError e);
    void handleSipAlgTestFinished();
    bool isSipAlgTestFinished();

private:
    QString branchHash() const;
    void requestFinish();

    QUuid testCode;
    QHostAddress destination;
    QUuid branchID;
    QTimer *finishTimer;
    QString sentInvite;
    QString receivedInvite;
    QString serverOk;
    QString receivedOk;
    QString fromDomain;
    bool finished = false;
};
