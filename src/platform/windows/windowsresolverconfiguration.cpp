#include "platform/resolverconfiguration.h"

// Winsock first: the IP Helper headers need its types.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>

namespace Platform {

namespace {

QHostAddress hostAddress(const SOCKET_ADDRESS &address)
{
    QHostAddress host;
    if (address.lpSockaddr && address.iSockaddrLength >= int(sizeof(sockaddr)))
        host.setAddress(address.lpSockaddr);
    return host;
}

} // namespace

ResolverConfiguration ResolverConfiguration::system()
{
    return ResolverConfiguration(QString(), QString());
}

QList<QHostAddress> ResolverConfiguration::dnsServers() const
{
    constexpr ULONG flags =
        GAA_FLAG_INCLUDE_PREFIX | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_ANYCAST;
    ULONG size = 0;
    if (GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, nullptr, &size) != ERROR_BUFFER_OVERFLOW)
        return {};
    // Aligned for the records the call lays out in it.
    std::vector<unsigned long long> buffer((size + sizeof(unsigned long long) - 1) /
                                           sizeof(unsigned long long));
    auto *adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data());
    if (GetAdaptersAddresses(AF_UNSPEC, flags, nullptr, adapters, &size) != NO_ERROR)
        return {};

    QList<QHostAddress> servers;
    for (const IP_ADAPTER_ADDRESSES *adapter = adapters; adapter; adapter = adapter->Next) {
        for (const IP_ADAPTER_DNS_SERVER_ADDRESS *server = adapter->FirstDnsServerAddress; server;
             server = server->Next) {
            const QHostAddress address = hostAddress(server->Address);
            if (!address.isNull() && !servers.contains(address))
                servers.append(address);
        }
    }
    return servers;
}

} // namespace Platform
