#pragma once

#include <QHostAddress>
#include <QRandomGenerator>
#include <QtGlobal>

// Probes talk to their protocol's fixed port, so each test listens on a
// loopback address of its own (127.64.0.0/10 has plenty) and suites running
// side by side never meet. listen(address) returns whether it could bind.
//
// QOVA_TEST_LOOPBACK names the one address to use instead, where spare
// loopback addresses do not work as on Linux: under Wine a datagram socket
// bound to one is bound to the wildcard address and answers from 127.0.0.1,
// which a probe's socket connected to the spare address never accepts. With
// one address, a suite runs one server per fixed port at a time.
inline QHostAddress configuredTestLoopback()
{
    const QByteArray configured = qgetenv("QOVA_TEST_LOOPBACK");
    return configured.isEmpty() ? QHostAddress() : QHostAddress(QString::fromLatin1(configured));
}

template <typename Listen> QHostAddress listenOnSpareLoopback(Listen listen)
{
    const QHostAddress configured = configuredTestLoopback();
    if (!configured.isNull())
        return listen(configured) ? configured : QHostAddress();
    for (int attempt = 0; attempt < 50; ++attempt) {
        const quint32 host = (127u << 24) |
                             ((64u + QRandomGenerator::global()->bounded(64u)) << 16) |
                             (QRandomGenerator::global()->bounded(256u) << 8) |
                             (1u + QRandomGenerator::global()->bounded(254u));
        const QHostAddress address(host);
        if (listen(address))
            return address;
    }
    return QHostAddress();
}
