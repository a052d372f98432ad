#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

namespace Traceroute {

// The traceroute service as the engine sees it: one long-lived object that
// traces any number of destinations, one trace per destination at a time.
class IService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public slots:
    virtual void traceHost(QUuid testCode, QHostAddress destination, int maxHops) = 0;
    // Destinations being traced.
    virtual int pendingCount() = 0;

signals:
    void tracerouteFinished(QUuid testCode, QJsonObject data);
};

} // namespace Traceroute
