#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <memory>

class UdpRelay;

// The relay as the test-server program's command line describes it.
struct RelayOptions
{
    QString route;        // "<listen port>:<server address>:<server port>"
    QStringList rewrites; // "up:<from>=<to>" or "down:<from>=<to>"
    QString dropShare;    // "0.02": share dropped in each direction
    QString delayMs;      // "<min>-<max>": random delay in each direction

    // A listening relay, or nothing with the reason in *error.
    std::unique_ptr<UdpRelay> createRelay(const QHostAddress &bindAddress, QString *error) const;
};
