#include "common/testcertificates.h"
#include "testhttpsserver.h"
#include "ui/prequallauncher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
const char systemCode[] = "3f2a9c1e-7b4d-4e8a-9c61-5d0b2e7f8a14";
const char partnerBase[] = "https://partner.test";

// Stands in for the web browser: QDesktopServices hands it every https URL.
class Browser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};
} // namespace

class TestPrequalLauncher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void launch_data();
    void launch();
    void untrustedServerFails();

private:
    void runLauncher(TestHttpsServer &server);

    QTemporaryDir pki;
    TestCertificates certificates{pki.filePath(QStringLiteral("certificates"))};
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<TestHttpsServer> server;
    Browser browser;
    int errorCount = 0;
};

void TestPrequalLauncher::initTestCase()
{
    // A test CA that the launcher trusts, a server certificate for 127.0.0.1
    // signed by it, and a self-signed one that nobody trusts.
    QVERIFY2(certificates.generate(), qPrintable(certificates.errorString()));

    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    trust.setCaCertificates(QSslCertificate::fromPath(certificates.caFile()));
    QSslConfiguration::setDefaultConfiguration(trust);

    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
}

void TestPrequalLauncher::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestPrequalLauncher::init()
{
    settings = std::make_unique<QSettings>(pki.filePath("settings.ini"), QSettings::IniFormat);
    settings->setValue("system_test_code", systemCode);
    server = std::make_unique<TestHttpsServer>(certificates.certificate(), certificates.key());
    QVERIFY(server->listen(QHostAddress::LocalHost));
    browser.opened.clear();
}

void TestPrequalLauncher::cleanup()
{
    server.reset();
    settings.reset();
}

void TestPrequalLauncher::runLauncher(TestHttpsServer &target)
{
    QUrl creationBase;
    creationBase.setScheme("https");
    creationBase.setHost("127.0.0.1");
    creationBase.setPort(target.serverPort());

    PrequalLauncher launcher(settings.get(), "en_US", nullptr, {creationBase, QUrl(partnerBase)});
    QSignalSpy errors(&launcher, &PrequalLauncher::error);
    QSignalSpy finished(&launcher, &PrequalLauncher::finished);
    launcher.launch();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    errorCount = errors.count();
}

void TestPrequalLauncher::launch_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("failure");

    const QString page =
        QString(partnerBase) + "/partners/vesk-view-test-connection/?locale=en_US#" + systemCode;
    QTest::newRow("string id opens the partner page")
        << 200 << QByteArray(R"({"id": "P-17"})") << page + "/P-17" << QString();
    QTest::newRow("other keys are ignored")
        << 200 << QByteArray(R"({"status": "created", "id": "abc"})") << page + "/abc" << QString();
    QTest::newRow("id with URL delimiters stays in the fragment")
        << 200 << QByteArray(R"({"id": "P/../x?y#z"})") << page + "/P%2F..%2Fx%3Fy%23z"
        << QString();
    QTest::newRow("numeric id") << 200 << QByteArray(R"({"id": 42})") << QString()
                                << "Invalid creation reply";
    QTest::newRow("no id") << 200 << QByteArray("{}") << QString() << "Invalid creation reply";
    QTest::newRow("body is not JSON")
        << 200 << QByteArray("<html>created</html>") << QString() << "JSON parsing error";
    QTest::newRow("JSON array") << 200 << QByteArray(R"(["P-17"])") << QString()
                                << "JSON parsing error";
    QTest::newRow("server demands authentication")
        << 401 << QByteArray("denied") << QString() << "Host requires authentication";
    QTest::newRow("not found") << 404 << QByteArray() << QString() << "server replied: Not Found";
}

void TestPrequalLauncher::launch()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, opened);
    QFETCH(QString, failure);

    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json"}};
    if (status == 401)
        headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"prequal\""));
    server->setReply(status, body, headers);
    if (!failure.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Cannot launch prequalification tests: .*" +
                                                QRegularExpression::escape(failure)));

    runLauncher(*server);
    QCOMPARE(errorCount, failure.isEmpty() ? 0 : 1);
    QCOMPARE(browser.opened.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(browser.opened.first().toString(QUrl::FullyEncoded), opened);

    // One creation request, and never any credentials.
    QCOMPARE(server->requests.size(), 1);
    const TestHttpsServer::Request &request = server->requests.first();
    QCOMPARE(request.method, "POST");
    QCOMPARE(request.target, QByteArray("/zezavive/prequal/v1/probes/") + systemCode + "/prequals");
    QCOMPARE(request.headers.value("content-type"), "application/json");
    QVERIFY(request.body.isEmpty());
    QVERIFY(!request.headers.contains("authorization"));
}

void TestPrequalLauncher::untrustedServerFails()
{
    TestHttpsServer rogue(certificates.untrustedCertificate(), certificates.untrustedKey());
    QVERIFY(rogue.listen(QHostAddress::LocalHost));
    rogue.setReply(200, R"({"id": "P-17"})");
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Cannot launch prequalification tests: SSL"));

    runLauncher(rogue);
    QCOMPARE(errorCount, 1);
    QVERIFY(browser.opened.isEmpty());
    QVERIFY(rogue.requests.isEmpty());
}

QTEST_MAIN(TestPrequalLauncher)
#include "tst_prequallauncher.moc"
