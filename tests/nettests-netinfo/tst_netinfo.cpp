#include "nettests/netinfo/netinfo.h"
#include "nettests/netinfo/netutils.h"

#include <QSignalSpy>
#include <QtTest>

// Network information on this machine's loopback: the hardware address
// normalisation and the shape of every result.
class TestNetInfo : public QObject
{
    Q_OBJECT

private slots:
    void normaliseMac_data();
    void normaliseMac();
    void loopbackIsNeverBehindAGateway();
    void activeAddressTowardsLoopback();
};

void TestNetInfo::normaliseMac_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("normalised");
    QTest::newRow("single digits are padded") << "0:1A:2b:C:4d:5E"
                                              << "00:1a:2b:0c:4d:5e";
    QTest::newRow("dashes become colons") << "00-1A-2B-3C-4D-5E"
                                          << "00:1a:2b:3c:4d:5e";
    QTest::newRow("already normal") << "02:42:ac:11:00:02"
                                    << "02:42:ac:11:00:02";
    QTest::newRow("no separators, pairs taken in turn") << "001A2B3C4D5E"
                                                        << "00:1a:2b:3c:4d:5e";
    QTest::newRow("empty text") << ""
                                << "";
    QTest::newRow("nothing hexadecimal") << "zz:zz"
                                         << "";
}

void TestNetInfo::normaliseMac()
{
    QFETCH(QString, text);
    QFETCH(QString, normalised);
    QCOMPARE(NetInfo::normaliseMac(text), normalised);
}

void TestNetInfo::loopbackIsNeverBehindAGateway()
{
    // The route to a local address is direct: the gateway fields stay
    // "error" whatever this machine's routes are, and the result keeps its
    // four string keys.
    NetInfo test(QUuid::createUuid(), QStringLiteral("127.0.0.1"));
    QSignalSpy finished(&test, &NetInfo::networkInformationTestFinished);
    QTest::ignoreMessage(QtWarningMsg,
                         "Error: GetBestRoute to a local or invalid address. Gateway information "
                         "is invalid.");
    test.run();
    QCOMPARE(finished.count(), 0); // the name is looked up from the event loop
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);
    const QJsonObject data = finished.constFirst().at(1).toJsonObject();
    QCOMPARE(data.keys(), (QStringList{"gateway_ip", "gateway_mac", "local_ip", "local_mac"}));
    for (const QString &key : data.keys())
        QVERIFY(data.value(key).isString());
    QCOMPARE(data.value("gateway_ip").toString(), QStringLiteral("error"));
    QCOMPARE(data.value("gateway_mac").toString(), QStringLiteral("error"));
}

void TestNetInfo::activeAddressTowardsLoopback()
{
    QCOMPARE(NetUtils::getActiveHostAddress(QHostAddress(QStringLiteral("127.0.0.1"))),
             QHostAddress(QStringLiteral("127.0.0.1")));
}

QTEST_GUILESS_MAIN(TestNetInfo)
#include "tst_netinfo.moc"
