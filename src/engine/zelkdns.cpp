// DNS: the handler that starts a DNS test and the slot that takes its result.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/dns/dns.h"

bool Zelk::handleDNS(QUuid testCode, QJsonObject testParameters)
{
    QSharedPointer<DNS> test(new DNS(testCode, DnsLookupNames::fromParameters(testParameters)));
    dnsTests.insert(testCode, test);
    connect(test.data(), &DNS::dnsTestFinished, this, &Zelk::handleDNSFinished,
            Qt::DirectConnection);
    if (!test->start()) {
        dnsTests.remove(testCode);
        return false;
    }
    return true;
}

void Zelk::handleDNSFinished(QUuid testCode, QJsonObject testData)
{
    handleTestFinished(testCode, ResultName::DNS, testData);
    releaseLater(dnsTests.take(testCode));
}
