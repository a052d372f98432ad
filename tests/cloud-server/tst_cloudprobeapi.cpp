// What the probe talks to, as the probe speaks it: Basic authentication on
// request, the poll's items read by the probe's own CommandRequest, the
// acknowledgements, results, hash map, kill-switch files, update
// description and pre-qualification, and the tenant a system code belongs to.
#include "cloudserverfixture.h"
#include "cloudtestdatabase.h"

#include "engine/commandrequest.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QTest>

using namespace Cloud;

namespace {
const QString code = QStringLiteral("5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5");
const QString passwordA = QStringLiteral("tenant-a-password-0123456789");
const QString passwordB = QStringLiteral("tenant-b-password-0123456789");

// A result as the probe posts it. The padding lengthens the document to test the size limit. The
// indented form matters: a server that parsed and rewrote the document would be unlikely to give
// back the same bytes, so the comparison with the stored document would show it.
QByteArray resultDocument(const QString &systemCode, int padding = 0)
{
    QJsonObject document{
        {QStringLiteral("system_test_code"), systemCode},
        {QStringLiteral("test_code"), QStringLiteral("11111111-2222-4333-8444-555555555555")},
        {QStringLiteral("client_version"), QStringLiteral("2.0.3")},
        {QStringLiteral("test_note"), QStringLiteral("Head office")},
        {QStringLiteral("destination"), QStringLiteral("192.0.2.1")},
        {QStringLiteral("rtt_avg"), 12.5}};
    // Without padding the key is left out altogether, so the plain document holds just the fields
    // a probe sends.
    if (padding > 0)
        document.insert(QStringLiteral("padding"), QString(padding, QLatin1Char('x')));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
} // namespace

// Plays the probe against a new server with two tenants, signed in as the first one. Requests
// without a token use those credentials, while those with the admin token act as an operator, so a
// test can place an order on one side and watch it arrive on the other. Several tests replace the
// server to change its options, and must then add tenants and sign in again.
class TestCloudProbeApi : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CloudServerFixture> cloud;
    qint64 tenantA = 0;
    qint64 tenantB = 0;
    // Passed as the last argument of send() to reach the operators' interface. Each new server
    // needs a new one.
    QByteArray adminToken;

    // Depends on nothing but the constant above, so the data functions can call it although they
    // run before init().
    QString poll() { return QStringLiteral("/zezavive/v2/probes/%1/requests").arg(code); }

    // Places an order for the one probe used here and returns its id, or an empty string if it was
    // refused. The probe must be known to the server first, which its first poll or a direct
    // bind() sees to.
    QString placeOrder(const QJsonObject &order)
    {
        QJsonObject body = order;
        body.insert(QStringLiteral("probe"), code);
        const auto reply = cloud->send("POST", QStringLiteral("/api/v1/orders"),
                                       QJsonDocument(body).toJson(), adminToken);
        // The helper returns a value, so it cannot use the comparing macros, which return without
        // one. The server's answer is printed, and the test fails on the empty id later.
        if (reply.status != 201)
            qWarning() << reply.body;
        // The answer is a list because an order for a tenant makes one per probe. Naming a probe
        // gives one entry.
        return reply.json()
            .value(QStringLiteral("items"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

private slots:
    void init()
    {
        CloudServerOptions options;
        // Set here so that the throttling test can count on it.
        options.loginFailuresAllowed = 5;
        cloud = std::make_unique<CloudServerFixture>(options);
        tenantA = cloud->addTenant(QStringLiteral("Acme"), QStringLiteral("acme"), passwordA);
        tenantB = cloud->addTenant(QStringLiteral("Brenn"), QStringLiteral("brenn"), passwordB);
        adminToken = cloud->addOperator(QStringLiteral("root"), QStringLiteral("admin")).toUtf8();
        cloud->signInAs(QStringLiteral("acme"), passwordA);
    }
    void cleanup() { cloud.reset(); }

    void asksForCredentialsAndChecksThem_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::newRow("the tenant's credentials") << "acme" << passwordA << 200;
        // This is the other tenant's valid password, so the check has to match the user with the
        // password, not merely find the password somewhere.
        QTest::newRow("a wrong password") << "acme" << passwordB << 401;
        QTest::newRow("an unknown user") << "nobody" << passwordA << 401;
        QTest::newRow("no credentials at all") << ""
                                               << "" << 401;
    }
    void asksForCredentialsAndChecksThem()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, status);
        // Replaces the sign-in that init() made.
        cloud->signInAs(user, password);
        const auto reply = cloud->send("GET", QStringLiteral("/zezavive/v2/health"));
        QCOMPARE(reply.status, status);
        // The client reports this error once it has no further credentials to try, so the answer
        // arrived as a proper authentication failure.
        if (status == 401)
            QCOMPARE(reply.error, QNetworkReply::AuthenticationRequiredError);
    }

