#include "auth/loginthrottle.h"

namespace Cloud {

LoginThrottle::LoginThrottle(int failuresAllowed, std::chrono::seconds window)
    : failuresAllowed(failuresAllowed), window(window)
{
}

bool LoginThrottle::isBlocked(const std::string &address, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = windows.find(address);
    if (it == windows.end())
        return false;
    if (now - it->second.start >= window) {
        windows.erase(it);
        return false;
    }
    return it->second.failures >= failuresAllowed;
}

void LoginThrottle::recordFailure(const std::string &address, Clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex);
    forgetOld(now);
    Window &entry = windows[address];
    if (entry.failures == 0 || now - entry.start >= window)
        entry = Window{now, 0};
    ++entry.failures;
}

void LoginThrottle::forgetOld(Clock::time_point now)
{
    // Bounded by the addresses that failed within one window.
    if (now - lastCleanup < window)
        return;
    lastCleanup = now;
    for (auto it = windows.begin(); it != windows.end();)
        it = now - it->second.start >= window ? windows.erase(it) : std::next(it);
}

} // namespace Cloud
