// The HTTPS front's limits, seen from a raw TLS socket: what a slow,
// oversized, malformed or greedy peer gets, and that a well-behaved one
// that pipelines still gets its answers in order.
#include "cloudserverfixture.h"

#include <QSslSocket>
#include <QTest>

using namespace Cloud;

class TestCloudHttp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CloudServerFixture> cloud;

    std::unique_ptr<QSslSocket> connectTls()
    {
        auto socket = std::make_unique<QSslSocket>();
        socket->connectToHostEncrypted(QStringLiteral("localhost"), cloud->cloud().port());
        if (!socket->waitForEncrypted(10000))
            qWarning() << "handshake:" << socket->errorString();
        return socket;
    }

    // Everything the server sends until it closes the connection or
    // `seconds` pass.
    static QByteArray readUntilClosed(QSslSocket &socket, int seconds)
    {
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState &&
               clock.elapsed() < seconds * 1000) {
            socket.waitForReadyRead(200);
            received += socket.readAll();
        }
        received += socket.readAll();
        return received;
    }

private slots:
    void init()
    {
        CloudServerOptions options;
        options.limits.requestTimeout = std::chrono::seconds(2);
        options.limits.idleTimeout = std::chrono::seconds(2);
        options.limits.connectionsPerAddress = 4;
        cloud = std::make_unique<CloudServerFixture>(options);
    }
    void cleanup() { cloud.reset(); }

    void refusesWhatItCannotParse_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("statusLine");
        QTest::newRow("a header of 16 KiB")
            << "GET /zezavive/v2/health HTTP/1.1\r\nHost: localhost\r\nX-Junk: " +
                   QByteArray(16 * 1024, 'j') + "\r\n\r\n"
            << QByteArray("HTTP/1.1 431");
        QTest::newRow("a chunk size that is not hex")
            << QByteArray("POST /zezavive/udpping/ HTTP/1.1\r\nHost: localhost\r\n"
                          "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n")
            << QByteArray("HTTP/1.1 400");
        QTest::newRow("a chunked body over the route's limit")
            << "POST /zezavive/v2/health HTTP/1.1\r\nHost: localhost\r\n"
               "Transfer-Encoding: chunked\r\n\r\n8000\r\n" +
                   QByteArray(0x8000, 'x') + "\r\n0\r\n\r\n"
            << QByteArray("HTTP/1.1 413");
        QTest::newRow("a declared length over the route's limit")
            << QByteArray("POST /zezavive/udpping/ HTTP/1.1\r\nHost: localhost\r\n"
                          "Content-Length: 300000\r\n\r\n{")
            << QByteArray("HTTP/1.1 413");
        QTest::newRow("a path that climbs")
            << QByteArray("GET /zezavive/../etc/passwd HTTP/1.1\r\nHost: localhost\r\n\r\n")
            << QByteArray("HTTP/1.1 400");
    }
    void refusesWhatItCannotParse()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, statusLine);
        auto socket = connectTls();
        socket->write(request);
        const QByteArray answer = readUntilClosed(*socket, 10);
        QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
    }

    void answersPipelinedRequestsInOrder()
    {
        auto socket = connectTls();
        socket->write("GET /zlkkillswitch/killall HTTP/1.1\r\nHost: localhost\r\n\r\n"
                      "GET /nowhere HTTP/1.1\r\nHost: localhost\r\n\r\n"
                      "GET /zlkkillswitch/killall HTTP/1.1\r\nHost: localhost\r\n"
                      "Connection: close\r\n\r\n");
        const QByteArray answer = readUntilClosed(*socket, 10);
        QCOMPARE(answer.count("HTTP/1.1 404"), 3);
        QVERIFY(answer.indexOf("no such file") < answer.indexOf("no such resource"));
        QVERIFY(answer.lastIndexOf("no such file") > answer.indexOf("no such resource"));
    }

    void endsASlowSender()
    {
        auto socket = connectTls();
        // Half a header, then nothing: the request's deadline ends it.
        socket->write("GET /zezavive/v2/health HTTP/1.1\r\nHo");
        socket->flush();
        QElapsedTimer clock;
        clock.start();
        readUntilClosed(*socket, 15);
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(clock.elapsed() < 15000);
    }

    void keepsAConnectionAliveBetweenRequests()
    {
        auto socket = connectTls();
        for (int i = 0; i < 3; ++i) {
            socket->write("GET /zlkkillswitch/killall HTTP/1.1\r\nHost: localhost\r\n\r\n");
            QByteArray answer;
            for (int wait = 0; wait < 50 && !answer.contains("no such file"); ++wait) {
                socket->waitForReadyRead(200);
                answer += socket->readAll();
            }
            QVERIFY2(answer.startsWith("HTTP/1.1 404"), answer.constData());
        }
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    }

    void capsTheConnectionsOfOneAddress()
    {
        std::vector<std::unique_ptr<QSslSocket>> open;
        for (int i = 0; i < 4; ++i) {
            open.push_back(connectTls());
            QVERIFY(open.back()->isEncrypted());
        }
        QTRY_COMPARE(cloud->cloud().openConnections(), std::size_t(4));
        QSslSocket fifth;
        fifth.connectToHostEncrypted(QStringLiteral("localhost"), cloud->cloud().port());
        QVERIFY(!fifth.waitForEncrypted(5000));
        open.pop_back();
        QTRY_COMPARE(cloud->cloud().openConnections(), std::size_t(3));
        QVERIFY(connectTls()->isEncrypted());
    }
};

QTEST_GUILESS_MAIN(TestCloudHttp)
#include "tst_cloudhttp.moc"
