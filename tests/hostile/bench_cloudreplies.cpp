#include "cloud/hostilehttpserver.h"
#include "cloud/testdestinationsreply.h"
#include "engine/cloudnetworkmanager.h"
#include "engine/testcatalogue.h"
#include "enginefixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

// What a cloud's oversized replies cost the probe, as figures rather than
// bounds: the peak memory of fetching a compressed body, and the time one
// periodic cycle takes after a huge destinations list.
class BenchCloudReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void compressedReplyPeakMemory();
    void cycleAfterHugeDestinationsList();

private:
    QTemporaryDir certificateDirectory;
    std::unique_ptr<TestCertificates> certificates;
};

namespace {

// The kernel's count of this process's peak resident memory, in KiB.
qint64 peakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Lets the peak start again from what the process holds now.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

void BenchCloudReplies::initTestCase()
{
    QVERIFY(certificateDirectory.isValid());
    certificates = std::make_unique<TestCertificates>(certificateDirectory.path());
    QVERIFY2(certificates->generate(), qPrintable(certificates->errorString()));
}

void BenchCloudReplies::compressedReplyPeakMemory()
{
    HostileHttpServer hostile(HostileHttpServer::Behaviour::CompressedZeros,
                              certificates->certificate(), certificates->key(),
                              certificates->untrustedCertificate(), certificates->untrustedKey());
    hostile.setInflatedSize(1024LL * 1024 * 1024);
    QVERIFY(hostile.listen());
    CloudNetworkManager manager(certificates->caFile());

    auto fetch = [&manager, &hostile] {
        QNetworkReply *reply = manager.get(QNetworkRequest(hostile.base()));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        const bool ended = finished.wait(120000);
        const qint64 held = reply->bytesAvailable();
        reply->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return ended ? held : -1;
    };
    // The first answer makes the gzip, which is the server's memory, not the
    // probe's.
    QVERIFY(fetch() >= 0);
    resetPeak();
    const qint64 before = peakResidentKiB();
    const qint64 held = fetch();
    const qint64 peak = peakResidentKiB();
    qInfo("gzip of 1 GiB of zeros (%lld bytes on the wire): %lld bytes held by the reply, "
          "peak resident memory %lld KiB, %lld KiB above the %lld KiB before",
          qint64(hostile.bodyBytesSent() / 2), held, peak, peak - before, before);
}

void BenchCloudReplies::cycleAfterHugeDestinationsList()
{
    // A 4 MiB "targets" body, or as many destinations as the environment asks
    // for (to compare with builds that would take hours on the full list).
    QJsonArray items;
    const int count = qEnvironmentVariableIntValue("QOVA_BENCH_DESTINATION_COUNT");
    QByteArray body;
    for (int n = 0; count > 0 ? n < count : body.size() < 4 * 1024 * 1024; ++n) {
        items.append(
            QJsonObject{{"name", QStringLiteral("D%1").arg(n)},
                        {"ip", QStringLiteral("192.0.%1.%2").arg(n / 250 % 250).arg(n % 250 + 1)}});
        if (count == 0 && n % 1000 == 0)
            body = QJsonDocument(QJsonObject{{"items", items}}).toJson(QJsonDocument::Compact);
    }
    body = QJsonDocument(QJsonObject{{"items", items}}).toJson(QJsonDocument::Compact);
    QVector<TestDestinationsReply::Destination> destinations;
    QVERIFY(TestDestinationsReply::read(body, &destinations));

    EngineFixture fixture(*certificates);
    QVERIFY(fixture.waitUntilAwake());
    Zelk &engine = *fixture.engine;
    for (const QString &type : testCosts().keys())
        engine.replaceTestHandler(type, [](const CommandRequest &) { return true; });
    engine.setTestDestinations(destinations);

    QElapsedTimer cycle;
    cycle.start();
    engine.runPeriodicTests();
    const qint64 elapsed = cycle.elapsed();
    qInfo("%d bytes of destinations, %d items, %d kept: one periodic cycle queued in %lld ms",
          int(body.size()), int(items.size()), int(destinations.size()), elapsed);
}

QTEST_GUILESS_MAIN(BenchCloudReplies)
#include "bench_cloudreplies.moc"
