#pragma once

#include <QElapsedTimer>
#include <QObject>

// One probe of a UDP ping: when it left and how long its echo took.
class UDPPingProbe : public QObject
{
    Q_OBJECT

public:
    explicit UDPPingProbe(int sequence, QObject *parent = nullptr);

    void markSent();
    // A later duplicate echo overwrites the round trip with its own time.
    void markReceived();

    qint64 roundTrip() const { return roundTripMs; }
    quint16 sequence() const { return sequenceNumber; }

private:
    QElapsedTimer sent;
    qint64 roundTripMs = -1;
    quint16 sequenceNumber = 0;
};
