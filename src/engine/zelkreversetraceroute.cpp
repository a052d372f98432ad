// Reverse traceroute: the handler that starts a ReverseTraceroute test and the
// slot that takes its result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/reversetraceroute/reversetraceroute.h"

bool Zelk::handleReverseTraceroute(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;

    QSharedPointer<ReverseTraceroute> test(new ReverseTraceroute(testCode, address, this));
    reverseTracerouteTests.insert(testCode, test);
    connect(test.data(), &ReverseTraceroute::reverseTracerouteFinished, this,
            &Zelk::handleReverseTracerouteFinished, Qt::DirectConnection);
    test->start();
    return true;
}

void Zelk::handleReverseTracerouteFinished(QUuid testCode, QJsonObject logData)
{
    handleTestFinished(testCode, ResultName::ReverseTraceroute, logData);
    releaseLater(reverseTracerouteTests.take(testCode));
}
