#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>

class QUdpSocket;

// The SIP test server of the SIP ALG test. For each INVITE it reports the
// INVITE exactly as it arrived ("SIP/2.0 101", X-Request-Base64), the 200 OK
// exactly as it will send it ("SIP/2.0 102", X-Response-Base64), and then
// sends that 200 OK with the INVITE's branch. Faults can be switched on to
// see how the probe copes with a server that gets it wrong.
class SipTestServer : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        None,
        ResponseFirst,       // replies in the order 200 OK, 102, 101
        MissingHeaderFields, // 101 and 102 without their base64 fields
        WrongBranch,         // the 200 OK carries another branch
        SpaceAfterColon,     // "X-Request-Base64: " with a space before the text
    };

    explicit SipTestServer(QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port = 5060);
    quint16 port() const;
    void setFault(Fault fault) { currentFault = fault; }

    // "response-first", "missing-header-fields", "wrong-branch",
    // "space-after-colon" or "none"; false for anything else.
    static bool faultFromName(const QString &name, Fault *fault);

    // The 200 OK the server answers this INVITE with.
    QByteArray buildResponse(const QByteArray &invite, const QHostAddress &sender,
                             bool wrongBranch) const;

signals:
    void inviteReceived(QByteArray invite);

private:
    void handleDatagrams();
    void answer(const QByteArray &invite, const QHostAddress &sender, quint16 senderPort);

    QUdpSocket *socket;
    Fault currentFault = Fault::None;
};
