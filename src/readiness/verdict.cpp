#include "readiness/verdict.h"

namespace Readiness {

QString levelName(Level level)
{
    switch (level) {
    case Level::Green:
        return QStringLiteral("green");
    case Level::Amber:
        return QStringLiteral("amber");
    case Level::Red:
        return QStringLiteral("red");
    case Level::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

Level worstLevel(const QVector<Verdict> &verdicts)
{
    Level worst = Level::Unknown;
    for (const Verdict &verdict : verdicts) {
        if (verdict.level == Level::Unknown)
            continue;
        if (worst == Level::Unknown || int(verdict.level) > int(worst))
            worst = verdict.level;
    }
    return worst;
}

} // namespace Readiness
