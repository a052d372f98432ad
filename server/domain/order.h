#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace Cloud {

// One order to one probe: what it is to run, when, and where it stands. The
// execution state is the one the probe last acknowledged ("REQUESTED" until
// then, "CANCELLED" once an operator cancelled it). An order is open while
// the probe still has to hear of it.
struct Order
{
    QString id;
    QString testCode;
    QString probeCode;
    qint64 tenantId = 0;
    QString requestType; // "IMMEDIATE" or "SCHEDULED"
    QString request;     // a test type code such as "TST_TCP"
    std::optional<QString> arguments;
    std::optional<QJsonObject> parameters;
    QString note;
    int period = 0;
    qint64 createdMs = 0;
    qint64 dateStartMs = 0;
    qint64 dateEndMs = 0;
    QString state = QStringLiteral("REQUESTED");
    qint64 stateMs = 0;
    std::optional<qint64> cancelledMs;
    QString createdBy;
    bool open = true;
};

} // namespace Cloud
