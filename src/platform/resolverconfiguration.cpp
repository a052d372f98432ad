#include "platform/resolverconfiguration.h"

namespace Platform {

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

} // namespace Platform
