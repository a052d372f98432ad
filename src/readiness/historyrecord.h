#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUuid>

namespace Readiness {

// One finished test as the local history keeps it.
struct HistoryRecord
{
    QDateTime time; // UTC, when the test finished
    QString type;   // result name: "udpping", "natbindingtimeout", ...
    QString destination;
    QUuid testCode;
    QString origin; // "periodic", "in-depth", "scheduled", "immediate"
    bool success = true;
    QJsonObject document;
};

} // namespace Readiness

Q_DECLARE_METATYPE(Readiness::HistoryRecord)
