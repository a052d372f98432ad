// The HTTPS front's limits, seen from a raw TLS socket: what a slow,
// oversized, malformed or greedy peer gets, and that a well-behaved one
// that pipelines still gets its answers in order.
#include "cloudserverfixture.h"

#include <QProcess>
#include <QSslSocket>
#include <QTest>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define QOVA_HEAP_FROM_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QOVA_HEAP_FROM_SANITIZER
#endif
#endif
#ifdef QOVA_HEAP_FROM_SANITIZER
// The sanitizer's own count: its allocator is not glibc's. (GCC ships no
// header for its interface.)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Bytes the process holds on its heap, freed ones not counted.
std::size_t heapInUse()
{
#ifdef QOVA_HEAP_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Opens kept-alive TLS connections from another process, so that only the
// server's side of them is on this process's heap: each asks once and then
// sits idle, as a probe does between its polls. One more comes back with
// the first one's TLS session, as a reconnecting probe does, and says
// whether the server resumed it.
const char idleClients[] = R"(
import socket, ssl, sys
port, ca, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
context = ssl.create_default_context(cafile=ca)
def ask(session=None):
    tls = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30),
                              server_hostname="localhost", session=session)
    tls.sendall(b"GET /zlkkillswitch/killall HTTP/1.1\r\nHost: localhost\r\n\r\n")
    answer = b""
    while b"no such file" not in answer:
        chunk = tls.recv(4096)
        if not chunk:
            sys.exit("closed early")
        answer += chunk
    return tls
held = [ask() for _ in range(count)]
again = ask(held[0].session)
resumed = again.session_reused
again.close()
print("idle", "resumed" if resumed else "full", flush=True)
sys.stdin.read()
)";

// A TLS client on OpenSSL itself, for what Qt and Python do not offer: a
// chosen cipher suite, a KeyUpdate, raw bytes after the handshake. Blocking,
// with a timeout on every read.
class RawTlsClient
{
public:
    RawTlsClient(quint16 port, const QString &caFile, const QByteArray &suite)
    {
        context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(context, caFile.toLocal8Bit().constData(), nullptr);
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        if (suite == "TLSv1.2")
            SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        else
            SSL_CTX_set_ciphersuites(context, suite.constData());
        descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{10, 0};
        setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            return;
        ssl = SSL_new(context);
        SSL_set_fd(ssl, descriptor);
        SSL_set1_host(ssl, "localhost");
        SSL_set_tlsext_host_name(ssl, "localhost");
        connected = SSL_connect(ssl) == 1;
    }
    ~RawTlsClient()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
        if (descriptor >= 0)
            ::close(descriptor);
    }

    bool connected = false;
    int descriptor = -1;
    SSL *ssl = nullptr;

    QByteArray negotiated() const
    {
        return SSL_version(ssl) == TLS1_3_VERSION ? QByteArray(SSL_get_cipher_name(ssl))
                                                  : QByteArray("TLSv1.2");
    }
    bool send(const QByteArray &data)
    {
        std::size_t written = 0;
        return SSL_write_ex(ssl, data.constData(), std::size_t(data.size()), &written) == 1 &&
               written == std::size_t(data.size());
    }
    // Reads until `marker` has come `count` times; less if the server ends
    // the connection or goes quiet.
    QByteArray readUntil(const QByteArray &marker, int count)
    {
        QByteArray received;
        char chunk[4096];
        for (int reads = 0; reads < 10000 && received.count(marker) < count; ++reads) {
            std::size_t got = 0;
            if (SSL_read_ex(ssl, chunk, sizeof chunk, &got) != 1)
                break;
            received.append(chunk, int(got));
        }
        return received;
    }
    // How the server ended the connection, once it has.
    int endedWith()
    {
        char chunk[256];
        std::size_t got = 0;
        for (int reads = 0; reads < 100; ++reads) {
            if (SSL_read_ex(ssl, chunk, sizeof chunk, &got) != 1)
                return SSL_get_error(ssl, 0);
        }
        return SSL_ERROR_NONE;
    }

private:
    SSL_CTX *context = nullptr;
};

const QByteArray killSwitchRequest =
    "GET /zlkkillswitch/killall HTTP/1.1\r\nHost: localhost\r\n\r\n";
const QByteArray killSwitchAnswerEnd = "no such file";

} // namespace

using namespace Cloud;

