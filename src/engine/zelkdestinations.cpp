// The provider's named test destinations: fetched from the client API,
// refreshed every hour (every minute while none is known), and put next to
// their addresses in results.
#include "cloud/testdestinationsreply.h"
#include "engine/zelk.h"

#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QTimer>

namespace {

constexpr int refreshWhileEmptyMs = 60000;
constexpr int refreshMs = 3600000;

// The list a reply carries, or false when the reply gives none; a failed
// answer leaves the known list as it is.
bool parseTestDestinations(QNetworkReply *reply, QVector<Zelk::TestDestination> *destinations)
{
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "Error while getting the list of test destinations: " +
                                    QString::fromLatin1(
                                        QMetaEnum::fromType<QNetworkReply::NetworkError>()
                                            .valueToKey(reply->error()));
        return false;
    }
    return TestDestinationsReply::read(reply->readAll(), destinations);
}

} // namespace

void Zelk::requestTestDestinationsUpdate()
{
    if (!engagedKillSwitches.isEmpty() || !networkManager)
        return;
    QNetworkReply *reply =
        networkManager->get(QNetworkRequest(QUrl(clientApiBase().toString() + "targets")));
    connect(reply, &QNetworkReply::finished, this, &Zelk::handleTestDestinationsReply);
}

void Zelk::handleTestDestinationsReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();

    QVector<TestDestination> destinations;
    if (parseTestDestinations(reply, &destinations)) {
        const bool wasEmpty = testDestinations.isEmpty();
        setTestDestinations(destinations);
        if (wasEmpty && !testDestinations.isEmpty() && !periodicTimer->isActive()) {
            runPeriodicTests();
            enablePeriodicTesting(true);
        }
    }
    scheduleTestDestinationsUpdate();
}

void Zelk::scheduleTestDestinationsUpdate()
{
    destinationsTimer->start(testDestinations.isEmpty() ? refreshWhileEmptyMs : refreshMs);
}

void Zelk::setTestDestinations(const QVector<TestDestination> &destinations)
{
    testDestinations = destinations;
    emit testDestinationsUpdated();
}

void Zelk::addDestinationName(QJsonObject &data) const
{
    const QJsonValue destination = data.value(QStringLiteral("destination"));
    if (!destination.isString() || destination.toString().isEmpty())
        return;
    for (const TestDestination &known : testDestinations) {
        if (known.second == destination.toString()) {
            data.insert(QStringLiteral("destination_name"), known.first);
            return;
        }
    }
}
