/*
 * Checks the SIP ALG test at two levels: the text helpers and the INVITE builder are called
 * directly, while path() and noServer() run the whole exchange over loopback UDP. In path() the
 * INVITE travels from SipAlg through a UdpRelay to a SipTestServer and the replies return through
 * the same relay, which can replace the probe's address in either direction. The verdict is read
 * from the JSON object that sipAlgTestFinished carries. Setup runs from the far end inwards: the
 * server listens first because the relay needs its port, and the relay listens before the probe
 * starts.
 */
#include "nettests/sipalg/sipalg.h"
#include "nettests/sipalg/sipalgwire.h"
#include "relay/udprelay.h"
#include "sip/siptestserver.h"

#include "common/spareloopback.h"
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// Test data columns are stored through Qt's metatype system, so addColumn and QFETCH need the enum
// declared here; the macro has to stand outside every namespace.
Q_DECLARE_METATYPE(SipTestServer::Fault)

namespace {

} // namespace

class TestSipAlg : public QObject
{
    Q_OBJECT

private slots:
    void decodeReportedText_data();
    void decodeReportedText();
    void branchCapture_data();
    void branchCapture();
    void inviteFollowsTemplate();
    void fromDomainSetting();
    void path_data();
    void path();
    void noServer();
};

// Both sides of each row come from the same clear text, so an expected value cannot drift away
// from its Base64 form.
void TestSipAlg::decodeReportedText_data()
{
    QTest::addColumn<QString>("capture");
    QTest::addColumn<QString>("text");
    const QString invite = QStringLiteral("INVITE sip:zelk@192.0.2.1:5060 SIP/2.0\r\n");
    const QString encoded = QString::fromLatin1(invite.toLatin1().toBase64());
    QTest::newRow("plain") << encoded << invite;
    QTest::newRow("space after the colon") << QStringLiteral(" ") + encoded << invite;
    // Eight Base64 characters are two full groups, or the six bytes "INVITE". The foreign
    // characters therefore sit between groups, and the one after the end checks that trailing ones
    // are skipped as well.
    QTest::newRow("foreign characters skipped")
        << encoded.left(8) + QStringLiteral("\t*!") + encoded.mid(8) + QStringLiteral(" ")
        << invite;
    // The explicit length of 7 keeps the NUL and "def" in the array; without it the constructor
    // would stop at the NUL and the row would test nothing.
    QTest::newRow("text ends at the first NUL")
        << QString::fromLatin1(QByteArray("abc\0def", 7).toBase64()) << QStringLiteral("abc");
    QTest::newRow("UTF-8 text") << QString::fromLatin1(QStringLiteral("Grüße").toUtf8().toBase64())
                                << QStringLiteral("Grüße");
    // No character here belongs to the Base64 alphabet, so nothing is left to decode and the
    // result is empty text, not an error.
    QTest::newRow("undecodable capture") << QStringLiteral("!!! ###") << QString();
}

void TestSipAlg::decodeReportedText()
{
    QFETCH(QString, capture);
    QFETCH(QString, text);
    QCOMPARE(SipAlgWire::decodeReportedText(capture), text);
}

// The capture starts after the "z9hG4bK" prefix and needs a closing semicolon on the same line.
// Bare literals are stored as QString by the row operator, which is why they fit the QString
// columns.
void TestSipAlg::branchCapture_data()
{
    QTest::addColumn<QString>("response");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("branch");
    QTest::newRow("branch then one parameter")
        << "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP "
           "10.0.0.2:5070;branch=z9hG4bK123;received=10.0.0.2\r\n"
        << true << "123";
    // Of the two semicolons after the branch value the last one ends the capture, so
    // "123;rport=5;received=h" gives "123;rport=5" and not "123".
    QTest::newRow("greedy up to the last semicolon of the line")
        << "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK123;rport=5;received=h\r\n"
        << true << "123;rport=5";
    // The semicolon in front of "tag=1" is on the To line; a match that ran across the line end
    // would wrongly report a branch here.
    QTest::newRow("no semicolon after the branch")
        << "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h;branch=z9hG4bK123\r\nTo: <sip:a@b>;tag=1\r\n"
        << false << "";
    QTest::newRow("no branch") << "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h\r\n" << false << "";
}

