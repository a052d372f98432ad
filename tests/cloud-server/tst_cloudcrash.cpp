// A qova-cloud process killed with SIGKILL while results stream in loses no
// result it had answered 2xx for: after a restart every acknowledged
// document is there, on SQLite and on PostgreSQL.
#include "cloudtestdatabase.h"

#include "auth/secrets.h"
#include "common/testcertificates.h"
#include "storage/stores.h"

#include <QAuthenticator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTest>
#include <QUuid>

#include <csignal>

using namespace Cloud;

namespace {
// Clients that leave while their pipelined requests' replies are on their
// way: reset at once, closed with the replies unread, or shut down.
const char leavingClients[] = R"(
import socket, ssl, struct, sys, time
port, ca = int(sys.argv[1]), sys.argv[2]
context = ssl.create_default_context(cafile=ca)
for mode in range(3):
    for _ in range(5):
        tls = context.wrap_socket(socket.create_connection(("127.0.0.1", port), timeout=30),
                                  server_hostname="localhost")
        tls.sendall(b"GET /zlkkillswitch/killall HTTP/1.1\r\nHost: localhost\r\n\r\n" * 400)
        try:
            if mode == 0:
                tls.recv(1)
                tls.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            elif mode == 2:
                tls.recv(1)
                time.sleep(0.05)
                tls.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        tls.close()
)";
const QString code = QStringLiteral("7c000000-0000-4000-8000-00000000c0de");
const QString password = QStringLiteral("crash-test-password-0123");
} // namespace

class TestCloudCrash : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir folder;

    QStringList databaseArguments(const QString &engine)
    {
        if (engine == QLatin1String("sqlite"))
            return {QStringLiteral("--data"), folder.path()};
        return {QStringLiteral("--database"), CloudTestDatabase::postgresUrl()};
    }

    bool startServer(QProcess &server, const QString &engine, const TestCertificates &certificates,
                     int port)
    {
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(QStringLiteral(QOVA_BINARY_DIR "/bin/qova-cloud"),
                     databaseArguments(engine) +
                         QStringList{"--cert", certificates.certificateFile(), "--key",
                                     certificates.keyFile(), "--listen", "127.0.0.1", "--port",
                                     QString::number(port)});
        QByteArray output;
        for (int i = 0; i < 300 && !output.contains("listening on port"); ++i) {
            server.waitForReadyRead(100);
            output += server.readAll();
        }
        if (!output.contains("listening on port"))
            qWarning() << output;
        return output.contains("listening on port");
    }

private slots:
    // OpenSSL writes the sockets with write(2), which raises SIGPIPE on a
    // connection the peer has gone from: the server must not die of it.
    void outlivesClientsThatLeaveMidReply()
    {
        QVERIFY(folder.isValid());
        TestCertificates certificates(folder.path());
        QVERIFY2(certificates.generate(), qPrintable(certificates.errorString()));
        const int port = 20000 + ((QCoreApplication::applicationPid() + 7) % 20000);
        QProcess server;
        QVERIFY(startServer(server, QStringLiteral("sqlite"), certificates, port));
        QProcess clients;
        clients.start(QStringLiteral("python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(leavingClients),
                       QString::number(port), certificates.caFile()});
        QVERIFY(clients.waitForFinished(60000));
        QCOMPARE(clients.exitCode(), 0);
        QTest::qWait(500);
        QCOMPARE(server.state(), QProcess::Running);
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }

    void acknowledgedResultsSurviveSigkill_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("SQLite") << QStringLiteral("sqlite");
        QTest::newRow("PostgreSQL") << QStringLiteral("postgresql");
    }
    void acknowledgedResultsSurviveSigkill()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        QVERIFY(folder.isValid());
        QVERIFY(Secrets::initialise());
        TestCertificates certificates(folder.path());
        QVERIFY2(certificates.generate(), qPrintable(certificates.errorString()));
        {
            Database database(CloudTestDatabase::location(engine, folder));
            CloudTestDatabase::wipe(database);
            QString error;
            QVERIFY2(database.open(&error), qPrintable(error));
            Stores stores(database);
            QVERIFY(
                stores.tenants.create("Crash", "crash", Secrets::hashPassword(password.toUtf8())));
        }
        const int port = 20000 + (QCoreApplication::applicationPid() % 20000);
        QProcess server;
        QVERIFY(startServer(server, engine, certificates, port));

        QNetworkAccessManager network;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(certificates.caFile());
        connect(&network, &QNetworkAccessManager::authenticationRequired,
                [](QNetworkReply *, QAuthenticator *authenticator) {
                    authenticator->setUser(QStringLiteral("crash"));
                    authenticator->setPassword(password);
                });
        QSet<QString> acknowledged;
        int sent = 0;
        bool killed = false;
        // Eight posts in flight at any time; the kill comes at a moment the
        // test does not choose, between the 150th and 250th answer.
        const int killAfter = 150 + QRandomGenerator::global()->bounded(100);
        std::function<void()> post = [&]() {
            if (killed || sent >= 2000)
                return;
            const QString testCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
            ++sent;
            QNetworkRequest request(
                QUrl(QStringLiteral("https://localhost:%1/zezavive/udpping/").arg(port)));
            request.setSslConfiguration(tls);
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            const QByteArray body = QJsonDocument(QJsonObject{{"system_test_code", code},
                                                              {"test_code", testCode},
                                                              {"loss_ratio", 0}})
                                        .toJson();
            QNetworkReply *reply = network.post(request, body);
            connect(reply, &QNetworkReply::finished, [&, reply, testCode]() {
                reply->deleteLater();
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 201)
                    acknowledged.insert(testCode);
                if (!killed && acknowledged.size() >= killAfter) {
                    killed = true;
                    ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
                }
                post();
            });
        };
        for (int i = 0; i < 8; ++i)
            post();
        QTRY_VERIFY_WITH_TIMEOUT(killed, 120000);
        QTRY_COMPARE_WITH_TIMEOUT(server.state(), QProcess::NotRunning, 10000);
        QCOMPARE(server.exitStatus(), QProcess::CrashExit);
        QTRY_COMPARE_WITH_TIMEOUT(network.findChildren<QNetworkReply *>().size(), 0, 20000);

        QProcess again;
        QVERIFY(startServer(again, engine, certificates, port));
        again.terminate();
        QVERIFY(again.waitForFinished(10000));
        Database database(CloudTestDatabase::location(engine, folder));
        QString error;
        QVERIFY2(database.open(&error), qPrintable(error));
        ResultFilter filter;
        filter.probeCode = code;
        filter.limit = 100000;
        QSet<QString> stored;
        for (const StoredResult &result : ResultStore(database).query(filter))
            stored.insert(result.testCode);
        qInfo() << "sent" << sent << "acknowledged" << acknowledged.size() << "stored"
                << stored.size();
        QVERIFY(acknowledged.size() >= killAfter);
        const QSet<QString> lost = acknowledged - stored;
        QVERIFY2(lost.isEmpty(),
                 qPrintable(QStringLiteral("%1 acknowledged results lost").arg(lost.size())));
    }
};

QTEST_GUILESS_MAIN(TestCloudCrash)
#include "tst_cloudcrash.moc"
