#include "nettests/tcp/tcp.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// TCP connect against loopback peers: one that listens, a closed port, and a
// destination whose lookup failed.
class TestTCP : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void firstAddressOnly();
};

namespace {

quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe goes
}

QHostInfo resolved(const QList<QHostAddress> &addresses)
{
    QHostInfo info;
    info.setHostName(addresses.constFirst().toString());
    info.setAddresses(addresses);
    return info;
}

// A refusal on the loopback may be reported from inside connectToHost()
// (Winsock under Wine does) or from the event loop (Linux): either way the
// test has ended once.
void waitForEnd(QSignalSpy &finished)
{
    if (finished.isEmpty())
        finished.wait(TCP::connectTimeoutMs + 2000);
}

} // namespace

void TestTCP::outcome_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("listening port") << "listening"
                                    << "SUCCESS" << QString();
    QTest::newRow("closed port fails on the refusal")
        << "closed"
        << "ERROR"
        << "Error: Socket Error ConnectionRefusedError";
    QTest::newRow("failed lookup ends at once with the host name") << "unresolved"
                                                                   << "ERROR" << QString();
}

void TestTCP::outcome()
{
    QFETCH(QString, peer);
    QFETCH(QString, status);
    QFETCH(QString, logLine);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QHostInfo destination;
    quint16 port = server.serverPort();
    if (peer == QLatin1String("closed")) {
        port = closedPort();
        destination = resolved({QHostAddress::LocalHost});
    } else if (peer == QLatin1String("unresolved")) {
        destination.setHostName(QStringLiteral("no-such-host.invalid"));
        destination.setError(QHostInfo::HostNotFound);
    } else {
        destination = resolved({QHostAddress::LocalHost});
    }
    if (!logLine.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logLine));

    const QUuid testCode = QUuid::createUuid();
    TCP test(testCode, destination, port);
    QSignalSpy finished(&test, &TCP::tcpFinished);
    QVERIFY(test.start());
    if (peer == QLatin1String("unresolved"))
        QCOMPARE(finished.count(), 1); // no network at all
    else
        waitForEnd(finished);

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().at(0).toUuid(), testCode);
    const QJsonObject data = finished.constFirst().at(1).toJsonObject();
    QCOMPARE(data.keys(), (QStringList{"destination", "port", "status"}));
    QCOMPARE(data.value("destination").toString(), peer == QLatin1String("unresolved")
                                                       ? QStringLiteral("no-such-host.invalid")
                                                       : QStringLiteral("127.0.0.1"));
    QCOMPARE(data.value("port").toInt(), int(port));
    QCOMPARE(data.value("status").toString(), status);

    if (peer == QLatin1String("listening")) {
        // The connection was made and closed with nothing written to it.
        QTRY_VERIFY(server.hasPendingConnections());
        QTcpSocket *accepted = server.nextPendingConnection();
        if (accepted->state() == QAbstractSocket::ConnectedState)
            QVERIFY(accepted->waitForDisconnected(5000));
        QCOMPARE(accepted->bytesAvailable(), qint64(0));
    }
    // Exactly one end, also once the event loop has run again.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
}

void TestTCP::firstAddressOnly()
{
    // The first address is closed, the second listens: only the first counts.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QHostInfo destination =
        resolved({QHostAddress(QStringLiteral("127.0.0.2")), QHostAddress::LocalHost});
    QTest::ignoreMessage(QtDebugMsg, "Error: Socket Error ConnectionRefusedError");
    TCP test(QUuid::createUuid(), destination, server.serverPort());
    QSignalSpy finished(&test, &TCP::tcpFinished);
    test.start();
    waitForEnd(finished);
    QCOMPARE(finished.count(), 1);
    const QJsonObject data = finished.constFirst().at(1).toJsonObject();
    QCOMPARE(data.value("destination").toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(data.value("status").toString(), QStringLiteral("ERROR"));
}

QTEST_GUILESS_MAIN(TestTCP)
#include "tst_tcp.moc"
