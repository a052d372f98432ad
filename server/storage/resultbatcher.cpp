#include "storage/resultbatcher.h"

#include "storage/database.h"
#include "storage/probestore.h"

#include <QSqlDatabase>

#include <algorithm>
#include <iterator>
#include <vector>

namespace Cloud {

ResultBatcher::ResultBatcher(Database &database, ResultStore &results, ProbeStore &probes,
                             std::size_t maxBatch, std::size_t maxQueued)
    : database(database), results(results), probes(probes), maxBatch(maxBatch), maxQueued(maxQueued)
{
}

ResultBatcher::~ResultBatcher()
{
    stop();
}

void ResultBatcher::start()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (running)
        return;
    running = true;
    writer = std::thread([this]() { run(); });
}

void ResultBatcher::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!running)
            return;
        running = false;
    }
    wake.notify_all();
    writer.join();
}

void ResultBatcher::store(Entry entry, Done done)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (running && queue.size() < maxQueued) {
            queue.emplace_back(std::move(entry), std::move(done));
            wake.notify_one();
            return;
        }
    }
    done(false);
}

std::size_t ResultBatcher::queued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return queue.size();
}

std::size_t ResultBatcher::committedBatches() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return commits;
}

std::size_t ResultBatcher::failedBatches() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return failures;
}

void ResultBatcher::run()
{
    for (;;) {
        std::deque<std::pair<Entry, Done>> batch;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, [this]() { return !queue.empty() || !running; });
            // What was queued before a stop is still written and answered.
            if (queue.empty() && !running)
                break;
            while (!queue.empty() && batch.size() < maxBatch) {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            }
        }
        std::vector<std::pair<Entry, Done>> rows(std::make_move_iterator(batch.begin()),
                                                 std::make_move_iterator(batch.end()));
        if (write(rows.data(), rows.size())) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++commits;
            }
            for (auto &row : rows)
                row.second(true);
            continue;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++failures;
        }
        // One row the database refuses must not cost the others theirs.
        for (auto &row : rows)
            row.second(rows.size() > 1 && write(&row, 1));
    }
    database.connection().close();
}

bool ResultBatcher::write(const std::pair<Entry, Done> *first, std::size_t count)
{
    QSqlDatabase db = database.connection();
    if (!db.isOpen() || !db.transaction())
        return false;
    // The stores write on this thread's connection, so inside this
    // transaction.
    // The probe rows are locked in the order of their codes, as every
    // writer of several of them in one transaction does; one probe's
    // results keep their order.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [first](std::size_t a, std::size_t b) {
        return first[a].first.result.probeCode < first[b].first.result.probeCode;
    });
    bool ok = true;
    for (std::size_t i = 0; ok && i < count; ++i) {
        const Entry &entry = first[order[i]].first;
        ok = results.store(entry.result) &&
             (entry.clientVersion.isEmpty() ||
              probes.noteResult(entry.result.probeCode, entry.clientVersion, entry.testNote));
    }
    if (ok && db.commit())
        return true;
    db.rollback();
    return false;
}

} // namespace Cloud
