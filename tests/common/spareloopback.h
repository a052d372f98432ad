#pragma once

#include <QHostAddress>
#include <QRandomGenerator>

// Probes talk to their protocol's fixed port, so each test listens on a
// loopback address of its own (127.64.0.0/10 has plenty) and suites running
// side by side never meet. listen(address) returns whether it could bind.
template <typename Listen> QHostAddress listenOnSpareLoopback(Listen listen)
{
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
