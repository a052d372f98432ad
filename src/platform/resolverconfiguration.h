#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace Platform {

// The DNS servers the machine's resolver is configured with. Where the
// configuration names a local stub resolver (systemd-resolved's 127.0.0.53),
// the stub's own upstream servers stand in its place, since those are what
// the machine's name resolution depends on.
class ResolverConfiguration
{
public:
    // The machine's configuration files. On Windows the configuration is
    // every network adapter's, and no file is read.
    static ResolverConfiguration system();

    // resolvConf: a file in resolv.conf syntax; stubUpstream: the file in
    // which the stub resolver lists its upstream servers (may be missing).
    ResolverConfiguration(const QString &resolvConf, const QString &stubUpstream);

    // Servers in the order configured, without duplicates. An unreadable
    // configuration has none. On Windows: the DNS servers of every adapter,
    // in whatever state, as GetAdaptersAddresses lists them.
    QList<QHostAddress> dnsServers() const;

    // The "nameserver" lines of resolv.conf text, in order; malformed lines
    // and comments are skipped.
    static QList<QHostAddress> parseNameservers(const QByteArray &text);

    static bool isStubResolver(const QHostAddress &address);

private:
    QString resolvConf;
    QString stubUpstream;
};

} // namespace Platform
