// The dashboard's sign-in over real TLS: the cookie's attributes, the CSRF
// token every change made with a session needs, expiry and sign-out, and the
// dashboard's own port with its pages and their security policy.
#include "cloudserverfixture.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QTest>

using namespace Cloud;

namespace {
// Drives a running cloud server with HTTPS requests and checks how its dashboard sessions begin,
// what they permit and how they end. QtTest runs init() before each test function and each data
// row, so a test starts from a new server with three operators and one bound probe, and cleanup()
// tears it down. Most tests call signIn() first and then send back the cookie, with or without the
// CSRF token, as a browser would. Some also reach past HTTP into the server's stores, to plant a
// state or to see what a request left behind.
const QString probeA = QStringLiteral("6b000000-0000-4000-8000-000000000001");
using Headers = QList<QPair<QByteArray, QByteArray>>;
} // namespace

// The slots that end in _data fill the table for the slot of the same name, which QtTest then runs
// once per row.
class TestCloudDashboard : public QObject
{
    Q_OBJECT

private:
    // Replaced by init() for every run; a test that needs other options assigns its own fixture
    // over it.
    std::unique_ptr<CloudServerFixture> cloud;
    // Keyed by role name, not by operator name: "admin" gives the token of op-admin. It belongs to
    // the server made in init(), so a test that builds its own server cannot use it.
    QHash<QString, QByteArray> tokens;

    // What a sign-in hands to a browser: the cookie it returns by itself, and the token a page has
    // to add in a header.
    struct Session
    {
        QByteArray cookie; // name=value, as a browser sends it back
        QByteArray csrf;
        QByteArray setCookie;
    };

    // Works only for the three roles init() added, since it builds the name as "op-" plus the role
    // and looks the token up by role. QVERIFY cannot be used here because it returns without a
    // value, so a failed sign-in stops the whole run through qFatal.
    Session signIn(const QString &role)
    {
        const auto reply =
            cloud->send("POST", cloud->dashboardUrl(QStringLiteral("/session")),
                        QJsonDocument(QJsonObject{{QStringLiteral("name"), "op-" + role},
                                                  {QStringLiteral("token"),
                                                   QString::fromUtf8(tokens.value(role))}})
                            .toJson());
        if (reply.status != 201)
            qFatal("sign-in as %s answered %d", qPrintable(role), reply.status);
        Session session;
        session.setCookie = reply.header("set-cookie");
        // A browser returns only the pair before the first semicolon: "__Host-qova-session=abc;
        // Secure; Path=/" is cut to "__Host-qova-session=abc".
        session.cookie = session.setCookie.left(session.setCookie.indexOf(';'));
        session.csrf = reply.json().value(QStringLiteral("csrf")).toString().toUtf8();
        return session;
    }

    // A complete order for the bound probe, so that a refusal comes from the session's rights and
    // not from a malformed body.
    static QByteArray orderBody()
    {
        return "{\"probe\": \"" + probeA.toUtf8() +
               "\", \"request\": \"TST_UDPPING\", \"arguments\": \"192.0.2.1 5061\"}";
    }

private slots:
    // The tenant comes before the probe because bind() takes its id. The operators' tokens are
    // kept as they are handed out, since the tests have to present them in full.
    void init()
    {
        CloudServerOptions options;
        options.dashboardPort = 0;
        cloud = std::make_unique<CloudServerFixture>(options);
        const qint64 tenant = cloud->addTenant(QStringLiteral("Acme"), QStringLiteral("acme"),
                                               QStringLiteral("acme-password-0123456789"));
        // The same three keys are inserted each time, so tokens left from the previous run's
        // server are overwritten and need no clearing.
        for (const char *role : {"admin", "operator", "read-only"})
            tokens.insert(QLatin1String(role),
                          cloud->addOperator(QStringLiteral("op-%1").arg(role), role).toUtf8());
        cloud->stores().probes.bind(probeA, tenant, QStringLiteral("192.0.2.7"), 1000);
    }
    // Runs after every data row too, so an account disabled in one row is enabled again in the
    // next.
    void cleanup() { cloud.reset(); }

