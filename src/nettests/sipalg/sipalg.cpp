#include "sipalg.h"
#include "platform/logtext.h"

#include "buildconfig.h"
#include "sipalgwire.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaEnum>
#include <QSettings>
#include <QStringList>
#include <QUdpSocket>

namespace {

const QString fromTag = QStringLiteral("JcNrYs5OO6M");

QString socketErrorName(QAbstractSocket::SocketError e)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(e));
}

} // namespace

SipAlg::SipAlg(QUuid testCode, QHostAddress destination, QUuid branchID, QString fromDomain,
               QObject *parent)
    : QObject(parent), testCode(testCode), destination(destination), branchID(branchID),
      finishTimer(new QTimer(this)), fromDomain(std::move(fromDomain))
{
    finishTimer->setInterval(finishTimeoutMs);
    finishTimer->setSingleShot(true);
    connect(finishTimer, &QTimer::timeout, this, &SipAlg::handleSipAlgTestFinished);
}

QString SipAlg::configuredFromDomain(const QSettings &settings)
{
    return settings.value(QStringLiteral("sip_alg_from_domain"), QStringLiteral(QOVA_DOMAIN))
        .toString();
}

void SipAlg::start()
{
    auto *sock = new QUdpSocket(this);
    connect(sock, &QUdpSocket::readyRead, this, &SipAlg::handleNewData);
    connect(sock, &QUdpSocket::errorOccurred, this, &SipAlg::handleSocketError);
    sock->connectToHost(destination, SipAlgWire::serverPort, QIODevice::ReadWrite);

    sentInvite = buildInvite(sock->localAddress(), sock->localPort());
    qDebug().noquote() << sentInvite;
    if (sock->write(sentInvite.toLatin1()) < 0)
        qDebug() << "Error: write: " << sock->errorString();
    finishTimer->start();
}

QString SipAlg::buildInvite(QHostAddress localAddress, quint16 localPort)
{
    const QString server = destination.toString();
    const QString port = QString::number(SipAlgWire::serverPort);
    const QString local = localAddress.toString();

    const QString sdp =
        QStringLiteral("v=0\r\no=zelk-sip-test %1 %2 IN IP4 %3\r\ns=-\r\nc=IN IP4 %3\r\n"
                       "m=audio 12345 RTP/AVP 8 0 3 101\r\na=rtpmap:8 PCMA/8000\r\n")
            .arg(QString::number(QDateTime::currentMSecsSinceEpoch()),
                 QString::number(QDateTime::currentMSecsSinceEpoch()), local);

    // The From line is joined rather than filled in, so that a configured
    // domain can never be taken for a placeholder.
    const QStringList header = {
        QStringLiteral("INVITE sip:zelk@%1:%2 SIP/2.0").arg(server, port),
        QStringLiteral("Via: SIP/2.0/UDP %1:%2;branch=%3")
            .arg(local, QString::number(localPort), QStringLiteral("z9hG4bK") + branchHash()),
        QStringLiteral("Max-Forwards: 70"),
        QStringLiteral("To: <sip:zels-sip-test@%1:%2>").arg(server, port),
        QStringLiteral("From: \"ZELK\" <sip:zelk@") + fromDomain + QStringLiteral(">;tag=") +
            fromTag,
        QStringLiteral("Call-ID: %1@%2").arg(QString::number(qHash(testCode, 0)), local),
        QStringLiteral("CSeq: %1 INVITE").arg(1),
        QStringLiteral("Content-Type: application/sdp"),
        QStringLiteral("Content-Length: %1").arg(sdp.size()),
    };

    QString invite;
    for (const QString &line : header)
        invite += line + QStringLiteral("\r\n");
    invite += QStringLiteral("\r\n") + sdp;
    return invite;
}

void SipAlg::handleNewData()
{
    auto *sock = qobject_cast<QUdpSocket *>(sender());
    if (!sock)
        return;
    QByteArray buffer(SipAlgWire::maximumDatagramSize, '\0');
    const qint64 length = sock->readDatagram(buffer.data(), buffer.size());
    if (length < 0)
        return;
    const QString text = QString::fromLatin1(buffer.constData(), int(length));

    if (text.startsWith(SipAlgWire::responseStart())) {
        const std::optional<QString> branch = SipAlgWire::branchCapture(text);
        if (!branch)
            qDebug() << "Could not find branch: field.";
        else if (*branch == branchHash())
            receivedOk = text;
        else
            qDebug() << "Received wrong branch ID." << *branch;
    } else if (text.startsWith(SipAlgWire::requestReportStart())) {
        const std::optional<QString> capture = SipAlgWire::requestReportCapture(text);
        if (!capture)
            qDebug() << "Could not find X-Request-Base64 header field.";
        else
            receivedInvite = SipAlgWire::decodeReportedText(*capture);
    } else if (text.startsWith(SipAlgWire::responseReportStart())) {
        const std::optional<QString> capture = SipAlgWire::responseReportCapture(text);
        if (!capture)
            qDebug() << "Could not find X-Response-Base64 header field.";
        else
            serverOk = SipAlgWire::decodeReportedText(*capture);
    }

    if (isSipAlgTestFinished())
        requestFinish();
}

void SipAlg::handleSocketError(QAbstractSocket::SocketError e)
{
    if (auto *sock = qobject_cast<QUdpSocket *>(sender()))
        qWarning().noquote() << QStringLiteral("Socket Error ") + socketErrorName(e) +
                                    QStringLiteral(":") + sock->errorString();
    requestFinish();
}

void SipAlg::handleSipAlgTestFinished()
{
    // The timer, the last reply and a socket error can all ask; the test
    // ends once.
    if (finished)
        return;
    finished = true;
    finishTimer->stop();

    QJsonObject data;
    data.insert(QStringLiteral("destination"), destination.toString());
    data.insert(QStringLiteral("original_invite"), sentInvite);
    data.insert(QStringLiteral("received_invite"), receivedInvite);
    data.insert(QStringLiteral("invite_altered"), sentInvite != receivedInvite);
    data.insert(QStringLiteral("original_200OK"), serverOk);
    data.insert(QStringLiteral("received_200OK"), receivedOk);
    data.insert(QStringLiteral("ok_altered"), serverOk != receivedOk);

    if (sentInvite == receivedInvite) {
        qDebug() << "INVITE has not beed altered.";
    } else {
        qDebug() << "INVITE has been altered.";
        qDebug() << "==== ORIGINAL ====";
        qDebug().noquote() << sentInvite;
        qDebug() << "==== RECEIVED ====";
        // What came back is the peer's text, not ours: one quoted line.
        qDebug().noquote() << LogText::quoted(receivedInvite);
    }
    if (serverOk == receivedOk) {
        qDebug() << "200/OK has not beed altered.";
    } else {
        qDebug() << "200/OK response has been altered.";
        qDebug() << "==== ORIGINAL ====";
        qDebug().noquote() << LogText::quoted(serverOk);
        qDebug() << "==== RECEIVED ====";
        qDebug().noquote() << LogText::quoted(receivedOk);
    }

    emit sipAlgTestFinished(testCode, branchID, data);
}

bool SipAlg::isSipAlgTestFinished()
{
    return !receivedInvite.isEmpty() && !serverOk.isEmpty() && !receivedOk.isEmpty();
}

QString SipAlg::branchHash() const
{
    return QString::number(qHash(branchID, 0));
}

void SipAlg::requestFinish()
{
    QMetaObject::invokeMethod(this, &SipAlg::handleSipAlgTestFinished, Qt::QueuedConnection);
}
