/*
 * Answers each INVITE datagram with three datagrams: a report of the request as received, a report
 * of the response, and the response itself. The response is assembled from header values picked
 * out of the request by regular expressions, and its finished bytes serve both for the report and
 * for sending, so that a client can compare what left the server with what reached it. The
 * selected fault changes the branch, the report fields or the order of sending. No state is kept
 * between one INVITE and the next.
 */
#include "siptestserver.h"

#include "common/serverlog.h"
#include "nettests/sipalg/sipalgwire.h"

#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QUdpSocket>

namespace {

// Returns the first header line with exactly this name, case included, without its leading blanks
// and line end. A missing header gives an empty string, which the callers put into their replies
// as it is.
QString headerValue(const QString &message, const QString &name)
{
    const QRegularExpression pattern(QStringLiteral("^") + QRegularExpression::escape(name) +
                                         QStringLiteral(":[ \\t]*([^\\r\\n]*)"),
                                     QRegularExpression::MultilineOption);
    return pattern.match(message).captured(1);
}

} // namespace

SipTestServer::SipTestServer(QObject *parent) : QObject(parent), socket(new QUdpSocket(this))
{
    connect(socket, &QUdpSocket::readyRead, this, &SipTestServer::handleDatagrams);
}

bool SipTestServer::listen(const QHostAddress &address, quint16 port)
{
    if (!socket->bind(address, port))
        return false;
    serverLog(
        QStringLiteral("SIP test server on %1 UDP %2").arg(address.toString()).arg(this->port()));
    return true;
}

quint16 SipTestServer::port() const
{
    return socket->localPort();
}

bool SipTestServer::faultFromName(const QString &name, Fault *fault)
{
    static const QList<QPair<QString, Fault>> names = {
        {QStringLiteral("none"), Fault::None},
        {QStringLiteral("response-first"), Fault::ResponseFirst},
        {QStringLiteral("missing-header-fields"), Fault::MissingHeaderFields},
        {QStringLiteral("wrong-branch"), Fault::WrongBranch},
        {QStringLiteral("space-after-colon"), Fault::SpaceAfterColon},
    };
    for (const auto &entry : names) {
        if (entry.first == name) {
            *fault = entry.second;
            return true;
        }
    }
    // An unknown name leaves *fault untouched.
    return false;
}

