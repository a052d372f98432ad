#include "readiness/verdicts.h"
#include "readiness/callcapacity.h"
#include "readiness/callquality.h"
#include "readiness/nameresolution.h"
#include "readiness/natkeepalive.h"
#include "readiness/pathquality.h"
#include "readiness/sipalgcheck.h"

namespace Readiness {

QVector<Verdict> allVerdicts(const LatestResults &latest)
{
    return {callQuality(Direction::Up, latest),
            callQuality(Direction::Down, latest),
            callCapacity(latest),
            natKeepalive(latest),
            sipAlgCheck(latest),
            nameResolution(latest),
            pathQuality(latest)};
}

} // namespace Readiness
