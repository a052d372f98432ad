#include "storage/lastseenwriter.h"

#include "storage/database.h"

#include <QSqlDatabase>
#include <QVector>

#include <algorithm>

namespace Cloud {

LastSeenWriter::LastSeenWriter(Database &database, ProbeStore &probes,
                               std::chrono::milliseconds every)
    : database(database), probes(probes), every(every)
{
}

LastSeenWriter::~LastSeenWriter()
{
    stop();
}

void LastSeenWriter::setGoneListener(Gone listener)
{
    std::lock_guard<std::mutex> lock(mutex);
    gone = std::move(listener);
}

void LastSeenWriter::start()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (running)
        return;
    running = true;
    writer = std::thread([this]() { run(); });
}

void LastSeenWriter::stop()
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

void LastSeenWriter::record(const QString &code, const QString &address, qint64 nowMs)
{
    std::lock_guard<std::mutex> lock(mutex);
    // One entry per probe however often it polls: the memory is bounded by
    // the fleet, also while the database is away.
    Sighting &sighting = pending[code];
    if (nowMs >= sighting.seenMs)
        sighting = Sighting{code, address, nowMs};
}

std::size_t LastSeenWriter::recorded() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::size_t(pending.size());
}

std::size_t LastSeenWriter::committedBatches() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return commits;
}

bool LastSeenWriter::flush()
{
    // Two writers of the same rows would only wait on each other's locks.
    std::lock_guard<std::mutex> serial(writing);
    QHash<QString, Sighting> batch;
    Gone listener;
    {
        std::lock_guard<std::mutex> lock(mutex);
        batch.swap(pending);
        listener = gone;
    }
    if (batch.isEmpty())
        return true;
    QVector<Sighting> rows;
    rows.reserve(batch.size());
    for (const Sighting &sighting : qAsConst(batch))
        rows << sighting;
    // Every writer of several probe rows in one transaction (this one, the
    // result batches, other instances') locks them in the order of their
    // codes, so that none of them waits for another in a circle. In hash
    // order, PostgreSQL found deadlocks under load and made the losers wait
    // a second for it.
    std::sort(rows.begin(), rows.end(),
              [](const Sighting &a, const Sighting &b) { return a.code < b.code; });
    QStringList missing;
    QSqlDatabase db = database.connection();
    bool written = db.isOpen() && db.transaction();
    if (written) {
        written = probes.touchAll(rows, &missing) && db.commit();
        if (!written)
            db.rollback();
    }
    if (!written) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Sighting &sighting : qAsConst(rows)) {
            if (!pending.contains(sighting.code))
                pending.insert(sighting.code, sighting);
        }
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++commits;
    }
    if (listener)
        for (const QString &code : qAsConst(missing))
            listener(code);
    return true;
}

void LastSeenWriter::run()
{
    for (;;) {
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, every, [this]() { return !running; });
            last = !running;
        }
        flush();
        if (last)
            break;
    }
    database.connection().close();
}

} // namespace Cloud
