#include "engine/testcatalogue.h"
#include "enginefixture.h"
#include "hostile/floodingpeer.h"
#include "labnetwork.h"
#include "silentnetwork.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>
#include <sched.h>

// Test servers that misbehave on purpose: a UDP peer that answers every
// datagram with a flood of junk of every size, TCP peers that accept and then
// say nothing, an address that swallows every packet. Each test run through
// the engine must still end by its own time-outs, with a failure or with a
// result that counts none of the junk. The suite has a network namespace of
// its own, so the servers' fixed ports are free, and 127.0.0.9 drops all.
class TestHostilePeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endsWithinItsTimeouts_data();
    void endsWithinItsTimeouts();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

using ResultCheck = std::function<bool(const QJsonObject &)>;

enum class Peer { Flooding, Mute, None };

bool anything(const QJsonObject &)
{
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Peer)
Q_DECLARE_METATYPE(ResultCheck)

void TestHostilePeers::initTestCase()
{
    if (!LabNetwork::available())
        QSKIP("a network namespace of its own needs root");
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
    QVERIFY(enterSilentNetwork(QStringLiteral("127.0.0.9")));
}

void TestHostilePeers::endsWithinItsTimeouts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<Peer>("peer");
    QTest::addColumn<quint16>("port");
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<QString>("resultName");
    // Holds for the posted result; a failed test posts none.
    QTest::addColumn<ResultCheck>("check");

    QTest::newRow("UDP ping flooded: no junk counted as an answer")
        << TestType::UDPPing << "127.0.0.1 5061" << Peer::Flooding << quint16(5061) << 20000
        << ResultName::UDPPing << ResultCheck([](const QJsonObject &data) {
               return data.value("received_count").toInt() <=
                      data.value("transmitted_count").toInt();
           });
    QTest::newRow("NAT binding timeout flooded: nothing answered, result 0")
        << TestType::NatBindingTimeout << "127.0.0.1" << Peer::Flooding << quint16(9989) << 20000
        << ResultName::NatBindingTimeout << ResultCheck([](const QJsonObject &data) {
               return data.value("nat_binding_timeout").toInt() == 0;
           });
    QTest::newRow("NAT binding stress flooded: no binding confirmed")
        << TestType::NatBindingStress << "127.0.0.1" << Peer::Flooding << quint16(9989) << 30000
        << ResultName::NatBindingStress << ResultCheck([](const QJsonObject &data) {
               return data.value("nat_bindings_confirmed").toInt() == 0;
           });
    QTest::newRow("SIP ALG flooded")
        << TestType::SipAlg << "127.0.0.1" << Peer::Flooding << quint16(5060) << 20000
        << ResultName::SipAlg << ResultCheck(anything);
    QTest::newRow("reverse traceroute with a mute peer")
        << TestType::ReverseTraceroute << "127.0.0.1" << Peer::Mute << quint16(10012) << 25000
        << ResultName::ReverseTraceroute << ResultCheck(anything);
    QTest::newRow("TCP connect to a mute peer: connected")
        << TestType::TCP << "127.0.0.1 5971" << Peer::Mute << quint16(5971) << 30000
        << ResultName::TCP << ResultCheck([](const QJsonObject &data) {
               return data.value("status").toString() == QLatin1String("SUCCESS");
           });
    QTest::newRow("TCP connect to a silent address")
        << TestType::TCP << "127.0.0.9 80" << Peer::None << quint16(0) << 40000 << ResultName::TCP
        << ResultCheck([](const QJsonObject &data) {
               return data.value("status").toString() != QLatin1String("SUCCESS");
           });
}

void TestHostilePeers::endsWithinItsTimeouts()
{
    QFETCH(QString, type);
    QFETCH(QString, arguments);
    QFETCH(Peer, peer);
    QFETCH(quint16, port);
    QFETCH(int, boundMs);
    QFETCH(QString, resultName);
    QFETCH(ResultCheck, check);

    FloodingPeer flooder;
    QTcpServer mute;
    if (peer == Peer::Flooding)
        QVERIFY(flooder.listen(QHostAddress::LocalHost, port));
    if (peer == Peer::Mute) {
        QVERIFY(mute.listen(QHostAddress::LocalHost, port));
        // Accepted and kept, children of the server, never read or written.
        connect(&mute, &QTcpServer::newConnection, this, [&mute] {
            while (mute.nextPendingConnection()) {
            }
        });
    }

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    QSignalSpy status(fixture.engine.get(), &Zelk::sequenceStatusChanged);
    QElapsedTimer running;
    running.start();
    fixture.engine->enqueueNewTestRequest(type, arguments, QString(), QJsonObject(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(status.begin(), status.end(),
                                         [](const QList<QVariant> &arguments) {
                                             return arguments.at(2).toString() == "Done";
                                         }),
                             boundMs);
    if (peer == Peer::Flooding)
        QVERIFY(flooder.datagramsSent() > 0);
    // A successful run is posted as the engine handles its end; a failed one
    // is not posted at all.
    auto posted = [&] {
        const QList<CloudSimulator::Result> results = fixture.cloud.results();
        for (const CloudSimulator::Result &result : results)
            if (result.resultName == resultName)
                return result.document;
        return QJsonObject();
    };
    if (QTest::qWaitFor([&] { return !posted().isEmpty(); }, 3000))
        QVERIFY2(check(posted()), QJsonDocument(posted()).toJson().constData());
}

QTEST_GUILESS_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
