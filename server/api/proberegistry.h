#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace Cloud {

class ProbeStore;

// The one place that decides whether a tenant may speak for a system code:
// the first tenant whose credentials came with a code owns it. Bindings are
// remembered, and "last seen" is written at most once a minute per probe,
// so that a poll does not cost a write.
class ProbeRegistry
{
public:
    enum class Access { Allowed, Forbidden, Failed };

    explicit ProbeRegistry(ProbeStore &probes, qint64 lastSeenEveryMs = 60000);

    Access admit(qint64 tenantId, const QString &code, const QString &address, qint64 nowMs);
    // The tenant a code is bound to, 0 for an unknown code.
    qint64 ownerOf(const QString &code);

private:
    struct Known
    {
        qint64 tenantId;
        qint64 lastSeenWrittenMs;
    };

    ProbeStore &probes;
    const qint64 lastSeenEveryMs;
    std::mutex mutex;
    QHash<QString, Known> known;
};

} // namespace Cloud
