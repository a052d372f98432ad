#pragma once

#include "reversetraceroute/hopprober.h"

#include <QHash>
#include <QList>
#include <QSet>

// A path written down instead of probed: the routers at depths 1, 2, ... in
// order; any deeper echo reaches the target itself, as a real one would.
// Depths can be made silent (never answered) or slow.
class ScriptedHopProber
{
public:
    ScriptedHopProber(QList<QHostAddress> routers, qint64 roundTrip = 5);

    void setSilent(int ttl) { silent.insert(ttl); }
    void setDelay(int ttl, int milliseconds) { delays.insert(ttl, milliseconds); }

    HopProber prober() const;

private:
    QList<QHostAddress> routers;
    qint64 roundTrip;
    QSet<int> silent;
    QHash<int, int> delays;
};
