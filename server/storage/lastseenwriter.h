#pragma once

#include "storage/probestore.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace Cloud {

class Database;

// "Last seen" kept in memory and written for all probes at once: a poll
// only records its probe here, and a writer thread puts everything recorded
// into the database in one transaction every few seconds, and once more when
// it stops. At tens of thousands of probes this is one commit every few
// seconds instead of hundreds a second on the request path.
class LastSeenWriter
{
public:
    // Told, on the writing thread, of a code whose row is gone (deleted by
    // an operator), so that it can be bound again.
    using Gone = std::function<void(const QString &code)>;

    LastSeenWriter(Database &database, ProbeStore &probes,
                   std::chrono::milliseconds every = std::chrono::seconds(5));
    ~LastSeenWriter();

    void setGoneListener(Gone listener);
    void start();
    // Writes what is still recorded, then stops the thread.
    void stop();
    void record(const QString &code, const QString &address, qint64 nowMs);
    // Writes what is recorded now on the caller's thread. On failure the
    // sightings stay for the next try, unless a newer one came meanwhile.
    bool flush();
    std::size_t recorded() const;
    std::size_t committedBatches() const;

private:
    void run();

    Database &database;
    ProbeStore &probes;
    const std::chrono::milliseconds every;
    Gone gone;
    mutable std::mutex mutex;
    std::mutex writing;
    std::condition_variable wake;
    QHash<QString, Sighting> pending;
    bool running = false;
    std::size_t commits = 0;
    std::thread writer;
};

} // namespace Cloud
