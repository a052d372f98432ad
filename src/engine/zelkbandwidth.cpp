// Bandwidth: the handler that starts a Bandwidth test and the slot that takes
// its result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/bandwidth/bandwidth.h"

namespace {

constexpr int Rate = 100000000; // bits per second

} // namespace

bool Zelk::handleBandwidth(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;

    QSharedPointer<Bandwidth> test(new Bandwidth(testCode, address, Rate, this));
    bandwidthTests.insert(testCode, test);
    connect(test.data(), &Bandwidth::bandwidthFinished, this, &Zelk::handleBandwidthFinished,
            Qt::DirectConnection);
    test->start();
    return true;
}

void Zelk::handleBandwidthFinished(QUuid testCode, QJsonObject logData, bool success)
{
    releaseLater(bandwidthTests.take(testCode));
    handleTestFinished(testCode, ResultName::Bandwidth, logData, success);
}
