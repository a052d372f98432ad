#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QUuid>

#include <functional>

class ReverseTracerouteHop;

// Asks a test server (TCP 10012) to trace the path from itself back to this
// probe: one connection per depth 1 to 30, all at once, each answered with
// the router at that depth, the probe's address as the server sees it and a
// round trip. Ends as soon as every depth up to the probe itself has been
// answered, or after ten seconds, with the hops beyond the probe cut off.
class ReverseTraceroute : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 ServerPort = 10012;
    static constexpr int MaximumDepth = 30;
    static constexpr int FinishTimeout = 10000; // ms

    // Starts the reverse name lookup of an address text; the result goes to
    // the hop's lookedUp slot.
    using ReverseLookup = std::function<void(const QString &address, ReverseTracerouteHop *hop)>;

    ReverseTraceroute(QUuid testCode, QHostAddress destination, QObject *parent = nullptr);
    ~ReverseTraceroute() override;

    // The system resolver unless replaced, before start().
    void setReverseLookup(ReverseLookup lookup);

    void start();
    bool canFinishEarly() const;

signals:
    void reverseTracerouteFinished(QUuid testCode, QJsonObject data);

private slots:
    void handleProbeConnected();
    void handleProbeResult();
    void handleReverseTracerouteFinished();
    // After an answer or a name: ends the test once the path is complete.
    void finishEarlyIfPossible();

private:
    QJsonObject buildData() const;

    QUuid testCode;
    QHostAddress destination;
    QTimer finishTimer;
    QList<QSharedPointer<ReverseTracerouteHop>> hops;
    ReverseLookup reverseLookup;
    bool finishQueued = false;
    bool finished = false;
};
