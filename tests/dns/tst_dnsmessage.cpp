/*
 * Builds DNS queries and answers in memory and checks what parseResponse() makes of them. Two
 * well-formed answers, one with addresses and one with services, serve as the base: they are
 * parsed whole, then with single bytes changed or the end cut off. Parsing is given the id, name
 * and type of the query, and a message that does not match them must come back as not valid.
 */
#include "nettests/dns/dnsmessage.h"

#include <QtTest>

using namespace DnsMessage;

// DNS messages of the lookups sent to one given server: answers are read
// only when they answer our query, and no length in them is trusted.
class TestDnsMessage : public QObject
{
    Q_OBJECT

private slots:
    void answersRoundTrip();
    void unencodableNamesGiveNoQuery_data();
    void unencodableNamesGiveNoQuery();
    void foreignOrBrokenAnswersAreRefused_data();
    void foreignOrBrokenAnswersAreRefused();
    void truncatedAnswersAreRefused();
    void errorCodeBecomesStatusText();
};

namespace {
const QString name = QStringLiteral("sip.lab.test");
const uint16_t id = 0x4242;

// The 0 is the response code; the last test passes 3 in its place.
QByteArray addressAnswer()
{
    return response(
        id, name, A, 0,
        {QHostAddress(QStringLiteral("198.18.7.1")), QHostAddress(QStringLiteral("198.18.7.2"))},
        {});
}

QByteArray serviceAnswer()
{
    // The fields are target, port, weight and priority. The second service has the lower priority
    // number, so finding it second later shows that parsing keeps the record order.
    return response(id, name, SRV, 0, {},
                    {{QStringLiteral("one.lab.test"), 5060, 10, 20},
                     {QStringLiteral("two.lab.test"), 5062, 0, 5}});
}
} // namespace

void TestDnsMessage::answersRoundTrip()
{
    const QByteArray request = query(id, name, A);
    // The header takes 12 bytes. The name takes 14: a length byte before each label (4 + 4 + 5)
    // and a closing zero. Type and class take 4.
    QCOMPARE(request.size(), 12 + 14 + 4);
    QCOMPARE(uint8_t(request[2]), uint8_t(0x01)); // recursion desired

    const Answer addresses = parseResponse(addressAnswer(), id, name, A);
    QVERIFY(addresses.valid);
    QVERIFY(addresses.error.isEmpty());
    QCOMPARE(addresses.addresses,
             (QList<QHostAddress>{QHostAddress(QStringLiteral("198.18.7.1")),
                                  QHostAddress(QStringLiteral("198.18.7.2"))}));

    // The answer's name case and trailing dot do not matter.
    const Answer services =
        parseResponse(serviceAnswer(), id, QStringLiteral("SIP.lab.test."), SRV);
    QVERIFY(services.valid);
    QCOMPARE(services.services.size(), 2);
    QCOMPARE(services.services.at(0).target, QStringLiteral("one.lab.test"));
    QCOMPARE(services.services.at(0).port, uint16_t(5060));
    QCOMPARE(services.services.at(0).weight, uint16_t(10));
    QCOMPARE(services.services.at(0).priority, uint16_t(20));
    QCOMPARE(services.services.at(1).target, QStringLiteral("two.lab.test"));
}

void TestDnsMessage::unencodableNamesGiveNoQuery_data()
{
    QTest::addColumn<QString>("badName");
    QTest::newRow("empty") << QString();
    QTest::newRow("empty label") << QStringLiteral("a..test");
    // A label holds at most 63 bytes, because the top two bits of its length byte are reserved.
    QTest::newRow("label of 64 bytes") << QString(64, QLatin1Char('a')) + QStringLiteral(".test");
    // Each label is short enough, but 60 of them at 5 bytes each pass the 255 byte limit for a
    // whole name.
    QTest::newRow("name of 300 bytes")
        << QStringList(QVector<QString>(60, "abcd").toList()).join('.');
}

void TestDnsMessage::unencodableNamesGiveNoQuery()
{
    QFETCH(QString, badName);
    // An empty array is the only sign of failure, so callers must check for it before sending.
    QVERIFY(query(id, badName, A).isEmpty());
}

void TestDnsMessage::foreignOrBrokenAnswersAreRefused_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("type");

    QTest::newRow("another query's id")
        << response(id + 1, name, A, 0, {QHostAddress(QStringLiteral("198.18.7.1"))}, {}) << int(A);
    QTest::newRow("another name") << response(id, QStringLiteral("other.lab.test"), A, 0,
                                              {QHostAddress(QStringLiteral("198.18.7.1"))}, {})
                                  << int(A);
    QTest::newRow("another type") << addressAnswer() << int(SRV);
    QByteArray notResponse = addressAnswer();
    // The top bit of the third byte marks a response.
    notResponse[2] = char(uint8_t(notResponse[2]) & 0x7f);
    QTest::newRow("a query, not a response") << notResponse << int(A);
    QByteArray shortAddress = addressAnswer();
    // The first record starts at byte 30. Its name is a 2 byte pointer, followed by type, class
    // and TTL (8 bytes), so the low byte of the length is at offset 11.
    shortAddress[12 + 14 + 4 + 11] = char(3); // first record's data length
    QTest::newRow("address record of 3 bytes") << shortAddress << int(A);
    // A name that points at itself would loop for ever.
    QByteArray loop = addressAnswer();
    loop[12 + 14 + 4] = char(0xc0);
    // The pointer sits at byte 30 and its target is 30 as well.
    loop[12 + 14 + 4 + 1] = char(12 + 14 + 4);
    QTest::newRow("compression pointer loop") << loop << int(A);
}

void TestDnsMessage::foreignOrBrokenAnswersAreRefused()
{
    QFETCH(QByteArray, message);
    QFETCH(int, type);
    QVERIFY(!parseResponse(message, id, name, RecordType(type)).valid);
}

void TestDnsMessage::truncatedAnswersAreRefused()
{
    for (const QByteArray &answer : {addressAnswer(), serviceAnswer()}) {
        const RecordType type = answer == addressAnswer() ? A : SRV;
        // The whole answer must pass first, or the refusals below would prove nothing.
        QVERIFY(parseResponse(answer, id, name, type).valid);
        // Some cuts fall exactly between two records; these must fail too, since the header still
        // announces both.
        for (int size = 0; size < answer.size(); ++size)
            QVERIFY2(
                !parseResponse(answer.left(size), id, name, type).valid,
                qPrintable(QStringLiteral("accepted %1 of %2 bytes").arg(size).arg(answer.size())));
    }
}

void TestDnsMessage::errorCodeBecomesStatusText()
{
    const Answer answer = parseResponse(response(id, name, A, 3, {}, {}), id, name, A);
    // Valid means only that the message answers our query, so a caller must look at the error as
    // well.
    QVERIFY(answer.valid);
    QCOMPARE(answer.error, QStringLiteral("Non existent domain"));
    QVERIFY(answer.addresses.isEmpty());
}

QTEST_GUILESS_MAIN(TestDnsMessage)
#include "tst_dnsmessage.moc"
