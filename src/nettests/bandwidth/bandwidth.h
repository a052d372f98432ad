#pragma once

#include "nettests/bandwidth/bandwidthphase.h"
#include "nettests/bandwidth/phasestats.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <QUuid>

class QSocketNotifier;

// TCP throughput to a bandwidth server (port 5970) in three phases, each on a
// connection of its own: upload, download, then both. Uploads are paced by a
// byte budget per 20 ms tick; throughput is sampled over one-second windows.
// The sockets are plain non-blocking ones watched by notifiers, so that the
// pacing decides what enters the kernel's send buffer rather than a
// QTcpSocket's unbounded write buffer.
//
// Ends exactly once with bandwidthFinished; success is false only when the
// server refused a phase.
class Bandwidth : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 ServerPort = 5970;
    static constexpr int MinimumRate = 1000000;   // bits per second
    static constexpr int MaximumRate = 100000000; // bits per second
    static constexpr int PhaseDuration = 30;      // seconds asked for per phase
    static constexpr int OverallLimit = 105000;   // ms
    static constexpr int ChunkInterval = 20;      // ms
    static constexpr int BlockSize = 2500;        // bytes per send
    static constexpr int BufferSize = 250000;     // send buffer and largest read

    Bandwidth(QUuid testCode, QHostAddress destination, int rate, QObject *parent = nullptr);
    ~Bandwidth() override;

    bool start();

signals:
    void bandwidthFinished(QUuid testCode, QJsonObject data, bool success);

public slots:
    void runPhase(BandwidthPhase phase);

private slots:
    void connectToTestServer();
    void handleConnected(int fd);
    void handleControlData(int fd);
    void handleBandwidthData(int fd);
    void sendDataChunk();
    void handlePhaseFinished();
    void handleBandwidthFinished(bool success);
    void handleBandwidthFinished();
    void handleBandwidthTimeout();

private:
    void recordUpstreamSample(float seconds);
    void recordDownstreamSample(float seconds);
    // Stops the transfer at once; the rest follows through the event loop,
    // never from inside a notifier's own activation.
    void finishLater(bool success);
    void phaseFinishedLater();
    void stopTransfer();
    void closeSocket();

    QUuid testCode;
    QHostAddress destination;
    int rate;
    QTimer overallTimer;
    BandwidthPhase phase = BandwidthPhase::Up;
    QSocketNotifier *connectNotifier = nullptr;
    QSocketNotifier *dataNotifier = nullptr;
    QTimer chunkTimer;
    QTimer phaseTimer;
    QElapsedTimer upstreamWindowClock;
    quint64 upstreamWindowBytes = 0;
    QElapsedTimer downstreamWindowClock;
    quint64 downstreamWindowBytes = 0;
    QMap<int, PhaseStats> statistics;

    qintptr fd = -1;  // the platform's socket descriptor
    QByteArray reply; // the part of the server's reply received so far
    bool finished = false;
};
