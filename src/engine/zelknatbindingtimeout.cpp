// NAT binding timeout: the handler that starts a NatBindingTimeout test and
// the slot that takes its result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/natbinding/natbindingtimeout.h"
#include "nettests/portpool.h"

namespace {

constexpr int MaximumInterval = 32; // seconds

} // namespace

bool Zelk::handleNatBindingTimeout(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    const quint16 identifier = takeIdentifier(natIdentifiers.get(), testCode, false);
    if (identifier == 0)
        return false;

    QSharedPointer<NatBindingTimeout> test(
        new NatBindingTimeout(testCode, address, identifier, MaximumInterval));
    natBindingTimeoutTests[testCode].insert(identifier, test);
    connect(test.data(), &NatBindingTimeout::natBindingTimeoutTestFinished, this,
            &Zelk::handleNatBindingTimeoutFinished, Qt::DirectConnection);
    test->start();
    return true;
}

void Zelk::handleNatBindingTimeoutFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    natIdentifiers->releasePort(identifier);
    releaseLater(takeEntry(natBindingTimeoutTests, testCode, quint16(identifier)));
    handleTestFinished(testCode, ResultName::NatBindingTimeout, logData);
}