void TestSipAlg::branchCapture()
{
    QFETCH(QString, response);
    QFETCH(bool, found);
    QFETCH(QString, branch);
    const std::optional<QString> capture = SipAlgWire::branchCapture(response);
    // QCOMPARE returns from the function on a mismatch, so the dereference below is reached only
    // when the optional holds a value.
    QCOMPARE(capture.has_value(), found);
    if (found)
        QCOMPARE(*capture, branch);
}

// Fixed UUIDs, address, port and domain make the header reproducible, so it is compared character
// for character, including the order of its fields.
void TestSipAlg::inviteFollowsTemplate()
{
    const QUuid testCode =
        QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
    const QUuid branchID =
        QUuid::fromString(QStringLiteral("{6f3c1a52-8d1e-4b7a-9c2d-0e5f4a3b2c1d}"));
    SipAlg test(testCode, QHostAddress(QStringLiteral("192.0.2.10")), branchID,
                QStringLiteral("voice.example"));
    const QString invite = test.buildInvite(QHostAddress(QStringLiteral("10.1.2.3")), 40000);

    // The first empty line separates header and SDP. The header part is cut before those four
    // characters, hence the expected text ends without a line break, and the SDP starts at split +
    // 4.
    const int split = invite.indexOf(QStringLiteral("\r\n\r\n"));
    QVERIFY(split > 0);
    const QString sdp = invite.mid(split + 4);
    // The explicit seed 0 matters: the branch and the Call-ID must not depend on a hash seed that
    // differs between processes. The branch comes from branchID, the Call-ID from testCode.
    const QString branch = QString::number(qHash(branchID, 0));
    const QString callId = QString::number(qHash(testCode, 0));
    const QString expectedHeader =
        QStringLiteral("INVITE sip:zelk@192.0.2.10:5060 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 10.1.2.3:40000;branch=z9hG4bK") +
        branch +
        QStringLiteral("\r\nMax-Forwards: 70\r\n"
                       "To: <sip:zels-sip-test@192.0.2.10:5060>\r\n"
                       "From: \"ZELK\" <sip:zelk@voice.example>;tag=JcNrYs5OO6M\r\n"
                       "Call-ID: ") +
        callId +
        QStringLiteral("@10.1.2.3\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\n"
                       "Content-Length: ") +
        QString::number(sdp.size());
    QCOMPARE(invite.left(split), expectedHeader);

    // The two 13-digit numbers of the o= line do not follow from the inputs, so the SDP is matched
    // by shape. Its size is checked through Content-Length above, where characters equal bytes
    // because the SDP is plain ASCII.
    const QRegularExpression sdpTemplate(QStringLiteral(
        "^v=0\\r\\no=zelk-sip-test \\d{13} \\d{13} IN IP4 10\\.1\\.2\\.3\\r\\ns=-\\r\\n"
        "c=IN IP4 10\\.1\\.2\\.3\\r\\nm=audio 12345 RTP/AVP 8 0 3 101\\r\\n"
        "a=rtpmap:8 PCMA/8000\\r\\n$"));
    QVERIFY2(sdpTemplate.match(sdp).hasMatch(), qPrintable(sdp));
}

void TestSipAlg::fromDomainSetting()
{
    // The settings live in a temporary INI file, so the user's own configuration is neither read
    // nor changed. The directory is declared first and thus outlives the QSettings object that
    // writes into it.
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("s.conf")), QSettings::IniFormat);
    // With the key absent a non-empty default must come back; the stored value then takes
    // precedence over it.
    QVERIFY(!SipAlg::configuredFromDomain(settings).isEmpty());
    settings.setValue(QStringLiteral("sip_alg_from_domain"), QStringLiteral("alg.example"));
    QCOMPARE(SipAlg::configuredFromDomain(settings), QStringLiteral("alg.example"));
}

