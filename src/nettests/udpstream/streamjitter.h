#pragma once

#include <QMap>
#include <QtGlobal>

// Jitter of a received stream as the probe reports it: the sample standard
// deviation of the inter-arrival times per sequence step, so that a lost
// packet does not count as one long gap. It is not the smoothed RFC 3550
// interarrival jitter. The result has the unit of the arrival times; with
// fewer than three packets it is not a number.
double interArrivalJitter(const QMap<quint16, qint64> &arrivals);
