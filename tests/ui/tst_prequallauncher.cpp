#include "cloud/cloudsimulator.h"
#include "common/testcertificates.h"
#include "ui/prequallauncher.h"

#include <QDesktopServices>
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
    void reasonPhraseIsEscaped();

private:
    void runLauncher(const CloudSimulator &target);

    QTemporaryDir pki;
    TestCertificates certificates{pki.filePath(QStringLiteral("certificates"))};
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<CloudSimulator> cloud;
    Browser browser;
    int errorCount = 0;
};

void TestPrequalLauncher::initTestCase()
{
    // Without an "extra_ca_file" the launcher's manager starts from the
    // default configuration, so the test CA goes there.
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
    cloud = std::make_unique<CloudSimulator>(certificates);
    QVERIFY(cloud->listen());
    browser.opened.clear();
}

void TestPrequalLauncher::cleanup()
{
    cloud.reset();
    settings.reset();
}

void TestPrequalLauncher::runLauncher(const CloudSimulator &target)
{
    PrequalLauncher launcher(settings.get(), "en_US", nullptr,
                             {target.prequalBase(), QUrl(partnerBase)});
    QSignalSpy errors(&launcher, &PrequalLauncher::error);
    QSignalSpy finished(&launcher, &PrequalLauncher::finished);
    launcher.launch();
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished.count(), 1);
    errorCount = errors.count();
}

void TestPrequalLauncher::launch_data()
{
    // status 0: the endpoint's own answer, a fresh id; -1: it demands
    // authentication; else the scripted status and body.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("failure");

    const QString page =
        QString(partnerBase) + "/partners/vesk-view-test-connection/?locale=en_US#" + systemCode;
    QTest::newRow("fresh id opens its partner page") << 0 << QByteArray() << page << QString();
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
        << -1 << QByteArray() << QString() << "Host requires authentication";
    QTest::newRow("not found") << 404 << QByteArray() << QString() << "server replied: Not Found";
}

void TestPrequalLauncher::launch()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, opened);
    QFETCH(QString, failure);

    if (status < 0)
        cloud->prequal().demandAuthentication();
    else if (status > 0)
        cloud->prequal().setReply(status, body);
    if (!failure.isEmpty())
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Cannot launch prequalification tests: .*" +
                                                QRegularExpression::escape(failure)));

    runLauncher(*cloud);
    QCOMPARE(errorCount, failure.isEmpty() ? 0 : 1);
    QCOMPARE(browser.opened.size(), opened.isEmpty() ? 0 : 1);
    if (status == 0) {
        QCOMPARE(cloud->prequal().createdIds().size(), 1);
        opened += "/" + cloud->prequal().createdIds().first();
    }
    if (!opened.isEmpty())
        QCOMPARE(browser.opened.first().toString(QUrl::FullyEncoded), opened);

    // One creation request, and never any credentials, not even when asked.
    const QList<HttpRequest> requests = cloud->prequal().requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().method, "POST");
    QCOMPARE(requests.first().path,
             QByteArray("/zezavive/prequal/v1/probes/") + systemCode + "/prequals");
    QCOMPARE(requests.first().headers.value("content-type"), "application/json");
    QVERIFY(requests.first().body.isEmpty());
    QVERIFY(!requests.first().headers.contains("authorization"));
    QCOMPARE(cloud->requests().size(), 1);
}

void TestPrequalLauncher::untrustedServerFails()
{
    CloudSimulator rogue(certificates, true);
    QVERIFY(rogue.listen());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Cannot launch prequalification tests: SSL"));

    runLauncher(rogue);
    QCOMPARE(errorCount, 1);
    QVERIFY(browser.opened.isEmpty());
    QVERIFY(rogue.prequal().requests().isEmpty());
}

void TestPrequalLauncher::reasonPhraseIsEscaped()
{
    // An escape sequence that would retitle a terminal showing the log.
    cloud->setReasonPhrase("Not Found\x1b]0;owned\x07");
    cloud->prequal().setReply(404, QByteArray());
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^Cannot launch prequalification tests: [^\x1b\x07]*server "
                             "replied: Not Found\\\\u001[bB]\\]0;owned\\\\u0007$")));

    runLauncher(*cloud);
    QCOMPARE(errorCount, 1);
    QVERIFY(browser.opened.isEmpty());
}

QTEST_MAIN(TestPrequalLauncher)
#include "tst_prequallauncher.moc"