void SipTestServer::handleDatagrams()
{
    // Bounded, and at least one read per notification so that the socket
    // keeps signalling.
    for (int i = 0; i < 64 && socket->hasPendingDatagrams(); ++i) {
        const QNetworkDatagram datagram = socket->receiveDatagram(65535);
        if (!datagram.isValid())
            break;
        // Anything but an INVITE is dropped without a reply; the method name must be in capitals
        // at the very start of the datagram.
        if (!datagram.data().startsWith("INVITE "))
            continue;
        emit inviteReceived(datagram.data());
        answer(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

QByteArray SipTestServer::buildResponse(const QByteArray &invite, const QHostAddress &sender,
                                        bool wrongBranch) const
{
    // Latin-1 maps each byte to one character and back, so bytes outside ASCII pass through the
    // string handling unchanged.
    const QString request = QString::fromLatin1(invite);
    static const QRegularExpression viaPattern(
        QStringLiteral("^Via:[ \\t]*([^;\\r\\n]*);branch=z9hG4bK([^;\\r\\n]*)"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression requestHost(QStringLiteral("^INVITE sip:[^@\\s]*@([^\\s]+):"));
    const QRegularExpressionMatch via = viaPattern.match(request);
    QString branch = via.captured(2);
    // Branch "123" becomes "124" and keeps its prefix, so the response stays well formed. A branch
    // that is not a decimal number converts to 0 and so becomes "1".
    if (wrongBranch)
        branch = QString::number(branch.toULongLong() + 1);
    // The SDP names the host that the request was addressed to, taken from the message and not
    // from the local socket.
    const QString own = requestHost.match(request).captured(1);

    const QString sdp = QStringLiteral("v=0\r\no=zels-sip-test 1 1 IN IP4 %1\r\ns=-\r\n"
                                       "c=IN IP4 %1\r\nm=audio 23456 RTP/AVP 8\r\n"
                                       "a=rtpmap:8 PCMA/8000\r\n")
                            .arg(own);
    // Exactly one parameter after the branch: the probe takes everything up
    // to the line's last semicolon as the branch.
    const QStringList header = {
        QStringLiteral("SIP/2.0 200 OK"),
        QStringLiteral("Via: ") + via.captured(1) + QStringLiteral(";branch=z9hG4bK") + branch +
            QStringLiteral(";received=") + sender.toString(),
        QStringLiteral("To: ") + headerValue(request, QStringLiteral("To")) +
            QStringLiteral(";tag=qts1"),
        QStringLiteral("From: ") + headerValue(request, QStringLiteral("From")),
        QStringLiteral("Call-ID: ") + headerValue(request, QStringLiteral("Call-ID")),
        QStringLiteral("CSeq: ") + headerValue(request, QStringLiteral("CSeq")),
        QStringLiteral("Content-Type: application/sdp"),
        QStringLiteral("Content-Length: %1").arg(sdp.size()),
    };
    // Content-Length was counted in characters of the SDP. That equals the bytes sent only because
    // Latin-1 writes one byte per character; another encoding could make the two differ. The join
    // puts no line end after the last header, hence the two here: one ends that line, the other is
    // the empty line before the body.
    return (header.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n") + sdp).toLatin1();
}

void SipTestServer::answer(const QByteArray &invite, const QHostAddress &sender, quint16 senderPort)
{
    const bool omitFields = currentFault == Fault::MissingHeaderFields;
    const QByteArray separator = currentFault == Fault::SpaceAfterColon ? " " : "";
    // Built once, before the reports, because the 102 report must carry the very bytes that are
    // sent. With the wrong branch, report and response therefore still agree with each other and
    // differ only from the INVITE.
    const QByteArray response = buildResponse(invite, sender, currentFault == Fault::WrongBranch);

    // The reports are SIP responses of the same dialogue: a router's SIP
    // helper drops responses it cannot parse, and it needs Call-ID and CSeq.
    // They stay compact, as the probe reads at most 1024 bytes of a reply.
    const QString request = QString::fromLatin1(invite);
    const QByteArray dialogue =
        (QStringLiteral("Call-ID: ") + headerValue(request, QStringLiteral("Call-ID")) +
         QStringLiteral("\r\nCSeq: ") + headerValue(request, QStringLiteral("CSeq")) +
         QStringLiteral("\r\n"))
            .toLatin1();
    QByteArray requestReport = "SIP/2.0 101 Request Report\r\n" + dialogue;
    // Without its field the report is still a complete SIP response, so that only the missing
    // field is put to the test.
    if (!omitFields)
        requestReport +=
            SipAlgWire::requestReportField().toLatin1() + separator + invite.toBase64() + "\r\n";
    // The second line end closes the header; there is no body.
    requestReport += "Content-Length: 0\r\n\r\n";

    QByteArray responseReport = "SIP/2.0 102 Response Report\r\n" + dialogue;
    if (!omitFields)
        responseReport +=
            SipAlgWire::responseReportField().toLatin1() + separator + response.toBase64() + "\r\n";
    responseReport += "Content-Length: 0\r\n\r\n";

    QList<QByteArray> replies = {requestReport, responseReport, response};
    if (currentFault == Fault::ResponseFirst)
        replies = {response, responseReport, requestReport};
    // Each reply is a datagram of its own, sent back to back from the port the INVITE came to. The
    // network may still reorder or lose them.
    for (const QByteArray &reply : qAsConst(replies))
        socket->writeDatagram(reply, sender, senderPort);
    serverLog(QStringLiteral("SIP test server answered INVITE from %1 port %2")
                  .arg(sender.toString())
                  .arg(senderPort));
}
