#pragma once

#include "auth/loginthrottle.h"

#include <QtGlobal>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Cloud {

class TenantStore;

// Checks a probe's HTTP Basic credentials against its tenant's Argon2id
// hash. A probe asks every 30 s, and Argon2id is slow on purpose, so a
// credential that passed is remembered for a few minutes under a keyed hash
// (never the password itself); a changed password is checked afresh once
// the entry runs out, or at once after forget().
class TenantAuthenticator
{
public:
    enum class Outcome { Challenge, Refused, Throttled, Accepted };
    struct Result
    {
        Outcome outcome;
        qint64 tenantId = 0;
    };

    TenantAuthenticator(TenantStore &tenants, LoginThrottle &throttle,
                        std::chrono::seconds remember = std::chrono::seconds(300));

    // authorization: the request's Authorization header, empty when absent.
    Result check(const std::string &authorization, const std::string &address);
    void forget();

private:
    struct Remembered
    {
        qint64 tenantId;
        std::chrono::steady_clock::time_point until;
    };

    TenantStore &tenants;
    LoginThrottle &throttle;
    const std::chrono::seconds remember;
    std::mutex mutex;
    std::unordered_map<std::string, Remembered> cache;
};

} // namespace Cloud
