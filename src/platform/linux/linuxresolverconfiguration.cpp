#include "platform/resolverconfiguration.h"

#include <QFile>

namespace Platform {

namespace {

QList<QHostAddress> readNameservers(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A resolver configuration is a few lines; a huge file is not one.
    return ResolverConfiguration::parseNameservers(file.read(1 << 20));
}

void appendOnce(QList<QHostAddress> &list, const QHostAddress &address)
{
    if (!list.contains(address))
        list.append(address);
}

} // namespace

ResolverConfiguration ResolverConfiguration::system()
{
    // systemd-resolved keeps the servers it forwards to in its own
    // resolv.conf-style file beside the stub's.
    return ResolverConfiguration(QStringLiteral("/etc/resolv.conf"),
                                 QStringLiteral("/run/systemd/resolve/resolv.conf"));
}

QList<QHostAddress> ResolverConfiguration::dnsServers() const
{
    QList<QHostAddress> servers;
    for (const QHostAddress &server : readNameservers(resolvConf)) {
        if (!isStubResolver(server)) {
            appendOnce(servers, server);
            continue;
        }
        const QList<QHostAddress> upstream = readNameservers(stubUpstream);
        if (upstream.isEmpty()) {
            appendOnce(servers, server); // the stub is all we know of
            continue;
        }
        for (const QHostAddress &address : upstream)
            if (!isStubResolver(address))
                appendOnce(servers, address);
    }
    return servers;
}

} // namespace Platform
