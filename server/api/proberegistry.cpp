#include "api/proberegistry.h"

#include "storage/probestore.h"

namespace Cloud {

ProbeRegistry::ProbeRegistry(ProbeStore &probes, qint64 lastSeenEveryMs)
    : probes(probes), lastSeenEveryMs(lastSeenEveryMs)
{
}

ProbeRegistry::Access ProbeRegistry::admit(qint64 tenantId, const QString &code,
                                           const QString &address, qint64 nowMs)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = known.find(code);
        if (it != known.end()) {
            if (it->tenantId != tenantId)
                return Access::Forbidden;
            if (nowMs - it->lastSeenWrittenMs < lastSeenEveryMs)
                return Access::Allowed;
            it->lastSeenWrittenMs = nowMs;
        }
    }
    const auto owner = probes.bind(code, tenantId, address, nowMs);
    if (!owner)
        return Access::Failed;
    if (*owner != tenantId)
        return Access::Forbidden;
    probes.touch(code, address, nowMs);
    std::lock_guard<std::mutex> lock(mutex);
    known.insert(code, Known{*owner, nowMs});
    return Access::Allowed;
}

qint64 ProbeRegistry::ownerOf(const QString &code)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = known.constFind(code);
        if (it != known.constEnd())
            return it->tenantId;
    }
    const auto probe = probes.find(code);
    return probe ? probe->tenantId : 0;
}

} // namespace Cloud
