// The operators' metrics: Prometheus's text format on a port of its own,
// counting what the probes' front answered, and Debian's prometheus itself
// scraping it.
#include "cloudserverfixture.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

using namespace Cloud;

namespace {
const QString code = QStringLiteral("5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5");
const QString password = QStringLiteral("tenant-password-0123456789");

// Listening on port 0 makes the system pick an unused port. The listener closes when the function
// returns, which releases the number for Prometheus to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

// Each test gets a new server with one tenant, signed in as that tenant, so the counters start
// from nothing and exact figures can be compared. Requests go through the fixture, and the figures
// are then fetched from the metrics port, either directly or through a real Prometheus process.
class TestCloudMetrics : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<CloudServerFixture> cloud;
    // The metrics have their own port, so they are fetched by full URL with this manager instead
    // of the fixture's send().
    QNetworkAccessManager plain;

    // Waits in a nested event loop until the reply finishes or 10 s have passed. When no response
    // came, the status attribute is invalid and reads as 0, and the body is empty, which lets
    // callers poll a server that is still starting.
    QByteArray get(const QString &url, int *status = nullptr)
    {
        QNetworkReply *reply = plain.get(QNetworkRequest{QUrl(url)});
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        if (status)
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        return body;
    }
    QString metricsUrl() const
    {
        return QStringLiteral("http://127.0.0.1:%1/metrics").arg(cloud->cloud().metricsPort());
    }

private slots:
    void init()
    {
        CloudServerOptions options;
        // Port 0 leaves the choice to the system, and metricsPort() then tells which port it
        // became.
        options.metricsPort = 0;
        cloud = std::make_unique<CloudServerFixture>(options);
        cloud->addTenant(QStringLiteral("Acme"), QStringLiteral("acme"), password);
        cloud->signInAs(QStringLiteral("acme"), password);
    }
    void cleanup() { cloud.reset(); }

    void countsRequestsByRouteWithTheirLatency()
    {
        QVERIFY(cloud->cloud().metricsPort() != 0);
        const QString poll = QStringLiteral("/zezavive/v2/probes/%1/requests").arg(code);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(cloud->send("GET", poll).status, 200);
        // No kill switch is engaged, so this 404 is an expected answer and gives the 4xx class
        // something to count.
        QCOMPARE(cloud->send("GET", "/zlkkillswitch/killall").status, 404);
        int status = 0;
        const QByteArray text = get(metricsUrl(), &status);
        QCOMPARE(status, 200);
        // Three polls answered 200 make exactly 3. The trailing newline matters, since without it
        // 30 would match as well.
        QVERIFY2(text.contains("qova_cloud_requests_total{route=\"poll\",code=\"2xx\"} 3\n"),
                 text.constData());
        QVERIFY(text.contains("qova_cloud_requests_total{route=\"killswitch\",code=\"4xx\"} 1\n"));
        QVERIFY(text.contains("qova_cloud_request_duration_seconds_count{route=\"poll\"} "));
        QVERIFY(text.contains("qova_cloud_request_duration_seconds_bucket{route=\"poll\",le="
                              "\"+Inf\"} "));
        // The leading newline ties the name to the start of a line, so a HELP or TYPE comment that
        // mentions it does not count as a sample.
        QVERIFY(text.contains("\nqova_cloud_open_connections "));
        QVERIFY(text.contains("\nqova_cloud_pending_result_writes 0\n"));
        QVERIFY(text.contains("\nqova_cloud_database_errors_total 0\n"));
        get(QStringLiteral("http://127.0.0.1:%1/other").arg(cloud->cloud().metricsPort()), &status);
        QCOMPARE(status, 404);
    }

    void debiansPrometheusScrapesIt()
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
        if (binary.isEmpty())
            QFAIL("prometheus is missing: scripts/install-deps.sh installs it");
        // Declared before the process, so it is destroyed after it: Prometheus is gone before its
        // data folder is removed, even when a check returns early.
        QTemporaryDir folder;
        const quint16 web = freePort();
        QFile config(folder.filePath(QStringLiteral("prometheus.yml")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Prometheus refuses a scrape timeout longer than the interval, so both are 1 s. No path
        // is given because it scrapes /metrics by default.
        config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                                    "scrape_configs:\n  - job_name: qova-cloud\n"
                                    "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                         .arg(cloud->cloud().metricsPort())
                         .toUtf8());
        // Closing flushes the text to disk before Prometheus reads it.
        config.close();
        QProcess prometheus;
        prometheus.setProcessChannelMode(QProcess::MergedChannels);
        prometheus.start(binary, {QStringLiteral("--config.file=") + config.fileName(),
                                  QStringLiteral("--storage.tsdb.path=") + folder.filePath("data"),
                                  QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(web)});
        QVERIFY(prometheus.waitForStarted());
        const QString targets = QStringLiteral("http://127.0.0.1:%1/api/v1/targets").arg(web);
        // While Prometheus is starting, the body is empty, every step of the chain yields an empty
        // value, and the result is an empty string, so the caller simply tries again.
        const auto health = [&]() {
            const QJsonArray active = QJsonDocument::fromJson(get(targets))
                                          .object()
                                          .value("data")
                                          .toObject()
                                          .value("activeTargets")
                                          .toArray();
            return active.isEmpty() ? QString()
                                    : active.first().toObject().value("health").toString();
        };
        // The health turns to up after a scrape that Prometheus could fetch and parse, so this
        // also checks the text format against the real reader.
        QTRY_COMPARE_WITH_TIMEOUT(health(), QStringLiteral("up"), 60000);
        // And the figures arrived as series.
        const QString query =
            QStringLiteral("http://127.0.0.1:%1/api/v1/query?query=qova_cloud_open_connections")
                .arg(web);
        // An instant query gives one entry per label set, and with a single target this gauge has
        // one.
        QTRY_VERIFY_WITH_TIMEOUT(QJsonDocument::fromJson(get(query))
                                         .object()
                                         .value("data")
                                         .toObject()
                                         .value("result")
                                         .toArray()
                                         .size() == 1,
                                 30000);
        prometheus.terminate();
        if (!prometheus.waitForFinished(10000)) {
            prometheus.kill();
            prometheus.waitForFinished();
        }
    }
};

QTEST_GUILESS_MAIN(TestCloudMetrics)
#include "tst_cloudmetrics.moc"
