// The provider's named test destinations, as far as results need them.
#include "engine/zelk.h"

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
