#include "domain/testcatalogue.h"

#include <QHash>

namespace Cloud {

namespace {

// The stress test's code lacks the G of BINDING; its result name has it.
// Both are what the probe speaks.
const QHash<QString, QString> &resultNameByCode()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("TST_TRACEROUTE"), QStringLiteral("traceroute")},
        {QStringLiteral("TST_NETINFO"), QStringLiteral("netinfo")},
        {QStringLiteral("TST_ICMPPING"), QStringLiteral("icmpping")},
        {QStringLiteral("TST_UDPPING"), QStringLiteral("udpping")},
        {QStringLiteral("TST_DNS"), QStringLiteral("dns")},
        {QStringLiteral("TST_NATBINDINGTIMEOUT"), QStringLiteral("natbindingtimeout")},
        {QStringLiteral("TST_NATBINDINSTRESS"), QStringLiteral("natbindingstress")},
        {QStringLiteral("TST_SIPALG"), QStringLiteral("sipalg")},
        {QStringLiteral("TST_UDPSTREAM"), QStringLiteral("udpstream")},
        {QStringLiteral("TST_BANDWIDTH"), QStringLiteral("bandwidth")},
        {QStringLiteral("TST_REVERSETRACEROUTE"), QStringLiteral("reversetraceroute")},
        {QStringLiteral("TST_TCP"), QStringLiteral("tcp")},
    };
    return names;
}

} // namespace

namespace TestCatalogue {

QStringList typeCodes()
{
    QStringList codes = resultNameByCode().keys();
    codes.sort();
    return codes;
}

QStringList resultNames()
{
    QStringList names = resultNameByCode().values();
    names.sort();
    return names;
}

bool isTypeCode(const QString &code)
{
    return resultNameByCode().contains(code);
}

bool isResultName(const QString &name)
{
    for (const QString &known : resultNameByCode())
        if (known == name)
            return true;
    return false;
}

QString resultNameOf(const QString &typeCode)
{
    return resultNameByCode().value(typeCode);
}

} // namespace TestCatalogue

} // namespace Cloud
