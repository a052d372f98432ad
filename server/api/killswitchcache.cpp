#include "api/killswitchcache.h"

#include "storage/killswitchstore.h"

namespace Cloud {

KillSwitchCache::KillSwitchCache(KillSwitchStore &store, std::chrono::milliseconds refresh)
    : store(store), refresh(refresh)
{
}

std::optional<bool> KillSwitchCache::isEngaged(const QString &scope)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!valid || now - readAt >= refresh) {
        const auto switches = store.all();
        if (!switches)
            return std::nullopt;
        QSet<QString> fresh;
        for (const KillSwitch &entry : *switches)
            fresh.insert(entry.scope);
        engaged = fresh;
        readAt = now;
        valid = true;
    }
    return engaged.contains(scope);
}

void KillSwitchCache::invalidate()
{
    std::lock_guard<std::mutex> lock(mutex);
    valid = false;
}

} // namespace Cloud
