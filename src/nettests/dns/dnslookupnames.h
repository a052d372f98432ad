#pragma once

#include <QJsonObject>
#include <QString>

// The names one DNS test resolves, from the request's parameters object.
struct DnsLookupNames
{
    QString aLookupName;   // empty: no A lookups
    QString srvLookupName; // empty: no SRV lookup

    // {} asks for the defaults: the provider's SIP-over-UDP service record
    // and its domain. Otherwise "name" with "request_type" "A" or "SRV"; any
    // other request type, or an empty name, leaves both names empty.
    static DnsLookupNames fromParameters(const QJsonObject &parameters);
};