class TestCloudHttp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CloudServerFixture> cloud;

    // The clients' first line once all of them are connected and idle.
    QByteArray startIdleClients(QProcess &clients, int connections)
    {
        clients.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        clients.start(QStringLiteral("python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(idleClients),
                       QString::number(cloud->cloud().port()), cloud->caFile(),
                       QString::number(connections)});
        if (!clients.waitForStarted())
            return {};
        QElapsedTimer clock;
        clock.start();
        while (!clients.canReadLine() && clients.state() != QProcess::NotRunning &&
               clock.elapsed() < 60000)
            clients.waitForReadyRead(200);
        return clients.readLine().trimmed();
    }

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

    // What a fleet of idle probes costs is what each kept-alive connection
    // holds between requests: after a TLS 1.3 handshake its two ciphers and
    // little else, not OpenSSL's connection object (13 KiB), no record or
    // staging buffers, no parser.
    void anIdleConnectionHoldsLittle()
    {
        cloud.reset();
        CloudServerOptions options;
        options.limits.connectionsPerAddress = 1000;
        cloud = std::make_unique<CloudServerFixture>(options);
        constexpr int connections = 200;
        const std::size_t before = heapInUse();
        QProcess clients;
        QVERIFY(startIdleClients(clients, connections).startsWith("idle"));
        QTRY_COMPARE(cloud->cloud().openConnections(), std::size_t(connections));
        // The last answers' buffers go back just after they are sent.
        const auto perConnection = [&]() {
            return (double(heapInUse()) - double(before)) / connections / 1024.0;
        };
        QTRY_VERIFY2(perConnection() < 10.0, qPrintable(QString::number(perConnection())));
        qInfo("%.1f KiB of heap per idle connection", perConnection());
        clients.closeWriteChannel();
        QVERIFY(clients.waitForFinished(30000));
        QTRY_COMPARE(cloud->cloud().openConnections(), std::size_t(0));
    }

    // A fleet that comes back at once after an outage can only be served
    // because most of it skips the full handshake.
    void resumesATlsSession()
    {
        QProcess clients;
        QCOMPARE(startIdleClients(clients, 1), QByteArray("idle resumed"));
        clients.closeWriteChannel();
        QVERIFY(clients.waitForFinished(30000));
    }

    // The records after the handshake, each suite a client may pick and the
    // older TLS that stays with OpenSSL: requests that span records, records
    // that carry many requests, answers that span records, KeyUpdates both
    // ways and the closing alerts.
    void speaksTlsRecordsAfterTheHandshake_data()
    {
        QTest::addColumn<QByteArray>("suite");
        QTest::newRow("AES-128-GCM") << QByteArray("TLS_AES_128_GCM_SHA256");
        QTest::newRow("AES-256-GCM") << QByteArray("TLS_AES_256_GCM_SHA384");
        QTest::newRow("ChaCha20-Poly1305") << QByteArray("TLS_CHACHA20_POLY1305_SHA256");
        QTest::newRow("TLS 1.2") << QByteArray("TLSv1.2");
    }
    void speaksTlsRecordsAfterTheHandshake()
    {
        QFETCH(QByteArray, suite);
        RawTlsClient client(cloud->cloud().port(), cloud->caFile(), suite);
        QVERIFY(client.connected);
        QCOMPARE(client.negotiated(), suite);

        QVERIFY(client.send(killSwitchRequest));
        QVERIFY(client.readUntil(killSwitchAnswerEnd, 1).startsWith("HTTP/1.1 404"));

        // 300 requests in one write: two records, split anywhere by TCP.
        constexpr int pipelined = 300;
        QVERIFY(client.send(killSwitchRequest.repeated(pipelined)));
        QCOMPARE(client.readUntil(killSwitchAnswerEnd, pipelined).count("HTTP/1.1 404"), pipelined);

        // Its answer needs the server's next key, its own the client's.
        if (SSL_version(client.ssl) == TLS1_3_VERSION) {
            for (const int update : {SSL_KEY_UPDATE_REQUESTED, SSL_KEY_UPDATE_NOT_REQUESTED}) {
                QVERIFY(SSL_key_update(client.ssl, update) == 1);
                QVERIFY(client.send(killSwitchRequest));
                QVERIFY(client.readUntil(killSwitchAnswerEnd, 1).startsWith("HTTP/1.1 404"));
            }
        }

        // The server answers and closes with its alert, which the client
        // must be able to open.
        QVERIFY(client.send("GET /zlkkillswitch/killall HTTP/1.1\r\nHost: localhost\r\n"
                            "Connection: close\r\n\r\n"));
        QVERIFY(client.readUntil(killSwitchAnswerEnd, 1).startsWith("HTTP/1.1 404"));
        QCOMPARE(client.endedWith(), SSL_ERROR_ZERO_RETURN);
    }

    // Bytes that are not a record sealed with the connection's key end it,
    // and the server goes on serving everyone else.
    void endsAConnectionOnAForgedRecord_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("wrong key") << QByteArray::fromHex("1703030020") + QByteArray(32, '\x5a');
        QTest::newRow("too long") << QByteArray::fromHex("1703034801") + QByteArray(64, '\x5a');
        QTest::newRow("too short") << QByteArray::fromHex("1703030010") + QByteArray(16, '\x5a');
        QTest::newRow("plain handshake") << QByteArray::fromHex("16030300050100000100");
        QTest::newRow("plain cipher change") << QByteArray::fromHex("140303000101");
    }
    void endsAConnectionOnAForgedRecord()
    {
        QFETCH(QByteArray, bytes);
        RawTlsClient client(cloud->cloud().port(), cloud->caFile(), "TLS_AES_128_GCM_SHA256");
        QVERIFY(client.connected);
        QVERIFY(client.send(killSwitchRequest));
        QVERIFY(client.readUntil(killSwitchAnswerEnd, 1).startsWith("HTTP/1.1 404"));
        QCOMPARE(
            ::send(client.descriptor, bytes.constData(), std::size_t(bytes.size()), MSG_NOSIGNAL),
            ssize_t(bytes.size()));
        char byte;
        ssize_t got = 0;
        for (int reads = 0; reads < 100 && (got = ::recv(client.descriptor, &byte, 1, 0)) > 0;
             ++reads) {
        }
        QCOMPARE(got, ssize_t(0));
        QTRY_COMPARE(cloud->cloud().openConnections(), std::size_t(0));

        RawTlsClient next(cloud->cloud().port(), cloud->caFile(), "TLS_AES_128_GCM_SHA256");
        QVERIFY(next.connected && next.send(killSwitchRequest));
        QVERIFY(next.readUntil(killSwitchAnswerEnd, 1).startsWith("HTTP/1.1 404"));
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
