#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

#include <cstdint>

namespace ICMPPing {

// The ICMP ping service as the engine sees it: one long-lived object that
// runs any number of ping tests and reports each one's result by pingFinished.
class IService : public QObject
{
    Q_OBJECT

public:
    explicit IService(QObject *parent = nullptr) : QObject(parent)
    {
        // The identifier crosses queued connections and signal spies by
        // this name.
        qRegisterMetaType<uint16_t>("uint16_t");
    }

public slots:
    // Starts one test; false when it did not start (then it never reports).
    virtual bool ping(QUuid testCode, QHostAddress destination, uint16_t identifier) = 0;
    // Test codes with a test running.
    virtual int pendingCount() = 0;

signals:
    void pingFinished(QUuid testCode, uint16_t identifier, QJsonObject data);
};

} // namespace ICMPPing
