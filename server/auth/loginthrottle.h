#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Cloud {

// Failed logins per source address: after too many in one window the
// address is refused without a check until the window has passed, so a
// password cannot be guessed and Argon2id cannot be turned into a way to
// burn the server's CPU.
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    LoginThrottle(int failuresAllowed, std::chrono::seconds window);

    bool isBlocked(const std::string &address, Clock::time_point now = Clock::now());
    void recordFailure(const std::string &address, Clock::time_point now = Clock::now());

private:
    struct Window
    {
        Clock::time_point start;
        int failures = 0;
    };
    void forgetOld(Clock::time_point now);

    const int failuresAllowed;
    const std::chrono::seconds window;
    std::mutex mutex;
    std::unordered_map<std::string, Window> windows;
    Clock::time_point lastCleanup;
};

} // namespace Cloud
