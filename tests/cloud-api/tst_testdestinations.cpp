#include "../engine/enginefixture.h"
#include "cloud/testdestinationsreply.h"
#include "startrecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

// The test destination list as the client API's "targets" hands it out: what
// replaces the list, when the next refresh is due, and the first cycle that
// the first list starts.
class TestTestDestinations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reply_data();
    void reply();
    void resultsNameTheirDestination();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

QByteArray itemsBody(const QJsonValue &items)
{
    return QJsonDocument(QJsonObject{{"items", items}}).toJson(QJsonDocument::Compact);
}

const QJsonArray firstList{QJsonObject{{"name", "A"}, {"ip", "127.0.0.1"}}};
const QVector<Zelk::TestDestination> firstDestinations{{"A", "127.0.0.1"}};

} // namespace

void TestTestDestinations::initTestCase()
{
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void TestTestDestinations::reply_data()
{
    QTest::addColumn<bool>("knownBefore");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVector<Zelk::TestDestination>>("destinations");
    QTest::addColumn<bool>("updated");
    QTest::addColumn<QStringList>("cycleStarts");
    QTest::addColumn<int>("nextRefreshMs");

    const QStringList firstCycle{TestType::DNS, TestType::NetInfo,
                                 TestType::Traceroute + " 127.0.0.1",
                                 TestType::UDPPing + " 127.0.0.1 5061"};

    QTest::newRow("first list fills in and starts periodic testing")
        << false << 200 << itemsBody(firstList) << firstDestinations << true << firstCycle
        << 3600000;
    QTest::newRow("a later list replaces the first without a cycle")
        << true << 200
        << itemsBody(QJsonArray{QJsonObject{{"name", "B"}, {"ip", "192.0.2.2"}},
                                QJsonObject{{"ip", "192.0.2.3"}}})
        << QVector<Zelk::TestDestination>{{"B", "192.0.2.2"}, {"", "192.0.2.3"}} << true
        << QStringList{} << 3600000;
    QJsonArray longList;
    QVector<Zelk::TestDestination> firstOfLongList;
    for (int i = 0; i < 40; ++i) {
        const QString ip = QStringLiteral("192.0.2.%1").arg(i + 1);
        longList.append(QJsonObject{{"name", "D"}, {"ip", ip}});
        if (i < TestDestinationsReply::maxDestinations)
            firstOfLongList.append({"D", ip});
    }
    QTest::newRow("a long list is cut to its first destinations")
        << true << 200 << itemsBody(longList) << firstOfLongList << true << QStringList{}
        << 3600000;
    QTest::newRow("an empty list empties it and retries in a minute")
        << true << 200 << itemsBody(QJsonArray{}) << QVector<Zelk::TestDestination>{} << true
        << QStringList{} << 60000;
    QTest::newRow("items that are not an array keep the list")
        << true << 200 << itemsBody(QJsonObject{{"name", "A"}}) << firstDestinations << false
        << QStringList{} << 3600000;
    QTest::newRow("a body that is not JSON keeps the list")
        << true << 200 << QByteArray("<html>maintenance</html>") << firstDestinations << false
        << QStringList{} << 3600000;
    QTest::newRow("an HTTP error without a list retries in a minute")
        << false << 500 << itemsBody(firstList) << QVector<Zelk::TestDestination>{} << false
        << QStringList{} << 60000;
}

void TestTestDestinations::reply()
{
    QFETCH(bool, knownBefore);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QVector<Zelk::TestDestination>, destinations);
    QFETCH(bool, updated);
    QFETCH(QStringList, cycleStarts);
    QFETCH(int, nextRefreshMs);

    EngineFixture fixture(*certificates);
    Zelk &engine = *fixture.engine;
    StartRecorder recorder(engine, StartRecorder::FailToStart);
    const QTimer *refresh = engine.testDestinationsTimer();
    QSignalSpy listUpdated(&engine, &Zelk::testDestinationsUpdated);
    // A reply is handled once the manager reports it finished: the engine's
    // handler runs in the same emission.
    int handled = 0;
    connect(engine.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished, this,
            [&handled](QNetworkReply *reply) {
                if (reply->url().path().endsWith(QLatin1String("/targets")))
                    ++handled;
            });

    if (knownBefore) {
        fixture.cloud.setTargets(firstList);
        engine.requestTestDestinationsUpdate();
        QTRY_COMPARE(handled, 1);
        QCOMPARE(engine.getTestDestinations(), firstDestinations);
        QTRY_COMPARE(recorder.starts.size(), 4);
        listUpdated.clear();
        recorder.starts.clear();
    }
    QCOMPARE(engine.periodicTestingTimer()->isActive(), knownBefore);

    fixture.cloud.setTargetsReply(status, body);
    engine.requestTestDestinationsUpdate();
    QTRY_COMPARE(handled, knownBefore ? 2 : 1);
    QCOMPARE(listUpdated.size(), int(updated));
    QVERIFY(refresh->isActive());
    QCOMPARE(refresh->interval(), nextRefreshMs);
    QCOMPARE(engine.getTestDestinations(), destinations);

    QTRY_COMPARE(recorder.sortedStarts(), cycleStarts);
    QCOMPARE(engine.periodicTestingTimer()->isActive(), knownBefore || !cycleStarts.isEmpty());
}

void TestTestDestinations::resultsNameTheirDestination()
{
    EngineFixture fixture(*certificates);
    Zelk &engine = *fixture.engine;
    engine.setTestDestinations({{"A", "192.0.2.1"}, {"A2", "192.0.2.1"}});

    struct Case
    {
        QJsonValue destination;
        QJsonValue name;
    } cases[] = {{"192.0.2.1", "A"},
                 {"192.0.2.9", QJsonValue::Undefined},
                 {"", QJsonValue::Undefined},
                 {QJsonValue::Undefined, QJsonValue::Undefined}};
    for (const Case &c : cases) {
        QJsonObject data;
        if (!c.destination.isUndefined())
            data.insert("destination", c.destination);
        engine.addDestinationName(data);
        QCOMPARE(data.value("destination_name"), c.name);
    }
}

QTEST_MAIN(TestTestDestinations)
#include "tst_testdestinations.moc"
