#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace Cloud {

// The probes that have an order to hear of, kept in memory so that a poll
// with nothing to do costs no query. It learns of new orders from this
// instance's own writes and, on PostgreSQL, from the other instances'
// notifications; it rereads the whole set every refresh period, which also
// catches writers that announce nothing (the admin command on SQLite).
class PendingOrders
{
public:
    using Loader = std::function<std::optional<QSet<QString>>()>;

    PendingOrders(Loader load, std::chrono::milliseconds refresh);

    // Empty when the probe has nothing to hear of; otherwise a ticket to
    // hand to settle() if the query then finds nothing open.
    std::optional<quint64> check(const QString &probeCode);
    void opened(const QString &probeCode);
    // Forgets the probe unless an order came for it after the ticket.
    void settle(const QString &probeCode, quint64 ticket);
    // Rereads the set at the next check (a listener that lost its
    // connection may have missed news).
    void expire();

private:
    const Loader load;
    const std::chrono::milliseconds refresh;
    std::mutex mutex;
    bool known = false;
    bool loading = false;
    std::chrono::steady_clock::time_point loadedAt;
    quint64 generation = 0;
    // A probe and the generation in which it was last marked.
    QHash<QString, quint64> probes;
};

} // namespace Cloud