    void signInGivesAStrictCookieAndKeepsOnlyItsHash()
    {
        const Session session = signIn(QStringLiteral("operator"));
        // Browsers accept a cookie with the __Host- prefix only if it is Secure, has Path=/ and
        // names no Domain, so the name and the attributes below have to change together.
        QVERIFY2(session.setCookie.startsWith("__Host-qova-session="), session.setCookie);
        const QList<QByteArray> attributes = session.setCookie.split(';');
        QStringList seen;
        // The first piece is the name=value pair and is skipped; trimming removes the space that
        // follows each semicolon.
        for (const QByteArray &attribute : attributes.mid(1))
            seen << QString::fromLatin1(attribute.trimmed());
        for (const char *wanted : {"Secure", "HttpOnly", "SameSite=Strict", "Path=/"})
            QVERIFY2(seen.contains(QLatin1String(wanted)), qPrintable(seen.join(" ")));
        // Eight hours: 8 * 3600 = 28800 seconds.
        QVERIFY(seen.contains(QStringLiteral("Max-Age=28800")));
        // 32 bytes in base64 without padding: 256 bits at 6 per character is 42.67, rounded up to
        // 43.
        QCOMPARE(session.csrf.size(), 43); // 256 bits

        // Cuts at the first equals sign, so one inside the id itself would be kept.
        const QByteArray id = session.cookie.mid(session.cookie.indexOf('=') + 1);
        // Reads the table directly, because no answer over HTTP could show what is stored. This
        // server has seen one sign-in, so the first row is the session made above.
        QSqlQuery query(cloud->cloud().database().connection());
        QVERIFY(query.exec(QStringLiteral("SELECT id_hash FROM operator_sessions")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), Secrets::tokenHash(id));
        QVERIFY(!query.value(0).toString().contains(QString::fromLatin1(id)));

        // The cookie alone has to be enough to get the role and the same CSRF token back, so a
        // reloaded page can go on making changes without a new sign-in.
        const auto me = cloud->send("GET", cloud->dashboardUrl(QStringLiteral("/session")), {}, {},
                                    Headers{{"Cookie", session.cookie}});
        QCOMPARE(me.status, 200);
        QCOMPARE(me.json().value(QStringLiteral("role")).toString(), QStringLiteral("operator"));
        QCOMPARE(me.json().value(QStringLiteral("csrf")).toString().toUtf8(), session.csrf);
    }

