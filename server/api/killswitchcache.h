#pragma once

#include <QSet>
#include <QString>

#include <chrono>
#include <mutex>
#include <optional>

namespace Cloud {

class KillSwitchStore;

// The engaged kill switches, read from the database at most once per
// refresh period: every probe reads two of them a minute, and the answer may
// be that old (the probe itself reads only once a minute). A change made
// through this server is seen at once.
class KillSwitchCache
{
public:
    KillSwitchCache(KillSwitchStore &store, std::chrono::milliseconds refresh);

    // Empty when the database cannot be read.
    std::optional<bool> isEngaged(const QString &scope);
    void invalidate();

private:
    KillSwitchStore &store;
    const std::chrono::milliseconds refresh;
    std::mutex mutex;
    QSet<QString> engaged;
    std::chrono::steady_clock::time_point readAt;
    bool valid = false;
};

} // namespace Cloud
