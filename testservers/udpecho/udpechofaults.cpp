/*
 * Turns fault text into settings for the echo server, refusing the whole text when a single name
 * is unknown.
 */
#include "udpechofaults.h"

#include "common/faultlist.h"

std::optional<UdpEchoFaults> UdpEchoFaults::parse(const QString &text)
{
    // Faults the text does not name keep their defaults, which leave the echo undisturbed.
    UdpEchoFaults faults;
    const std::optional<FaultList> list = parseFaultList(text);
    if (!list)
        return std::nullopt;
    // Only junk is clamped: 70000 becomes 65507, while a negative size passes through and means no
    // junk.
    for (const auto &[name, value] : *list) {
        if (name == QLatin1String("drop-every"))
            faults.dropEvery = value;
        else if (name == QLatin1String("answer-first"))
            faults.answerFirst = value;
        else if (name == QLatin1String("delay"))
            faults.delayMs = value;
        else if (name == QLatin1String("duplicate"))
            faults.duplicate = value != 0;
        else if (name == QLatin1String("wrong-identifier"))
            faults.wrongIdentifier = value != 0;
        else if (name == QLatin1String("junk"))
            faults.junkSize = qMin(value, 65507);
        else
            return std::nullopt;
    }
    return faults;
}
