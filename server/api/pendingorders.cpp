#include "api/pendingorders.h"

namespace Cloud {

PendingOrders::PendingOrders(Loader load, std::chrono::milliseconds refresh)
    : load(std::move(load)), refresh(refresh)
{
}

std::optional<quint64> PendingOrders::check(const QString &probeCode)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if ((!known || now - loadedAt >= refresh) && !loading) {
        // One caller rereads; the others answer from what is there (or ask
        // the database themselves while nothing is known yet).
        loading = true;
        loadedAt = now;
        const quint64 since = generation;
        lock.unlock();
        const auto fresh = load();
        lock.lock();
        loading = false;
        if (fresh) {
            QHash<QString, quint64> merged;
            for (const QString &code : *fresh)
                merged.insert(code, since);
            // Marked while the read ran: the read may not have seen it.
            for (auto it = probes.cbegin(); it != probes.cend(); ++it)
                if (it.value() > since)
                    merged.insert(it.key(), it.value());
            probes.swap(merged);
            known = true;
        } else {
            known = false;
        }
    }
    if (!known || probes.contains(probeCode))
        return generation;
    return std::nullopt;
}

void PendingOrders::opened(const QString &probeCode)
{
    std::lock_guard<std::mutex> lock(mutex);
    probes.insert(probeCode, ++generation);
}

void PendingOrders::settle(const QString &probeCode, quint64 ticket)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = probes.constFind(probeCode);
    if (it != probes.cend() && it.value() <= ticket)
        probes.erase(it);
}

void PendingOrders::expire()
{
    std::lock_guard<std::mutex> lock(mutex);
    loadedAt = std::chrono::steady_clock::time_point();
}

} // namespace Cloud
