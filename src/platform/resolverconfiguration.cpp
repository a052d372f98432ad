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

ResolverConfiguration::ResolverConfiguration(const QString &resolvConf, const QString &stubUpstream)
    : resolvConf(resolvConf), stubUpstream(stubUpstream)
{
}

QList<QHostAddress> ResolverConfiguration::parseNameservers(const QByteArray &text)
{
    QList<QHostAddress> servers;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2 || words.at(0) != "nameserver")
            continue;
        const QHostAddress address(QString::fromLatin1(words.at(1)));
        if (!address.isNull())
            servers.append(address);
    }
    return servers;
}

bool ResolverConfiguration::isStubResolver(const QHostAddress &address)
{
    return address == QHostAddress(QStringLiteral("127.0.0.53"));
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
