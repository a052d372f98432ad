#pragma once

#include <QJsonObject>
#include <QString>

// One readable line for a posted result: its name, its destination and the
// few figures a person watching a lab run looks for (hops, loss, round trip,
// jitter, Mbit/s, NAT binding seconds, the ALG verdict). Figures a document
// lacks are left out rather than shown as zero.
class ResultSummary
{
public:
    static QString line(const QString &resultName, const QJsonObject &document);
};
