#pragma once

#include "storage/resultstore.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Cloud {

class Database;
class ProbeStore;

// Result posts written in batches: one writer thread takes whatever has
// queued up, writes it in one transaction and only then tells each poster
// whether its row is committed. Under a burst the commits (one fsync each)
// are shared by many posts instead of one each; a quiet server writes each
// post at once.
class ResultBatcher
{
public:
    struct Entry
    {
        StoredResult result;
        // What the post tells of the probe itself; an empty version leaves
        // the probe's row alone.
        QString clientVersion;
        QString testNote;
    };
    using Done = std::function<void(bool committed)>;

    ResultBatcher(Database &database, ResultStore &results, ProbeStore &probes,
                  std::size_t maxBatch = 500, std::size_t maxQueued = 20000);
    ~ResultBatcher();

    void start();
    void stop();
    // done(false) at once when the queue is full or the writer stopped;
    // otherwise done() runs on the writer thread after the commit.
    void store(Entry entry, Done done);
    std::size_t queued() const;
    std::size_t failedBatches() const;
    std::size_t committedBatches() const;

private:
    void run();
    bool write(const std::pair<Entry, Done> *first, std::size_t count);

    Database &database;
    ResultStore &results;
    ProbeStore &probes;
    const std::size_t maxBatch;
    const std::size_t maxQueued;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<Entry, Done>> queue;
    bool running = false;
    std::size_t failures = 0;
    std::size_t commits = 0;
    std::thread writer;
};

} // namespace Cloud