// An empty rewrite means that direction is left alone. The log patterns are anchored and follow
// the wording of the messages letter for letter, so a changed message has to be changed here too.
// The rewrites are wrapped in QByteArray because a bare literal would be stored as QString and not
// fit the column.
void TestSipAlg::path_data()
{
    QTest::addColumn<SipTestServer::Fault>("fault");
    QTest::addColumn<QByteArray>("inviteRewrite");
    QTest::addColumn<QByteArray>("responseRewrite");
    QTest::addColumn<bool>("inviteAltered");
    QTest::addColumn<bool>("okAltered");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("expectedLog");

    using F = SipTestServer::Fault;
    QTest::newRow("transparent path") << F::None << QByteArray() << QByteArray() << false << false
                                      << true << "^INVITE has not beed altered\\.$";
    QTest::newRow("ALG rewrites Via and SDP of the INVITE")
        << F::None << QByteArray("203.0.113.9") << QByteArray() << true << false << true
        << "^INVITE has been altered\\.$";
    // The reports carry their text as Base64, where a replacement of the plain address finds
    // nothing. The INVITE therefore still compares equal while the 200 OK differs.
    QTest::newRow("ALG rewrites the 200 OK on its way back")
        << F::None << QByteArray() << QByteArray("203.0.113.9") << false << true << true
        << "^200/OK response has been altered\\.$";
    QTest::newRow("replies in the order 200 OK, 102, 101")
        << F::ResponseFirst << QByteArray() << QByteArray() << false << false << true
        << "^200/OK has not beed altered\\.$";
    QTest::newRow("space after X-Request-Base64:")
        << F::SpaceAfterColon << QByteArray() << QByteArray() << false << false << true
        << "^INVITE has not beed altered\\.$";
    // Without the reports the test waits for its timer: the INVITE counts as
    // altered (nothing to compare with) and so does the unreported 200 OK.
    QTest::newRow("reports without their header fields")
        << F::MissingHeaderFields << QByteArray() << QByteArray() << true << true << false
        << "^Could not find X-Request-Base64 header field\\.$";
    // The INVITE's report is still usable, so only the 200 OK counts as altered. The pattern has
    // quotation marks because qDebug prints a QString inside them.
    QTest::newRow("200 OK with another test's branch")
        << F::WrongBranch << QByteArray() << QByteArray() << false << true << false
        << "^Received wrong branch ID\\. \"\\d+\"$";
}

