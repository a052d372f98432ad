// Network information: the handler that runs a NetInfo test and the slot that
// takes its result.
#include "buildconfig.h"
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "nettests/netinfo/netinfo.h"

#include <QSettings>

bool Zelk::handleNetworkInformation(QUuid testCode)
{
    const QString routeProbeHost =
        settings->value(QStringLiteral("routeProbeHost"), QStringLiteral(QOVA_ROUTE_PROBE_HOST))
            .toString();
    QSharedPointer<NetInfo> test(new NetInfo(testCode, routeProbeHost, this));
    netInfoTests.insert(testCode, test);
    connect(test.data(), &NetInfo::networkInformationTestFinished, this,
            &Zelk::handleNetworkInformationFinished, Qt::DirectConnection);
    test->run();
    return true;
}

void Zelk::handleNetworkInformationFinished(QUuid testCode, QJsonObject logData)
{
    handleTestFinished(testCode, ResultName::NetInfo, logData);
    emit networkInformationChanged(logData.value(QStringLiteral("local_ip")).toString(),
                                   logData.value(QStringLiteral("local_mac")).toString(),
                                   logData.value(QStringLiteral("gateway_ip")).toString(),
                                   logData.value(QStringLiteral("gateway_mac")).toString());
    // Called from the test's own slot: the object goes once that has returned.
    releaseLater(netInfoTests.take(testCode));
}
