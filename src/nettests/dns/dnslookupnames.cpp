#include "nettests/dns/dnslookupnames.h"

#include "buildconfig.h"

DnsLookupNames DnsLookupNames::fromParameters(const QJsonObject &parameters)
{
    DnsLookupNames names;
    if (parameters.isEmpty()) {
        names.srvLookupName = QStringLiteral("_sip._udp." QOVA_SIP_REGISTRATION_HOST);
        names.aLookupName = QStringLiteral(QOVA_DOMAIN);
        return names;
    }
    const QString name = parameters.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        return names;
    const QJsonValue requestType = parameters.value(QStringLiteral("request_type"));
    if (requestType == QJsonValue(QStringLiteral("SRV")))
        names.srvLookupName = name;
    else if (requestType == QJsonValue(QStringLiteral("A")))
        names.aLookupName = name;
    return names;
}