void TestSipAlg::path()
{
    QFETCH(SipTestServer::Fault, fault);
    QFETCH(QByteArray, inviteRewrite);
    QFETCH(QByteArray, responseRewrite);
    QFETCH(bool, inviteAltered);
    QFETCH(bool, okAltered);
    QFETCH(bool, complete);
    QFETCH(QString, expectedLog);

    SipTestServer server;
    server.setFault(fault);
    // Port 0 lets the system choose a free port. The relay's constructor reads it back through
    // port(), so listening has to come first.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    // The relay stands where a router with a SIP ALG would: the probe's
    // own address appears in the Via, Call-ID and SDP lines.
    UdpRelay relay(QHostAddress::LocalHost, server.port());
    const QByteArray probeAddress = "127.0.0.1";
    if (!inviteRewrite.isEmpty())
        relay.addRewrite(UdpRelay::Upstream, probeAddress, inviteRewrite);
    if (!responseRewrite.isEmpty())
        relay.addRewrite(UdpRelay::Downstream, probeAddress, responseRewrite);
    // SipAlg is given an address but no port, so the relay must own the fixed SIP port; trying
    // spare loopback addresses avoids a clash with another program on that port.
    const QHostAddress address = listenOnSpareLoopback(
        [&](const QHostAddress &a) { return relay.listen(a, SipAlgWire::serverPort); });
    QVERIFY(!address.isNull());

    // Has to be set before the test starts. Qt Test also fails the row if the message never
    // appears, so this checks the log as well as silencing it.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(expectedLog));
    const QUuid testCode = QUuid::createUuid();
    const QUuid branchID = QUuid::createUuid();
    SipAlg test(testCode, address, branchID, QStringLiteral("voice.example"));
    QSignalSpy finished(&test, &SipAlg::sipAlgTestFinished);
    QElapsedTimer clock;
    clock.start();
    test.start();
    // The 3000 ms on top let a row that ends by the probe's own timer still deliver its signal.
    QVERIFY(finished.wait(SipAlg::finishTimeoutMs + 3000));
    // Taken before the extra 50 ms wait, which would otherwise count towards the limit checked
    // below.
    const qint64 elapsed = clock.elapsed();
    QTest::qWait(50); // a second finished signal would come from the event loop
    QCOMPARE(finished.count(), 1);

    QCOMPARE(finished.at(0).at(0).toUuid(), testCode);
    QCOMPARE(finished.at(0).at(1).toUuid(), branchID);
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    QCOMPARE(data.value("destination").toString(), address.toString());
    QCOMPARE(data.value("invite_altered").toBool(), inviteAltered);
    QCOMPARE(data.value("ok_altered").toBool(), okAltered);
    QVERIFY(data.value("original_invite").toString().startsWith("INVITE sip:zelk@"));
    if (complete) {
        QVERIFY2(elapsed < SipAlg::finishTimeoutMs, "ended by its timer, not by the replies");
        QVERIFY(!data.value("received_invite").toString().isEmpty());
        QVERIFY(!data.value("original_200OK").toString().isEmpty());
        QVERIFY(data.value("received_200OK").toString().startsWith("SIP/2.0 200 OK"));
    }
    // Altered alone is not enough: without a report the INVITE also counts as altered, yet there
    // is no received text to search and no rewrite to look for.
    if (inviteAltered && complete)
        QVERIFY(data.value("received_invite").toString().contains(QString(inviteRewrite)));
    if (okAltered && complete)
        QVERIFY(data.value("received_200OK").toString().contains(QString(responseRewrite)));
}

void TestSipAlg::noServer()
{
    // Nothing listens: the INVITE is answered by ICMP port unreachable, a
    // socket error; the test ends with the INVITE alone.
    QHostAddress address;
    {
        // The bind only proves that the port is free on this address. The socket closes at the end
        // of the block, before the probe sends, so that nothing is listening there.
        QUdpSocket probe;
        address = listenOnSpareLoopback(
            [&](const QHostAddress &a) { return probe.bind(a, SipAlgWire::serverPort); });
    }
    QVERIFY(!address.isNull());

    SipAlg test(QUuid::createUuid(), address, QUuid::createUuid(), QStringLiteral("voice.example"));
    QSignalSpy finished(&test, &SipAlg::sipAlgTestFinished);
    test.start();
    QVERIFY(finished.wait(SipAlg::finishTimeoutMs + 3000));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    const QJsonObject data = finished.at(0).at(2).toJsonObject();
    // With no report to compare against, the INVITE counts as altered. The 200 OK does not,
    // because none arrived, unlike the row in path_data() where one came without its report.
    QCOMPARE(data.value("invite_altered").toBool(), true);
    QCOMPARE(data.value("ok_altered").toBool(), false);
    // A missing key and an empty string both pass here, since toString() gives an empty string for
    // either.
    QCOMPARE(data.value("received_invite").toString(), QString());
    QCOMPARE(data.value("received_200OK").toString(), QString());
}

QTEST_GUILESS_MAIN(TestSipAlg)
#include "tst_sipalg.moc"
