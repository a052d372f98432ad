#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace Cloud {

class LastSeenWriter;
class ProbeStore;

// The one place that decides whether a tenant may speak for a system code:
// the first tenant whose credentials came with a code owns it. A code's
// first sight asks the database; after that its binding is answered from
// memory and "last seen" is only recorded for the next batched write, so
// that a poll costs no statement.
class ProbeRegistry
{
public:
    enum class Access { Allowed, Forbidden, Failed };

    ProbeRegistry(ProbeStore &probes, LastSeenWriter &lastSeen);

    Access admit(qint64 tenantId, const QString &code, const QString &address, qint64 nowMs);
    // The tenant a code is bound to, 0 for an unknown code.
    qint64 ownerOf(const QString &code);
    // A code whose row is gone is bound again when it next comes.
    void forget(const QString &code);

private:
    ProbeStore &probes;
    LastSeenWriter &lastSeen;
    std::mutex mutex;
    QHash<QString, qint64> known; // code -> tenant
};

} // namespace Cloud
