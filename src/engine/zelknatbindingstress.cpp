// NAT binding stress: the handler that starts a NatBindingStress test and the
// slot that takes its result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/natbinding/natbindingstress.h"
#include "nettests/portpool.h"

namespace {

constexpr int BindingCount = 100;

} // namespace

bool Zelk::handleNatBindingStress(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;
    const quint16 identifier = takeIdentifier(natIdentifiers.get(), testCode, false);
    if (identifier == 0)
        return false;

    QSharedPointer<NatBindingStress> test(
        new NatBindingStress(testCode, address, identifier, BindingCount));
    natBindingStressTests[testCode].insert(identifier, test);
    connect(test.data(), &NatBindingStress::natBindingStressTestFinished, this,
            &Zelk::handleNatBindingStressFinished, Qt::DirectConnection);
    test->start();
    return true;
}

void Zelk::handleNatBindingStressFinished(QUuid testCode, uint16_t identifier, QJsonObject logData)
{
    natIdentifiers->releasePort(identifier);
    releaseLater(takeEntry(natBindingStressTests, testCode, quint16(identifier)));
    handleTestFinished(testCode, ResultName::NatBindingStress, logData);
}
