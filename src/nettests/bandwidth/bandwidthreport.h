#pragma once

#include "nettests/bandwidth/phasestats.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QMap>

// The result document of a bandwidth run: the destination, the requested
// phase duration and, per phase and direction, the lowest, highest and
// average throughput in megabits per second. Phases are keyed by their
// BandwidthPhase value; a phase without a record reports 0 throughout.
QJsonObject bandwidthReport(const QHostAddress &destination, int phaseDuration,
                            const QMap<int, PhaseStats> &statistics);