    void theChallengeIsBasic()
    {
        cloud->signInAs(QString(), QString());
        const auto reply = cloud->send("GET", QStringLiteral("/zezavive/v2/health"));
        // The client sends a password after it was asked in a scheme it knows, so this header is
        // what makes signing in work at all.
        QVERIFY(reply.header("www-authenticate").startsWith("Basic realm="));
    }

    void failedLoginsFromOneAddressAreThrottled()
    {
        cloud->signInAs(QStringLiteral("acme"), QStringLiteral("guess-guess-guess"));
        // Five failures are allowed, and each of these five wrong guesses is still answered with
        // 401.
        for (int i = 0; i < 5; ++i) {
            cloud->signInAs(QStringLiteral("acme"), QStringLiteral("guess-%1-guess-guess").arg(i));
            QCOMPARE(cloud->send("GET", QStringLiteral("/zezavive/v2/health")).status, 401);
        }
        // Now the password is right, yet the answer is 429: once the failures are used up, knowing
        // the password does not help until the throttle lets go.
        cloud->signInAs(QStringLiteral("acme"), passwordA);
        QCOMPARE(cloud->send("GET", QStringLiteral("/zezavive/v2/health")).status, 429);
    }

    // Covers the ways in which a request names a system code: in the path for the first two rows,
    // in the body for the other two. Each must be refused to a tenant the code does not belong to.
    void aSystemCodeBelongsToTheTenantItFirstCameWith_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("poll") << QByteArray("GET") << poll() << QByteArray();
        // No order has this id. The expected answer is still 403 and not 404, so the owner is
        // checked before the order is looked up.
        QTest::newRow("acknowledge")
            << QByteArray("PUT") << poll() + QStringLiteral("/some-id/execution-state")
            << QByteArray(R"({"executionState": "ACKNOWLEDGED"})");
        QTest::newRow("post a result")
            << QByteArray("POST") << QStringLiteral("/zezavive/udpping/") << resultDocument(code);
        QTest::newRow("publish the mapping")
            << QByteArray("POST") << QStringLiteral("/zezavive/syscodehashmap/")
            << QJsonDocument(QJsonObject{{"system_test_code", code},
                                         {"system_test_code_hash", "5F0C-1D2E"},
                                         {"system_test_code_hash_word_list", "a b c d"}})
                   .toJson();
    }
    void aSystemCodeBelongsToTheTenantItFirstCameWith()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // This first poll, made as acme, is what ties the code to tenant A.
        QCOMPARE(cloud->send("GET", poll()).status, 200);
        cloud->signInAs(QStringLiteral("brenn"), passwordB);
        const auto refused = cloud->send(method, path, body);
        QCOMPARE(refused.status, 403);
        // The refused request must not move the probe to the other tenant, nor leave a result
        // under its code.
        QCOMPARE(cloud->stores().probes.find(code)->tenantId, tenantA);
        QVERIFY(cloud->stores().results.latestOfEachType(code).isEmpty());
    }

    void pollItemsAreOrdersAsTheProbeReadsThem()
    {
        // The first poll makes the probe known, so that orders can name it.
        QCOMPARE(cloud->send("GET", poll()).json().value("items").toArray().size(), 0);
        // Three shapes of order: arguments as text, parameters as an object, and a repeating one
        // with a period.
        placeOrder({{"request", "TST_TCP"}, {"arguments", "192.0.2.1 443"}, {"note", "desk"}});
        placeOrder(
            {{"request", "TST_DNS"}, {"parameters", QJsonObject{{"a_record", "example.org"}}}});
        placeOrder({{"request", "TST_UDPPING"},
                    {"arguments", "192.0.2.1"},
                    {"requestType", "SCHEDULED"},
                    {"period", 120}});
        const QJsonArray items = cloud->send("GET", poll()).json().value("items").toArray();
        QCOMPARE(items.size(), 3);
        QStringList requests;
        for (const QJsonValue &item : items) {
            // Parsed by the probe's own class, so a change of format on either side fails here and
            // not in the field.
            const CommandRequest request = CommandRequest::fromJson(item.toObject());
            QVERIFY2(request.isValid(), QJsonDocument(item.toObject()).toJson().constData());
            QCOMPARE(request.getExecutionState(), QStringLiteral("REQUESTED"));
            // None of the orders gave a start, and the server fills in one that has already
            // passed, so the probe can begin at once.
            QVERIFY(request.getDateStart() < QDateTime::currentDateTimeUtc());
            // The server also assigned a test code, as the orders carried none.
            QVERIFY(!request.getTestCode().isNull());
            requests << request.description();
        }
        // The items come in the order they were placed. The DNS order has parameters and no
        // arguments, so its description is the bare type.
        QCOMPARE(requests,
                 (QStringList{"TST_TCP 192.0.2.1 443", "TST_DNS", "TST_UDPPING 192.0.2.1"}));
        const CommandRequest tcp = CommandRequest::fromJson(items[0].toObject());
        QCOMPARE(tcp.getTestNote(), QStringLiteral("desk"));
        const CommandRequest dns = CommandRequest::fromJson(items[1].toObject());
        QCOMPARE(dns.getParameters().value("a_record").toString(), QStringLiteral("example.org"));
        QCOMPARE(CommandRequest::fromJson(items[2].toObject()).getPeriod(), 120);
    }

    // Follows a one-off and a repeating order through their states. The one-off leaves the polls
    // when it is acknowledged, whereas the repeating one stays until it is cancelled and the probe
    // has confirmed that.
    void acknowledgementsMoveAnOrderOn()
    {
        QCOMPARE(cloud->send("GET", poll()).status, 200);
        const QString once = placeOrder({{"request", "TST_TCP"}, {"arguments", "192.0.2.1 80"}});
        const QString repeating = placeOrder({{"request", "TST_UDPPING"},
                                              {"arguments", "192.0.2.1"},
                                              {"requestType", "SCHEDULED"},
                                              {"period", 60}});
        // Reports a state as the probe does and returns the HTTP status of the answer.
        auto acknowledge = [&](const QString &id, const char *state) {
            return cloud
                ->send("PUT", poll() + "/" + id + "/execution-state",
                       QJsonDocument(QJsonObject{{"executionState", state}}).toJson())
                .status;
        };
        QCOMPARE(acknowledge(once, "ACKNOWLEDGED"), 200);
        QCOMPARE(acknowledge(repeating, "PENDING"), 200);
        // REQUESTED is the state the server gives a new order, and a probe may not set it back.
        QCOMPARE(acknowledge(repeating, "REQUESTED"), 400);
        QCOMPARE(acknowledge(QStringLiteral("no-such-order"), "ERROR"), 404);
        QJsonArray items = cloud->send("GET", poll()).json().value("items").toArray();
        // Two orders were placed and the acknowledged one-off is gone, so the repeating one is
        // left.
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].toObject().value("executionState").toString(), QStringLiteral("PENDING"));

        // Cancelled: the probe hears of it at its next poll, and once it has
        // acknowledged the stop the order is gone from its polls.
        QCOMPARE(
            cloud->send("POST", "/api/v1/orders/" + repeating + "/cancel", {}, adminToken).status,
            200);
        // A cancelled order is still delivered, since the probe would otherwise go on repeating
        // it.
        items = cloud->send("GET", poll()).json().value("items").toArray();
        QCOMPARE(items[0].toObject().value("executionState").toString(),
                 QStringLiteral("CANCELLED"));
        QCOMPARE(acknowledge(repeating, "ACKNOWLEDGED"), 200);
        QCOMPARE(cloud->send("GET", poll()).json().value("items").toArray().size(), 0);

        // The history keeps each accepted change with its time. The refused REQUESTED is not in
        // it, so the only one listed is the first.
        QStringList states;
        for (const Cloud::ExecutionState &state : cloud->stores().orders.states(repeating)) {
            states << state.state;
            QVERIFY(state.atMs > 0);
        }
        QCOMPARE(states, (QStringList{"REQUESTED", "PENDING", "CANCELLED", "ACKNOWLEDGED"}));
    }

    void resultsAreCheckedThenStoredAsPosted_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("a UDP ping result") << "udpping" << resultDocument(code) << 201;
        QTest::newRow("the stress test's name with its G")
            << "natbindingstress" << resultDocument(code) << 201;
        // The name lacks the g of binding. Names are part of the path, so an unknown one is 404
        // and not 400.
        QTest::newRow("a name outside the catalogue")
            << "natbindinstress" << resultDocument(code) << 404;
        QTest::newRow("not JSON") << "udpping" << QByteArray("{\"system_test_code\":") << 400;
        QTest::newRow("no system code") << "udpping" << QByteArray(R"({"rtt_avg": 1})") << 400;
        // Well formed as a UUID, but it identifies no probe, so it is refused like a missing code.
        QTest::newRow("the null UUID")
            << "udpping" << resultDocument(QStringLiteral("00000000-0000-0000-0000-000000000000"))
            << 400;
        // 255 * 1024 is 261120 characters of padding. The other fields add a few hundred bytes,
        // which stays below the limit of 262144.
        QTest::newRow("just under 256 KiB")
            << "traceroute" << resultDocument(code, 255 * 1024) << 201;
        // 257 * 1024 is 263168, over the limit by the padding alone.
        QTest::newRow("over 256 KiB") << "traceroute" << resultDocument(code, 257 * 1024) << 413;
    }
    void resultsAreCheckedThenStoredAsPosted()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const auto reply = cloud->send("POST", "/zezavive/" + name + "/", body);
        QCOMPARE(reply.status, status);
        const auto stored = cloud->stores().results.latestOfEachType(code);
        // An accepted post leaves one result, a refused one leaves none.
        QCOMPARE(stored.size(), status == 201 ? 1 : 0);
        if (status == 201) {
            // The body is kept byte for byte, including its indentation.
            QCOMPARE(stored.first().document, body);
            QCOMPARE(stored.first().resultName, name);
            // The probe never polled in this test: posting was enough to make it known, and its
            // version and note come from the document's client_version and test_note.
            const auto probe = cloud->stores().probes.find(code);
            QCOMPARE(probe->version, QStringLiteral("2.0.3"));
            QCOMPARE(probe->testNote, QStringLiteral("Head office"));
        }
    }

    void theMappingMakesAProbeFindableByItsWords()
    {
        // The word list mixes case, repeats a word and has an accented letter, and v_site is empty
        // on purpose.
        const QJsonObject mapping{{"client_version", "2.0.3"},
                                  {"os", "Debian GNU/Linux 12"},
                                  {"system_test_code", code},
                                  {"system_test_code_hash", "0000-00FF"},
                                  {"system_test_code_hash_word_list",
                                   QStringLiteral("aardvark adroitness aardvark Yucatán")},
                                  {"timestamp", "2026-12-16T00:00:00Z"},
                                  {"v_site", ""}};
        QCOMPARE(cloud->send("POST", "/zezavive/syscodehashmap/", QJsonDocument(mapping).toJson())
                     .status,
                 201);
        // The query holds the same words in another order and another case, with the accented
        // letter as percent-encoded UTF-8. The probe must be found all the same.
        const auto found = cloud->send(
            "GET",
            QStringLiteral("/api/v1/probes?q=yucat%C3%A1n%20Aardvark%20adroitness%20aardvark"), {},
            adminToken);
        const QJsonArray items = found.json().value("items").toArray();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].toObject().value("hash").toString(), QStringLiteral("0000-00FF"));
        // An empty tag is kept as a key, so its presence is checked and not its value.
        QVERIFY(items[0].toObject().value("tags").toObject().contains("v_site"));
    }

    // The probe asks for a file and reads its mere existence: 200 means stop, 404 means carry on.
    // The test engages the probe's own switch and the one for all, and checks that neither answers
    // for the other.
    void killSwitchFilesExistOnlyWhileEngaged()
    {
        auto status = [&](const QString &file) {
            return cloud->send("GET", "/zlkkillswitch/" + file).status;
        };
        QCOMPARE(status("killall"), 404);
        QCOMPARE(status(code), 404);
        QCOMPARE(cloud->send("PUT", "/api/v1/killswitches/" + code, {}, adminToken).status, 200);
        QCOMPARE(status(code), 200);
        // Stopping one probe must not stop the fleet.
        QCOMPARE(status("killall"), 404);
        // A name that is no system code is answered like a switch that is not engaged.
        QCOMPARE(status("not-a-code"), 404);
        QCOMPARE(cloud->send("PUT", "/api/v1/killswitches/killall", {}, adminToken).status, 200);
        QCOMPARE(status("killall"), 200);
        // The two switches are released one by one, since releasing the one for all leaves the
        // probe's own engaged.
        QCOMPARE(cloud->send("DELETE", "/api/v1/killswitches/killall", {}, adminToken).status, 200);
        QCOMPARE(cloud->send("DELETE", "/api/v1/killswitches/" + code, {}, adminToken).status, 200);
        QCOMPARE(status("killall"), 404);
        QCOMPARE(status(code), 404);
    }

    void aPollWithNothingToDoReadsNoOrders()
    {
        CloudServerOptions options;
        // An hour is longer than the test, so no periodic reread can reveal the outside order and
        // spoil the check.
        options.pendingOrdersRefresh = std::chrono::hours(1);
        cloud = std::make_unique<CloudServerFixture>(options);
        cloud->addTenant(QStringLiteral("Acme"), QStringLiteral("acme"), passwordA);
        adminToken = cloud->addOperator(QStringLiteral("root"), QStringLiteral("admin")).toUtf8();
        cloud->signInAs(QStringLiteral("acme"), passwordA);
        // Makes the probe known, so that an order can be placed for it, and shows that it starts
        // with none.
        QCOMPARE(cloud->send("GET", poll()).json().value("items").toArray().size(), 0);
        // An order written past this server (as by a second writer on the
        // file) stays unseen until the set is reread: the poll asked nothing.
        Database outside(DatabaseLocation::inDataDirectory(cloud->folderPath()));
        QString error;
        QVERIFY2(outside.open(&error), qPrintable(error));
        // A second set of stores on a connection of its own. What it writes does not pass through
        // the server's memory.
        Stores elsewhere(outside);
        // A real order is placed and read back to serve as the pattern for the outside one, so its
        // remaining fields are valid.
        Order order =
            cloud->stores()
                .orders
                .find(placeOrder(
                    {{"request", "TST_DNS"}, {"arguments", ""}, {"parameters", QJsonObject{}}}))
                .value_or(Order{});
        QVERIFY(!order.id.isEmpty());
        QCOMPARE(cloud->send("GET", poll()).json().value("items").toArray().size(), 1);
        const QString id = order.id;
        // Acknowledged so that it leaves the polls, which must be empty before the outside order
        // is written.
        QCOMPARE(cloud
                     ->send("PUT", poll() + "/" + id + "/execution-state",
                            R"({"executionState": "ACKNOWLEDGED"})")
                     .status,
                 200);
        QCOMPARE(cloud->send("GET", poll()).json().value("items").toArray().size(), 0);
        // A new id and test code make the copy an order of its own beside the first.
        order.id = QStringLiteral("aa0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5");
        order.testCode = QStringLiteral("bb0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5");
        order.open = true;
        order.state = QStringLiteral("REQUESTED");
        QVERIFY(elsewhere.orders.create(order));
        QCOMPARE(cloud->send("GET", poll()).json().value("items").toArray().size(), 0);
        // Its own writes it knows at once.
        placeOrder({{"request", "TST_NETINFO"}, {"arguments", ""}});
        // Placing an order makes the server read the probe's orders again, so this poll returns
        // the new one and the outside one, two in all.
        QCOMPARE(cloud->send("GET", poll()).json().value("items").toArray().size(), 2);
    }

    void aKnownProbesPollCostsNoStatementAndItsLastSeenComesInBatches()
    {
        CloudServerOptions options;
        // All three intervals are set to an hour, so that no timer runs a statement of its own
        // while the test counts them.
        options.pendingOrdersRefresh = std::chrono::hours(1);
        options.killSwitchRefresh = std::chrono::hours(1);
        options.lastSeenEvery = std::chrono::hours(1);
        cloud = std::make_unique<CloudServerFixture>(options);
        cloud->addTenant(QStringLiteral("Acme"), QStringLiteral("acme"), passwordA);
        cloud->signInAs(QStringLiteral("acme"), passwordA);
        // The first poll does reach the database: it binds the probe and records when it was seen,
        // as the next check shows.
        QCOMPARE(cloud->send("GET", poll()).status, 200);
        QVERIFY(cloud->stores().probes.find(code)->lastSeenMs > 0);
        QSqlQuery query;
        // Sets the time back to 0 directly in the table, so that any later write of it can be told
        // apart from the first.
        QVERIFY(cloud->cloud().database().exec(
            query, QStringLiteral("UPDATE probes SET last_seen_ms = 0 WHERE code = ?"), {code}));
        // Read after the update, which goes through the same database object. From here to the
        // comparison, nothing but the three polls may happen.
        const quint64 before = cloud->cloud().database().statements();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(cloud->send("GET", poll()).status, 200);
        // Not one statement for three polls: the login, the owner, the orders and the last-seen
        // time were all handled in memory.
        QCOMPARE(cloud->cloud().database().statements(), before);
        // Writes the times collected from the polls in one go, without waiting for the hour to
        // pass.
        QVERIFY(cloud->cloud().flushLastSeen());
        QVERIFY(cloud->stores().probes.find(code)->lastSeenMs > 0);
        // What the last polls before a stop recorded is written as it stops.
        QVERIFY(cloud->cloud().database().exec(
            query, QStringLiteral("UPDATE probes SET last_seen_ms = 0 WHERE code = ?"), {code}));
        QCOMPARE(cloud->send("GET", poll()).status, 200);
        // The poll just before this is still only in memory, and stopping has to write it out.
        cloud->cloud().stop();
        QVERIFY(cloud->stores().probes.find(code)->lastSeenMs > 0);
    }

    void twoInstancesOnOneDatabaseShareOrdersAndKillSwitches()
    {
        QOVA_REQUIRE_POSTGRES(QStringLiteral("postgresql"));
        QTemporaryDir folder;
        const DatabaseLocation location =
            CloudTestDatabase::location(QStringLiteral("postgresql"), folder);
        {
            // The scope closes this connection again before the two servers open theirs on the
            // emptied database.
            Database empty(location);
            CloudTestDatabase::wipe(empty);
        }
        // Neither instance rereads by itself within the test: what B learns
        // of A's writes comes with the notifications.
        CloudServerOptions options;
        options.database = location;
        options.pendingOrdersRefresh = std::chrono::hours(1);
        options.killSwitchRefresh = std::chrono::hours(1);
        cloud = std::make_unique<CloudServerFixture>(options);
        // A local, so it is destroyed at the end of the test, before cleanup() ends the first
        // server.
        CloudServerFixture other(options);
        cloud->addTenant(QStringLiteral("Acme"), QStringLiteral("acme"), passwordA);
        adminToken = cloud->addOperator(QStringLiteral("root"), QStringLiteral("admin")).toUtf8();
        cloud->signInAs(QStringLiteral("acme"), passwordA);
        // The tenant was added through the first server alone. The second one can check the
        // password because the accounts are in the shared database.
        other.signInAs(QStringLiteral("acme"), passwordA);
        auto pollThroughB = [&]() {
            return other.send("GET", poll()).json().value("items").toArray().size();
        };
        // Lets B learn of the probe and find no orders while there are none. Without this, its
        // first poll could read the order from the database and pass without any notification.
        QCOMPARE(pollThroughB(), 0);
        // The same for the kill switch: B has answered 404 before A engages it.
        QCOMPARE(other.send("GET", "/zlkkillswitch/" + code).status, 404);
        placeOrder({{"request", "TST_NETINFO"}, {"arguments", ""}});
        // The notification arrives some time after the order is placed, so the poll is repeated
        // for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(pollThroughB(), 1, 10000);
        QCOMPARE(cloud->send("PUT", "/api/v1/killswitches/" + code, {}, adminToken).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(other.send("GET", "/zlkkillswitch/" + code).status, 200, 10000);
        // Releasing the switch must reach B as well, or its probes would remain stopped.
        QCOMPARE(cloud->send("DELETE", "/api/v1/killswitches/" + code, {}, adminToken).status, 200);
        QTRY_COMPARE_WITH_TIMEOUT(other.send("GET", "/zlkkillswitch/" + code).status, 404, 10000);
    }

    void aPrequalificationNeedsAKnownProbeAndNoCredentials()
    {
        // Empty credentials replace the tenant's, so that the answers below depend on the probe
        // alone.
        cloud->signInAs(QString(), QString());
        const QString path = "/zezavive/prequal/v1/probes/" + code + "/prequals";
        QCOMPARE(cloud->send("POST", path).status, 404);
        // Bound directly in the store, since polling would need the credentials this test does
        // without.
        cloud->stores().probes.bind(code, tenantA, QStringLiteral("192.0.2.7"), 1000);
        const auto created = cloud->send("POST", path);
        QCOMPARE(created.status, 201);
        QVERIFY(created.json().value("id").isString());
        // One and not two: the attempt made before the probe was known left nothing behind.
        QCOMPARE(cloud->stores().prequals.countFor(code), 1);
    }

    void theUpdateDescriptionIsTheConfiguredFile()
    {
        // The default options name no file, so there is no update to describe.
        QCOMPARE(cloud->send("GET", "/zezavive/v2/auto-update.xml?currentVersion=2.0.3").status,
                 404);
        QTemporaryDir folder;
        QFile description(folder.filePath("auto-update.xml"));
        QVERIFY(description.open(QIODevice::WriteOnly));
        description.write("<update version=\"2.0.4\"/>");
        // Closing writes the text out before the server reads the file.
        description.close();
        CloudServerOptions options;
        options.updateDescriptionFile = description.fileName();
        // This server has no tenants and nobody signs in to it, so the description is served
        // without credentials and to a system code it has never met.
        cloud = std::make_unique<CloudServerFixture>(options);
        const auto reply = cloud->send(
            "GET", "/zezavive/v2/auto-update.xml?currentVersion=2.0.3&systemCode=" + code);
        QCOMPARE(reply.status, 200);
        // The file is passed on unchanged.
        QCOMPARE(reply.body, QByteArray("<update version=\"2.0.4\"/>"));
    }

    void theTargetsAreTheTenantsOwn()
    {
        // Both tenants get a target, so that a list which ignored the tenant would have two
        // entries. Signed in as acme, the probe must see Frankfurt and not Oslo.
        cloud->stores().destinations.replace(tenantA, {{"Frankfurt", "192.0.2.10"}});
        cloud->stores().destinations.replace(tenantB, {{"Oslo", "192.0.2.20"}});
        const QJsonArray items =
            cloud->send("GET", "/zezavive/v2/targets").json().value("items").toArray();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].toObject(), (QJsonObject{{"name", "Frankfurt"}, {"ip", "192.0.2.10"}}));
    }
};

QTEST_GUILESS_MAIN(TestCloudProbeApi)
#include "tst_cloudprobeapi.moc"
