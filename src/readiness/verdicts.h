#pragma once

#include "readiness/latestresults.h"
#include "readiness/verdict.h"

#include <QVector>

namespace Readiness {

// Every verdict, in the order a person reads them: call quality sending and
// receiving, call capacity, NAT keepalive, SIP ALG, name resolution, path.
QVector<Verdict> allVerdicts(const LatestResults &latest);

} // namespace Readiness
