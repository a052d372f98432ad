#include "cloud/hostilehttpserver.h"
#include "engine/cloudnetworkmanager.h"
#include "engine/testcatalogue.h"
#include "enginefixture.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <tuple>

// A cloud that misbehaves on one of the probe's four conversations: a body
// of half a gigabyte, a trickle, silence, a redirect, a certificate nobody
// trusts, a compressed body the probe did not ask for. Each time the probe must give up within its
// bounds, having read little, followed nothing, and report the failure as it reports any other.
class TestHostileCloud : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failsWithinBounds_data();
    void failsWithinBounds();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

using Behaviour = HostileHttpServer::Behaviour;
Q_DECLARE_METATYPE(HostileHttpServer::Behaviour)

namespace {

enum class Conversation { Poll, Destinations, Results, KillSwitch };

// Short bounds, so the suite stays fast; the trickle (a byte every 200 ms)
// never lets the transfer time-out fire, only the deadline ends it.
constexpr int testTransferTimeoutMs = 1000;
constexpr int testReplyDeadlineMs = 3000;
// The probe's cap, plus what the kernel's and TLS's buffers hold in flight.
constexpr qint64 mostBytesRead = CloudNetworkManager::defaultMaximumBodySize + 32 * 1024 * 1024;

} // namespace

Q_DECLARE_METATYPE(Conversation)

void TestHostileCloud::initTestCase()
{
    QVERIFY(certificateDirectory.isValid());
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestHostileCloud::failsWithinBounds_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<Conversation>("conversation");
    // What a gzipped body inflates to.
    QTest::addColumn<qint64>("inflatedSize");

    const QList<std::tuple<const char *, Behaviour, qint64>> behaviours{
        {"huge announced body", Behaviour::HugeAnnouncedBody, 0},
        {"huge unannounced body", Behaviour::HugeUnannouncedBody, 0},
        {"trickled body", Behaviour::TrickledBody, 0},
        {"headers then silence", Behaviour::HeadersThenSilence, 0},
        {"no answer", Behaviour::NoAnswer, 0},
        {"redirect to plain http", Behaviour::RedirectToPlainHttp, 0},
        {"redirect to https", Behaviour::RedirectToHttps, 0},
        {"untrusted certificate", Behaviour::UntrustedCertificate, 0},
        {"gzip of 64 MiB of zeros", Behaviour::CompressedZeros, 64LL * 1024 * 1024},
        // Small enough for the limit, but not what the probe asked for.
        {"gzip of 1 KiB of zeros", Behaviour::CompressedZeros, 1024},
    };
    const QList<QPair<const char *, Conversation>> conversations{
        {"poll", Conversation::Poll},
        {"destinations", Conversation::Destinations},
        {"result post", Conversation::Results},
        {"kill switch", Conversation::KillSwitch},
    };
    for (const auto &conversation : conversations)
        for (const auto &behaviour : behaviours)
            QTest::addRow("%s: %s", conversation.first, std::get<0>(behaviour))
                << std::get<1>(behaviour) << conversation.second << std::get<2>(behaviour);
}

void TestHostileCloud::failsWithinBounds()
{
    QFETCH(Behaviour, behaviour);
    QFETCH(Conversation, conversation);
    QFETCH(qint64, inflatedSize);

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    auto *manager = fixture.engine->findChild<CloudNetworkManager *>();
    QVERIFY(manager);
    manager->setTransferTimeout(testTransferTimeoutMs);
    manager->setReplyDeadline(testReplyDeadlineMs);

    HostileHttpServer hostile(behaviour, certificates->certificate(), certificates->key(),
                              certificates->untrustedCertificate(), certificates->untrustedKey());
    hostile.setInflatedSize(inflatedSize);
    QVERIFY(hostile.listen());

    // The hostile replies, and the server's count of body bytes at the moment
    // each ended.
    QList<QNetworkReply::NetworkError> ended;
    qint64 bytesSentWhenEnded = -1;
    connect(manager, &QNetworkAccessManager::finished, this, [&](QNetworkReply *reply) {
        if (reply->url().port() != hostile.serverPort())
            return;
        ended.append(reply->error());
        bytesSentWhenEnded = qMax(bytesSentWhenEnded, hostile.bodyBytesSent());
    });
    QSignalSpy status(fixture.engine.get(), &Zelk::clientAPIStatusChanged);
    QSignalSpy hibernation(fixture.engine.get(), &Zelk::hibernationStatusChanged);
    const auto destinations = fixture.engine->getTestDestinations();

    QTcpServer tcpPeer;
    switch (conversation) {
    case Conversation::Poll:
        qputenv("ZEZAVIVE_API_URL", hostile.base().toString().toUtf8());
        fixture.engine->checkControlChannelForNewRequests();
        break;
    case Conversation::Destinations:
        qputenv("ZEZAVIVE_API_URL", hostile.base().toString().toUtf8());
        fixture.engine->requestTestDestinationsUpdate();
        break;
    case Conversation::Results:
        // A TCP connect test to a listening port: quick, and its result is
        // posted to the hostile ingester.
        QVERIFY(tcpPeer.listen(QHostAddress::LocalHost));
        qputenv("ZEZAVIVE_RESULT_INGESTER_URL", hostile.base().toString().toUtf8());
        fixture.engine->enqueueNewTestRequest(
            TestType::TCP, QStringLiteral("127.0.0.1 %1").arg(tcpPeer.serverPort()),
            QStringLiteral("hostile"), QJsonObject(), 2);
        break;
    case Conversation::KillSwitch:
        fixture.engine->setKillSwitchBase(hostile.base());
        fixture.engine->checkKillSwitch();
        break;
    }

    // Two kill-switch files are read; every other conversation is one request.
    const int requests = conversation == Conversation::KillSwitch ? 2 : 1;
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), requests, 3 * testReplyDeadlineMs);
    QVERIFY(!ended.contains(QNetworkReply::NoError));
    QVERIFY2(bytesSentWhenEnded < mostBytesRead, qPrintable(QString::number(bytesSentWhenEnded)));
    QCOMPARE(hostile.plainConnections(), 0);
    // A redirect is never followed, not even to the same server.
    QVERIFY(hostile.requestHeads().size() <= requests);
    // The probe asks for bodies as they are, so none is inflated behind the
    // body limit's back.
    for (const QByteArray &head : hostile.requestHeads())
        QVERIFY2(head.toLower().contains("\r\naccept-encoding: identity\r\n"), head.constData());

    switch (conversation) {
    case Conversation::Poll:
    case Conversation::Results:
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.constLast().at(0).toBool(), false);
        break;
    case Conversation::Destinations:
        QCOMPARE(fixture.engine->getTestDestinations(), destinations);
        break;
    case Conversation::KillSwitch:
        QVERIFY(fixture.engine->isHibernating());
        QVERIFY(!hibernation.isEmpty());
        QVERIFY(hibernation.constLast().at(0).toInt() != 0);
        break;
    }
}

QTEST_GUILESS_MAIN(TestHostileCloud)
#include "tst_hostilecloud.moc"
