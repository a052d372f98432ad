// The operators' API: who may do what, what it records, and the forms it
// answers in.
#include "cloudserverfixture.h"

#include <QJsonArray>
#include <QTest>

using namespace Cloud;

namespace {
const QString probeA = QStringLiteral("6a000000-0000-4000-8000-000000000001");
const QString probeB = QStringLiteral("6a000000-0000-4000-8000-000000000002");
} // namespace

// Each test talks to a new server holding one tenant, two probes bound to it and one operator per
// role. The stores are used directly to set up what a probe would have reported, the HTTP
// interface is then asked with a role's token, and the status and JSON are compared. Rows of a
// data-driven test get their own server too, since init() runs before each row.
class TestCloudOperatorApi : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CloudServerFixture> cloud;
    qint64 tenant = 0;
    // Keyed by role name. The operators themselves are called op-admin, op-operator and
    // op-read-only, which is how the audit log shows them.
    QHash<QString, QByteArray> tokens;

private slots:
    void init()
    {
        cloud = std::make_unique<CloudServerFixture>();
        tenant = cloud->addTenant(QStringLiteral("Acme"), QStringLiteral("acme"),
                                  QStringLiteral("acme-password-0123456789"));
        for (const char *role : {"admin", "operator", "read-only"})
            tokens.insert(QLatin1String(role),
                          cloud->addOperator(QStringLiteral("op-%1").arg(role), role).toUtf8());
        // The last argument is a time in milliseconds since the epoch. 1000 lies in 1970, so both
        // probes count as long silent until a test touches them.
        cloud->stores().probes.bind(probeA, tenant, QStringLiteral("192.0.2.7"), 1000);
        cloud->stores().probes.bind(probeB, tenant, QStringLiteral("192.0.2.8"), 1000);
    }
    void cleanup() { cloud.reset(); }

    void eachRoleDoesWhatItMay_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray order = "{\"probe\": \"" + probeA.toUtf8() +
                                 "\", \"request\": \"TST_TCP\", \"arguments\": \"192.0.2.1 443\"}";
        const QByteArray tenantBody = "{\"name\": \"Brenn\", \"apiUser\": \"brenn\"}";
        // The first eleven rows use a role that has a token, where a refusal is 403. The last one
        // names a role without a token and expects 401, so the two kinds of refusal stay apart.
        struct Row
        {
            const char *role;
            const char *method;
            QString path;
            QByteArray body;
            int status;
        } rows[] = {
            {"read-only", "GET", "/api/v1/probes", {}, 200},
            {"read-only", "POST", "/api/v1/orders", order, 403},
            {"read-only", "PUT", "/api/v1/killswitches/" + probeA, {}, 403},
            {"operator", "POST", "/api/v1/orders", order, 201},
            {"operator", "PUT", "/api/v1/killswitches/" + probeA, {}, 200},
            {"operator", "PUT", "/api/v1/killswitches/killall", {}, 403},
            {"operator", "POST", "/api/v1/tenants", tenantBody, 403},
            {"operator", "GET", "/api/v1/audit", {}, 403},
            {"admin", "PUT", "/api/v1/killswitches/killall", {}, 200},
            {"admin", "POST", "/api/v1/tenants", tenantBody, 201},
            {"admin", "GET", "/api/v1/audit", {}, 200},
            {"nobody", "GET", "/api/v1/probes", {}, 401},
        };
        // The row's name is built from role, method and path, so a failure says which permission
        // is wrong.
        for (const Row &row : rows)
            QTest::addRow("%s %s %s", row.role, row.method, qPrintable(row.path))
                << QString::fromLatin1(row.role) << QByteArray(row.method) << row.path << row.body
                << row.status;
    }
    void eachRoleDoesWhatItMay()
    {
        QFETCH(QString, role);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // A role missing from the table, such as nobody, falls back to a made-up token that no
        // operator holds.
        const QByteArray token = tokens.value(role, QByteArrayLiteral("qc_not-a-token"));
        const auto reply = cloud->send(method, path, body, token);
        // On failure this prints the server's answer, which a plain comparison of the two numbers
        // would not show.
        QVERIFY2(reply.status == status, reply.body.constData());
    }

    void changesAreAuditedWithWhoAndWhat()
    {
        // One kill switch and one order for the whole tenant: with two probes bound to it, the
        // order becomes two, so three entries are expected from two requests.
        cloud->send("PUT", "/api/v1/killswitches/" + probeA, {}, tokens["operator"]);
        cloud->send("POST", "/api/v1/orders",
                    "{\"tenant\": " + QByteArray::number(tenant) +
                        ", \"request\": \"TST_UDPPING\", \"arguments\": \"192.0.2.1\"}",
                    tokens["operator"]);
        // Read with the admin's token, because an operator gets 403 for the audit log.
        const QJsonArray entries = cloud->send("GET", "/api/v1/audit", {}, tokens["admin"])
                                       .json()
                                       .value("items")
                                       .toArray();
        QStringList seen;
        for (const QJsonValue &entry : entries)
            seen << entry.toObject().value("actor").toString() + " " +
                        entry.toObject().value("action").toString();
        // Newest first; an order for a tenant is one order per probe.
        QCOMPARE(seen, (QStringList{"op-operator order.create", "op-operator order.create",
                                    "op-operator killswitch.engage"}));
    }

    // The fleet's filters and orders by last seen, with the bounds the
    // presence word has: A polled just now, B ten minutes ago, C long ago.
    void probesFilterByPresenceAndSortByLastSeen_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("codes"); // in order, by letter
        QTest::newRow("recent") << "presence=recent" << 200 << "A";
        QTest::newRow("late") << "presence=late" << 200 << "B";
        QTest::newRow("silent") << "presence=silent" << 200 << "C";
        // Ascending by time, so the smallest value comes first: C at 1000 ms, then B at ten
        // minutes ago, then A at now. The minus sign in the next row turns this round.
        QTest::newRow("longest silent first") << "sort=lastSeen" << 200 << "CBA";
        QTest::newRow("most recently seen first") << "sort=-lastSeen" << 200 << "ABC";
        QTest::newRow("filtered and sorted") << "presence=late&sort=-lastSeen" << 200 << "B";
        // An unknown word is refused instead of being ignored, which would return the unfiltered
        // fleet.
        QTest::newRow("unknown presence") << "presence=gone" << 400 << "";
        QTest::newRow("unknown order") << "sort=words" << 400 << "";
    }
    // Sets up three probes with known last-seen times, then turns the listed codes into letters,
    // so that both the choice and the order can be compared as one short string.
    void probesFilterByPresenceAndSortByLastSeen()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        QFETCH(QString, codes);
        const QString probeC = QStringLiteral("6a000000-0000-4000-8000-000000000003");
        // Taken once, so that the distance between A and B is exactly ten minutes.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        cloud->stores().probes.touch(probeA, QStringLiteral("192.0.2.7"), now);
        // 600 * 1000 ms is ten minutes, which is too old for recent and too young for silent.
        cloud->stores().probes.touch(probeB, QStringLiteral("192.0.2.8"), now - 600 * 1000);
        // C is not among the probes init() binds. Its time of 1000 ms puts it in 1970, the same as
        // A and B before they were touched.
        cloud->stores().probes.bind(probeC, tenant, QStringLiteral("192.0.2.9"), 1000);
        const QHash<QString, QChar> letters{{probeA, 'A'}, {probeB, 'B'}, {probeC, 'C'}};
        const auto reply = cloud->send("GET", "/api/v1/probes?" + query, {},
                                       tokens.value(QStringLiteral("read-only")));
        QCOMPARE(reply.status, status);
        QString seen;
        // A code outside the table becomes a question mark, so an unexpected probe fails the
        // comparison instead of going unnoticed.
        for (const QJsonValue &item : reply.json().value(QStringLiteral("items")).toArray())
            seen += letters.value(item.toObject().value(QStringLiteral("code")).toString(), '?');
        // A refused query carries no items, so seen stays empty and matches the empty codes of the
        // 400 rows.
        QCOMPARE(seen, codes);
        // The total counts what the filter left, not the fleet: presence=recent must give 1
        // although three probes are bound.
        if (status == 200)
            QCOMPARE(reply.json().value(QStringLiteral("total")).toInt(), codes.size());
    }

    void refusesOrdersAProbeCouldNotRun_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("a type outside the catalogue")
            << QByteArray("{\"request\": \"TST_SMTP\", \"arguments\": \"192.0.2.1\"}");
        QTest::newRow("a TCP test without a port")
            << QByteArray("{\"request\": \"TST_TCP\", \"arguments\": \"192.0.2.1\"}");
        QTest::newRow("26 calls in a UDP stream")
            << QByteArray("{\"request\": \"TST_UDPSTREAM\", \"arguments\": \"192.0.2.1 26\"}");
        // The escape character is written as a JSON escape. A raw control byte would make the body
        // invalid JSON, and the row would no longer test the check on the host.
        QTest::newRow("a host with a control character")
            << QByteArray("{\"request\": \"TST_UDPPING\", \"arguments\": \"192.0.2.1\\u001b[2J\"}");
        QTest::newRow("a period of 5 s")
            << QByteArray("{\"request\": \"TST_UDPPING\", \"arguments\": \"192.0.2.1\", "
                          "\"requestType\": \"SCHEDULED\", \"period\": 5}");
        // The two dates are a day apart in the wrong order, and each is valid by itself.
        QTest::newRow("an end before the start")
            << QByteArray("{\"request\": \"TST_NETINFO\", \"arguments\": \"\", \"dateStart\": "
                          "\"2026-12-02T00:00:00Z\", \"dateEnd\": \"2026-12-01T00:00:00Z\"}");
        // The value alone has 1100 characters, which is more than the 1024 bytes of 1 KiB before
        // the key and braces are counted.
        QTest::newRow("parameters over 1 KiB")
            << QByteArray("{\"request\": \"TST_DNS\", \"parameters\": {\"a\": \"") +
                   QByteArray(1100, 'n') + QByteArray("\"}}");
    }
    // Adds the probe to the row's body, so that the fault named by the row is the reason for the
    // refusal. Rows must be valid JSON: a malformed one would parse to an empty object and be
    // refused for lacking everything else.
    void refusesOrdersAProbeCouldNotRun()
    {
        QFETCH(QByteArray, body);
        QJsonObject order = QJsonDocument::fromJson(body).object();
        order.insert(QStringLiteral("probe"), probeA);
        const auto reply = cloud->send("POST", "/api/v1/orders", QJsonDocument(order).toJson(),
                                       tokens["operator"]);
        QCOMPARE(reply.status, 400);
        // A refused order must not be left open, or the probe would receive it at its next poll.
        QVERIFY(cloud->stores().orders.openFor(probeA, 10).isEmpty());
    }

    void destinationsAreAShortListOfAddresses()
    {
        const QString path = QStringLiteral("/api/v1/tenants/%1/destinations").arg(tenant);
        QJsonArray items;
        for (int i = 0; i < 33; ++i)
            items.append(QJsonObject{{"name", QStringLiteral("d%1").arg(i)},
                                     {"ip", QStringLiteral("192.0.2.%1").arg(i + 1)}});
        // Sends the whole list in one request, as the interface takes it.
        auto put = [&](const QJsonArray &list) {
            return cloud->send("PUT", path, QJsonDocument(QJsonObject{{"items", list}}).toJson(),
                               tokens["admin"]);
        };
        QCOMPARE(put(items).status, 400);
        QCOMPARE(put({QJsonObject{{"name", "x"}, {"ip", "not an address"}}}).status, 400);
        // An IPv6 address is as good as an IPv4 one. The answer holds this one entry, so nothing
        // of the refused lists was kept.
        const auto stored = put({QJsonObject{{"name", "Oslo"}, {"ip", "2001:db8::1"}}});
        QCOMPARE(stored.status, 200);
        QCOMPARE(stored.json().value("items").toArray().size(), 1);
    }

    void resultsComeAsJsonOrAsCsvSafeForSpreadsheets()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The test code starts with an equals sign, which a spreadsheet would take for a formula,
        // and the note contains quotes, so both kinds of escaping are needed in one row.
        cloud->stores().results.store(StoredResult{
            0, probeA, QStringLiteral("udpping"), now - 1000, QStringLiteral("=cmd|' /C calc'!A0"),
            "{\"rtt_avg\": 3.5, \"note\": \"say \\\"hi\\\"\"}"});
        const QString path = "/api/v1/results?probe=" + probeA + "&type=udpping";
        const auto json = cloud->send("GET", path, {}, tokens["read-only"]);
        // The document comes back as a nested object, not as a string holding JSON, so its numbers
        // can be read directly.
        QCOMPARE(json.json()
                     .value("items")
                     .toArray()
                     .first()
                     .toObject()
                     .value("document")
                     .toObject()
                     .value("rtt_avg")
                     .toDouble(),
                 3.5);
        const auto csv = cloud->send("GET", path + "&format=csv", {}, tokens["read-only"]);
        QVERIFY(csv.header("content-type").startsWith("text/csv"));
        // Splitting at the line feed leaves the carriage return on each line, which is why the
        // expected header ends in one: the rows end in CRLF.
        const QList<QByteArray> lines = csv.body.split('\n');
        QCOMPARE(lines[0], QByteArray("received,probe,type,test_code,document\r"));
        // The cell is quoted and gets an apostrophe in front of the equals sign, so a spreadsheet
        // shows it as text.
        QVERIFY2(lines[1].contains(",\"'=cmd|' /C calc'!A0\","), lines[1].constData());
        // The document cell is compact JSON with sorted keys: note now precedes rtt_avg, so a
        // comma follows it, and the space after the colon is gone. Each quote is doubled for CSV,
        // while the backslashes of the JSON stay, so \"hi\" becomes \""hi\"".
        QVERIFY2(lines[1].contains("\"\"note\"\":\"\"say \\\"\"hi\\\"\"\"\","),
                 lines[1].constData());
        // A type outside the catalogue is an error, not an empty list, so a misspelt type is
        // noticed.
        QCOMPARE(
            cloud->send("GET", "/api/v1/results?type=smtp&probe=" + probeA, {}, tokens["read-only"])
                .status,
            400);
    }

    // Stores a NAT binding timeout of 11 as if the probe had posted it, and expects the report to
    // judge it red and to name the measured figure in its sentence.
    void readinessUsesTheProbesVerdicts()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        cloud->stores().results.store(StoredResult{
            0, probeA, QStringLiteral("natbindingtimeout"), now - 1000, QStringLiteral("t"),
            "{\"destination\": \"192.0.2.1\", \"nat_binding_timeout\": 11}"});
        const QJsonObject report =
            cloud->send("GET", "/api/v1/probes/" + probeA + "/readiness", {}, tokens["read-only"])
                .json();
        // Stays empty if no verdict has keepalive in its id. Its level is then an empty string and
        // the comparison with red fails, so a missing verdict cannot pass.
        QJsonObject keepalive;
        for (const QJsonValue &verdict : report.value("verdicts").toArray())
            if (verdict.toObject().value("id").toString().contains("keepalive"))
                keepalive = verdict.toObject();
        QCOMPARE(keepalive.value("level").toString(), QStringLiteral("red"));
        QVERIFY(keepalive.value("sentence").toString().contains("11 s"));
    }

    // The fleet's verdict is the one the server's refresher keeps, not one
    // worked out per listing: a new post shows after the next round.
    void theFleetSortsAndFiltersByTheKeptVerdict_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<int>("status");
        QTest::newRow("red") << "verdict=red" << QStringList{probeA} << 200;
        // B never posted a result, so there is nothing to judge it by.
        QTest::newRow("unknown") << "verdict=unknown" << QStringList{probeB} << 200;
        QTest::newRow("green") << "verdict=green" << QStringList{} << 200;
        // Red ranks as worse than unknown, so A comes before B, and the minus sign reverses the
        // two.
        QTest::newRow("worst first") << "sort=verdict" << QStringList{probeA, probeB} << 200;
        QTest::newRow("best first") << "sort=-verdict" << QStringList{probeB, probeA} << 200;
        QTest::newRow("no such verdict") << "verdict=purple" << QStringList{} << 400;
    }
    void theFleetSortsAndFiltersByTheKeptVerdict()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, codes);
        QFETCH(int, status);
        // Gives the status together with the codes in the order listed. A refused query yields an
        // empty list.
        auto list = [&]() {
            const auto reply =
                cloud->send("GET", "/api/v1/probes?" + query, {}, tokens["read-only"]);
            QStringList found;
            for (const QJsonValue &item : reply.json().value("items").toArray())
                found << item.toObject().value("code").toString();
            return std::make_pair(reply.status, found);
        };
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The same result as in the readiness test, which makes A red. B gets none and stays
        // unknown.
        QVERIFY(cloud->stores().results.store(StoredResult{
            0, probeA, QStringLiteral("natbindingtimeout"), now - 1000, QStringLiteral("t"),
            "{\"destination\": \"192.0.2.1\", \"nat_binding_timeout\": 11}"}));
        // The result is stored but no round has run yet, so asking for red must still find nobody.
        // Other queries are not judged at this point.
        QVERIFY(list().second.isEmpty() || query != QLatin1String("verdict=red"));
        // Both probes are first worked out (never before); then only the one
        // that posted lately (the rounds overlap a little).
        QCOMPARE(cloud->cloud().refreshVerdicts(), 2);
        // The return value is the number of probes worked out. The second round takes A again
        // because its result is a second old, and leaves B alone.
        QCOMPARE(cloud->cloud().refreshVerdicts(), 1);
        const auto [answered, found] = list();
        QCOMPARE(answered, status);
        if (status == 200)
            QCOMPARE(found, codes);
    }
};

QTEST_GUILESS_MAIN(TestCloudOperatorApi)
#include "tst_cloudoperatorapi.moc"
