#include "api/proberegistry.h"

#include "storage/lastseenwriter.h"
#include "storage/probestore.h"

namespace Cloud {

ProbeRegistry::ProbeRegistry(ProbeStore &probes, LastSeenWriter &lastSeen)
    : probes(probes), lastSeen(lastSeen)
{
}

ProbeRegistry::Access ProbeRegistry::admit(qint64 tenantId, const QString &code,
                                           const QString &address, qint64 nowMs)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = known.constFind(code);
        if (it != known.constEnd()) {
            if (*it != tenantId)
                return Access::Forbidden;
            lastSeen.record(code, address, nowMs);
            return Access::Allowed;
        }
    }
    const auto owner = probes.bind(code, tenantId, address, nowMs);
    if (!owner)
        return Access::Failed;
    if (*owner != tenantId)
        return Access::Forbidden;
    probes.touch(code, address, nowMs);
    std::lock_guard<std::mutex> lock(mutex);
    known.insert(code, *owner);
    return Access::Allowed;
}

qint64 ProbeRegistry::ownerOf(const QString &code)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = known.constFind(code);
        if (it != known.constEnd())
            return *it;
    }
    const auto probe = probes.find(code);
    return probe ? probe->tenantId : 0;
}

void ProbeRegistry::forget(const QString &code)
{
    std::lock_guard<std::mutex> lock(mutex);
    known.remove(code);
}

} // namespace Cloud
