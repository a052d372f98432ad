#include "readiness/nameresolution.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QStringList>

namespace Readiness {

namespace {
const QString success = QStringLiteral("SUCCESS");

// The test always asks Windows' three well-known site-local DNS addresses
// as well; nobody configured them, so their silence is no fault of the
// customer's name servers.
bool isBuiltInServer(const QString &address)
{
    const QHostAddress server(address);
    for (const char *builtIn : {"fec0:0:0:ffff::1", "fec0:0:0:ffff::2", "fec0:0:0:ffff::3"}) {
        if (server.isEqual(QHostAddress(QLatin1String(builtIn))))
            return true;
    }
    return false;
}
} // namespace

Verdict nameResolution(const LatestResults &latest)
{
    const QString id = QStringLiteral("name_resolution");
    const QString title = QCoreApplication::translate("Readiness", "Name resolution");
    const auto record = latest.fresh(QStringLiteral("dns"));
    if (!record)
        return withoutFreshData(id, title, QCoreApplication::translate("Readiness", "DNS"), latest,
                                QStringLiteral("dns"));

    const QJsonObject &document = record->document;
    Verdict verdict{id, title, Level::Green, QString(), QJsonObject(), record->time, QString()};

    // A part the test was not asked for is absent and says nothing.
    const bool srvAsked = document.contains(QStringLiteral("srv_lookup_name"));
    const QString srvStatus = document.value(QStringLiteral("srv_lookup_status")).toString();
    const bool srvFailed = srvAsked && srvStatus != success;

    QStringList failing;
    int servers = 0;
    const QJsonArray lookups = document.value(QStringLiteral("a_lookups")).toArray();
    for (const QJsonValue &lookup : lookups) {
        const QJsonObject one = lookup.toObject();
        const QString server = one.value(QStringLiteral("nameserver")).toString();
        const bool answered = one.value(QStringLiteral("a_lookup_status")).toString() == success;
        if (isBuiltInServer(server) && !answered)
            continue;
        ++servers;
        if (!answered)
            failing << server;
    }
    const bool aAsked = document.contains(QStringLiteral("a_lookup_name"));
    const bool allAFailed =
        aAsked && document.value(QStringLiteral("a_lookup_status")).toString() != success;

    if (srvAsked)
        verdict.figures.insert(QStringLiteral("srv_lookup_status"), srvStatus);
    verdict.figures.insert(QStringLiteral("name_servers"), servers);
    verdict.figures.insert(QStringLiteral("failing_name_servers"),
                           QJsonArray::fromStringList(failing));

    if (srvFailed) {
        verdict.level = Level::Red;
        verdict.sentence =
            QCoreApplication::translate("Readiness", "The phones' service record (SRV %1) does "
                                                     "not resolve (%2): phones cannot find the "
                                                     "service.")
                .arg(document.value(QStringLiteral("srv_lookup_name")).toString(), srvStatus);
    } else if (allAFailed) {
        verdict.level = Level::Red;
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "No name server answered for %1: name resolution "
                                            "does not work.")
                               .arg(document.value(QStringLiteral("a_lookup_name")).toString());
    } else if (!failing.isEmpty()) {
        verdict.level = Level::Amber;
        verdict.sentence = QCoreApplication::translate(
                               "Readiness", "%1 of %2 name servers did not answer (%3): lookups "
                                            "through them are slow or fail.")
                               .arg(failing.size())
                               .arg(servers)
                               .arg(failing.join(QStringLiteral(", ")));
    } else {
        verdict.sentence = QCoreApplication::translate(
            "Readiness", "The names the phones need resolve through every name server.");
    }
    return verdict;
}

} // namespace Readiness
