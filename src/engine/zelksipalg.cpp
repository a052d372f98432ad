// SIP ALG detection: the handler that starts a SipAlg test and the slot that
// takes its result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/sipalg/sipalg.h"

bool Zelk::handleSipAlg(QUuid testCode, QHostInfo destination)
{
    QHostAddress address;
    if (!destinationAddress(testCode, destination, &address))
        return false;

    // The branch tells this run's 200 OK from any other run's.
    const QUuid branchID = QUuid::createUuid();
    QSharedPointer<SipAlg> test(
        new SipAlg(testCode, address, branchID, SipAlg::configuredFromDomain(*settings)));
    sipAlgTests[testCode].insert(branchID, test);
    connect(test.data(), &SipAlg::sipAlgTestFinished, this, &Zelk::handleSipAlgFinished,
            Qt::DirectConnection);
    test->start();
    return true;
}

void Zelk::handleSipAlgFinished(QUuid testCode, QUuid branchID, QJsonObject logData)
{
    releaseLater(takeEntry(sipAlgTests, testCode, branchID));
    handleTestFinished(testCode, ResultName::SipAlg, logData);
}