    void signInRefusesWrongNamesAndTokens_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("token"); // a role whose token is given, or a literal
        QTest::addColumn<bool>("disable");
        // "qc_nothing" is no role name, so the test sends it as it stands.
        QTest::newRow("wrong token") << "op-admin"
                                     << "qc_nothing" << false;
        // "operator" is a role name and becomes that operator's valid token, sent under the name
        // op-admin. It shows that name and token must belong together.
        QTest::newRow("another's token") << "op-admin"
                                         << "operator" << false;
        QTest::newRow("no token") << "op-admin"
                                  << "" << false;
        // Name and token are both right here, which leaves the disabled account as the only ground
        // for refusal.
        QTest::newRow("disabled account") << "op-admin"
                                          << "admin" << true;
    }
    void signInRefusesWrongNamesAndTokens()
    {
        QFETCH(QString, name);
        QFETCH(QString, token);
        QFETCH(bool, disable);
        if (disable)
            QVERIFY(cloud->stores().operators.setDisabled(name, true));
        // The empty string is not a key in tokens either, so the "no token" row sends an empty
        // token.
        const QString given =
            tokens.contains(token) ? QString::fromUtf8(tokens.value(token)) : token;
        const auto reply = cloud->send("POST", cloud->dashboardUrl(QStringLiteral("/session")),
                                       QJsonDocument(QJsonObject{{QStringLiteral("name"), name},
                                                                 {QStringLiteral("token"), given}})
                                           .toJson());
        QCOMPARE(reply.status, 401);
        // A refused sign-in must not leave the browser holding a session cookie.
        QVERIFY(reply.header("set-cookie").isEmpty());
    }

    // Builds a second server because the limit has to be known: with three failures allowed, the
    // third wrong token still gets 401 and the fourth try gets 429.
    void failedSignInsCountAsFailedLogins()
    {
        CloudServerOptions options;
        options.dashboardPort = 0;
        options.loginFailuresAllowed = 3;
        cloud = std::make_unique<CloudServerFixture>(options);
        // The new server has no operators yet, and the token init() stored for op-admin belongs to
        // the server just replaced.
        const QString token = cloud->addOperator(QStringLiteral("op-admin"), "admin");
        const auto signIn = [&](const QString &given) {
            return cloud
                ->send("POST", cloud->dashboardUrl(QStringLiteral("/session")),
                       QJsonDocument(QJsonObject{{QStringLiteral("name"), "op-admin"},
                                                 {QStringLiteral("token"), given}})
                           .toJson())
                .status;
        };
        for (int i = 0; i < 3; ++i)
            QCOMPARE(signIn(QStringLiteral("qc_guess%1").arg(i)), 401);
        // Now even the right token waits out the window.
        QCOMPARE(signIn(token), 429);
    }

    // Each request as a browser signed in with that role sends it, with the
    // session's CSRF token, a wrong one or none.
    void sessionRequestsFollowTheRoleAndTheCsrfToken_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("csrf"); // "right", "wrong" or "none"
        QTest::addColumn<int>("status");
        const QString order = QStringLiteral("/api/v1/orders");
        const QString killSwitch = "/api/v1/killswitches/" + probeA;
        // Reading changes nothing, so the cookie is enough without the CSRF token.
        QTest::newRow("read without token") << "read-only" << QByteArray("GET") << "/api/v1/probes"
                                            << "none" << 200;
        QTest::newRow("order without token")
            << "operator" << QByteArray("POST") << order << "none" << 403;
        QTest::newRow("order with a wrong token")
            << "operator" << QByteArray("POST") << order << "wrong" << 403;
        QTest::newRow("order with the token")
            << "operator" << QByteArray("POST") << order << "right" << 201;
        QTest::newRow("kill switch without token")
            << "operator" << QByteArray("PUT") << killSwitch << "none" << 403;
        QTest::newRow("kill switch with the token")
            << "operator" << QByteArray("PUT") << killSwitch << "right" << 200;
        // In this row and the next two the CSRF token is right, so the 403 has to come from the
        // role.
        QTest::newRow("read-only orders")
            << "read-only" << QByteArray("POST") << order << "right" << 403;
        QTest::newRow("read-only silences")
            << "read-only" << QByteArray("PUT") << killSwitch << "right" << 403;
        // An operator may silence one probe, as the row with status 200 shows, but not all of them
        // at once.
        QTest::newRow("operator silences all")
            << "operator" << QByteArray("PUT") << "/api/v1/killswitches/killall"
            << "right" << 403;
    }
    void sessionRequestsFollowTheRoleAndTheCsrfToken()
    {
        QFETCH(QString, role);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, csrf);
        QFETCH(int, status);
        const Session session = signIn(role);
        Headers headers{{"Cookie", session.cookie}};
        // The wrong token has the length of the right one, so it cannot be refused for its length
        // alone. With "none" no header is added.
        if (csrf == QLatin1String("right"))
            headers.append({"X-CSRF-Token", session.csrf});
        else if (csrf == QLatin1String("wrong"))
            headers.append({"X-CSRF-Token", QByteArray(session.csrf.size(), 'A')});
        // The kill switch requests carry the order body as well; the row that expects 200 shows it
        // does not get in their way.
        const QByteArray body = method == "GET" ? QByteArray() : orderBody();
        const auto reply = cloud->send(method, path, body, {}, headers);
        QCOMPARE(reply.status, status);
        // Tells the two kinds of 403 apart: a missing or wrong token must be named in the answer,
        // while a refusal by role is not held to that wording.
        if (status == 403 && csrf != QLatin1String("right"))
            QVERIFY(reply.body.contains("CSRF"));
        // Nothing was ordered or silenced on a refused request.
        if (status != 201)
            QVERIFY(cloud->stores().orders.list(OrderFilter{}).isEmpty());
    }

    void aSessionEndsAtSignOutExpiryOrDisabling()
    {
        // Sign-out needs the token too, or a page of another site could sign
        // the operator out.
        Session session = signIn(QStringLiteral("admin"));
        const Headers cookie{{"Cookie", session.cookie}};
        QCOMPARE(
            cloud->send("DELETE", cloud->dashboardUrl(QStringLiteral("/session")), {}, {}, cookie)
                .status,
            403);
        // The refused sign-out must have left the session working.
        QCOMPARE(cloud->send("GET", QStringLiteral("/api/v1/probes"), {}, {}, cookie).status, 200);
        const auto out =
            cloud->send("DELETE", cloud->dashboardUrl(QStringLiteral("/session")), {}, {},
                        Headers{{"Cookie", session.cookie}, {"X-CSRF-Token", session.csrf}});
        QCOMPARE(out.status, 200);
        // A Max-Age of zero makes the browser drop the cookie.
        QVERIFY(out.header("set-cookie").contains("Max-Age=0"));
        // The old cookie is sent again on purpose: the session has to be gone on the server, not
        // just in the browser.
        QCOMPARE(cloud->send("GET", QStringLiteral("/api/v1/probes"), {}, {}, cookie).status, 401);

        // An expired session is refused, and costs the address no login try.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const auto admin = cloud->stores().operators.byTokenHash(
            Secrets::tokenHash(tokens.value(QStringLiteral("admin"))));
        QVERIFY(admin);
        // Planted in the store because a real session would take hours to expire. It is saved
        // under the hash of "old-session", so a cookie with that value finds it, and its last time
        // lies one millisecond before now.
        QVERIFY(cloud->stores().sessions.create(Secrets::tokenHash("old-session"), admin->id,
                                                QStringLiteral("c"), now - 7200000, now - 1));
        for (int i = 0; i < 25; ++i)
            QCOMPARE(cloud
                         ->send("GET", QStringLiteral("/api/v1/probes"), {}, {},
                                Headers{{"Cookie", "__Host-qova-session=old-session"}})
                         .status,
                     401);
        // Signs in with the admin's token instead of a cookie, from the same address as the 25
        // refusals. Had those counted as failed logins, this request could be held back.
        QCOMPARE(cloud
                     ->send("GET", QStringLiteral("/api/v1/probes"), {},
                            tokens.value(QStringLiteral("admin")))
                     .status,
                 200);

        // A disabled account's sessions end at once.
        session = signIn(QStringLiteral("operator"));
        // The session was opened while the account was still enabled, so the check has to happen
        // on each request and not only at sign-in.
        QVERIFY(cloud->stores().operators.setDisabled(QStringLiteral("op-operator"), true));
        QCOMPARE(cloud
                     ->send("GET", QStringLiteral("/api/v1/probes"), {}, {},
                            Headers{{"Cookie", session.cookie}})
                     .status,
                 401);
    }

    void theDashboardPortServesPagesUnderAStrictPolicy_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("page") << QByteArray("GET") << "/" << 200 << QByteArray("text/html");
        QTest::newRow("script") << QByteArray("GET") << "/assets/app.js" << 200
                                << QByteArray("text/javascript");
        QTest::newRow("style") << QByteArray("GET") << "/assets/style.css" << 200
                               << QByteArray("text/css");
        QTest::newRow("unknown asset")
            << QByteArray("GET") << "/assets/none.js" << 404 << QByteArray("application/json");
        QTest::newRow("resource outside the assets") << QByteArray("GET") << "/assets/dashboard.qrc"
                                                     << 404 << QByteArray("application/json");
        // Decoded, the path reads /assets/../app.js, which must not be resolved to a file.
        QTest::newRow("escaped climb") << QByteArray("GET") << "/assets/%2e%2e%2fapp.js" << 404
                                       << QByteArray("application/json");
        QTest::newRow("post to a page")
            << QByteArray("POST") << "/" << 405 << QByteArray("application/json");
        QTest::newRow("the API beside it, signed out")
            << QByteArray("GET") << "/api/v1/probes" << 401 << QByteArray("application/json");
    }
    // The security headers are expected in every row, so the 404, 405 and 401 answers have to
    // carry them as well as the pages.
    void theDashboardPortServesPagesUnderAStrictPolicy()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        const auto reply = cloud->send(method, cloud->dashboardUrl(path));
        QCOMPARE(reply.status, status);
        // Compares only the start, which leaves room for a charset after the type.
        QVERIFY2(reply.header("content-type").startsWith(type), reply.header("content-type"));
        const QByteArray policy = reply.header("content-security-policy");
        QVERIFY2(policy.startsWith("default-src 'self'; script-src 'self';"), policy);
        QVERIFY(!policy.contains("unsafe-inline") && !policy.contains("unsafe-eval"));
        QCOMPARE(reply.header("x-frame-options"), QByteArray("DENY"));
        QCOMPARE(reply.header("x-content-type-options"), QByteArray("nosniff"));
        if (path == QLatin1String("/")) {
            // No inline script or style for the policy to have to allow.
            QVERIFY(!reply.body.contains("<script>"));
            // Without the closing bracket this also catches a style tag with attributes. The
            // script check above looks for the bare tag only, so a script loaded through src
            // passes.
            QVERIFY(!reply.body.contains("<style"));
            // Meant for handlers such as onclick, but it matches a space followed by "on"
            // anywhere, so ordinary page text with a word like "one" or "only" fails it too.
            QVERIFY(!reply.body.contains(" on"));
            // No absolute address may appear in the page, not even as a plain link.
            QVERIFY(!reply.body.contains("http://") && !reply.body.contains("https://"));
        }
    }

    void aSessionReadsChartsDrawnOnTheServer()
    {
        const Session session = signIn(QStringLiteral("read-only"));
        QByteArray document =
            R"({"system_test_code": "6b000000-0000-4000-8000-000000000001", "loss_ratio": 0.02,
                "rtt_avg": 31.5, "rtt_max": 40.0})";
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Dated one minute ago, so the result falls inside the one day the charts below ask for.
        QVERIFY(cloud->stores().results.store(
            StoredResult{0, probeA, QStringLiteral("udpping"), now - 60000, QString(), document}));
        const auto chart =
            cloud->send("GET", cloud->dashboardUrl("/api/v1/probes/" + probeA + "/charts/1?days=1"),
                        {}, {}, Headers{{"Cookie", session.cookie}});
        QCOMPARE(chart.status, 200);
        QVERIFY(chart.header("content-type").startsWith("image/svg+xml"));
        QVERIFY(chart.body.startsWith("<svg"));
        QVERIFY(chart.body.contains("UDP ping round trip"));
        QVERIFY(!chart.body.contains("<script"));
        // A German page's charts speak German.
        const auto german = cloud->send(
            "GET", cloud->dashboardUrl("/api/v1/probes/" + probeA + "/charts/1?days=1&lang=de"), {},
            {}, Headers{{"Cookie", session.cookie}});
        QCOMPARE(german.status, 200);
        QVERIFY(german.body.contains("UDP-Ping-Umlaufzeit (ms)"));
        QVERIFY(german.body.contains(">Mittel<"));
        // The English title must be replaced, not shown beside the German one.
        QVERIFY(!german.body.contains("round trip"));
        // Same probe and session as above with only the chart number changed, so the 404 is about
        // the number.
        QCOMPARE(cloud
                     ->send("GET",
                            cloud->dashboardUrl("/api/v1/probes/" + probeA + "/charts/5?days=1"),
                            {}, {}, Headers{{"Cookie", session.cookie}})
                     .status,
                 404);
    }
};

// The class is declared in a .cpp file, so the moc file for its Q_OBJECT has to be included here
// at the end.
QTEST_MAIN(TestCloudDashboard)
#include "tst_clouddashboard.moc"
