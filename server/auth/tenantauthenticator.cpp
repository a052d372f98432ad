#include "auth/tenantauthenticator.h"

#include "auth/basiccredentials.h"
#include "auth/secrets.h"
#include "storage/tenantstore.h"

namespace Cloud {

namespace {
constexpr std::size_t cacheLimit = 200000;
}

TenantAuthenticator::TenantAuthenticator(TenantStore &tenants, LoginThrottle &throttle,
                                         std::chrono::seconds remember)
    : tenants(tenants), throttle(throttle), remember(remember)
{
}

TenantAuthenticator::Result TenantAuthenticator::check(const std::string &authorization,
                                                       const std::string &address)
{
    const auto credentials = BasicCredentials::parse(authorization);
    if (!credentials)
        return {Outcome::Challenge};
    if (throttle.isBlocked(address))
        return {Outcome::Throttled};

    QByteArray material = credentials->user.toUtf8();
    material.append('\0').append(credentials->password);
    const QByteArray key = Secrets::cacheKey(material);
    const std::string cacheEntry(key.constData(), static_cast<std::size_t>(key.size()));
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = cache.find(cacheEntry);
        if (it != cache.end() && it->second.until > now)
            return {Outcome::Accepted, it->second.tenantId};
    }

    const auto tenant = tenants.byUser(credentials->user);
    // An unknown user costs the same check as a wrong password, so the
    // answer's time does not tell which user names exist.
    static const QString decoy = Secrets::hashPassword(QByteArrayLiteral("decoy"));
    const bool valid =
        Secrets::verifyPassword(tenant ? tenant->passwordHash : decoy, credentials->password) &&
        tenant.has_value();
    if (!valid) {
        throttle.recordFailure(address);
        return {Outcome::Refused};
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (cache.size() >= cacheLimit)
        cache.clear();
    cache[cacheEntry] = Remembered{tenant->id, now + remember};
    return {Outcome::Accepted, tenant->id};
}

void TenantAuthenticator::forget()
{
    std::lock_guard<std::mutex> lock(mutex);
    cache.clear();
}

} // namespace Cloud
