/*
 * Maps the parsed name and value pairs onto the fields, starting from a well-behaved server. One
 * unknown name rejects the whole text, and of a repeated name the last value wins.
 */
#include "natbindingfaults.h"

#include "common/faultlist.h"

std::optional<NatBindingFaults> NatBindingFaults::parse(const QString &text)
{
    NatBindingFaults faults;
    const std::optional<FaultList> list = parseFaultList(text);
    if (!list)
        return std::nullopt;
    // A bare name arrives with the value 1, so "cut-off=20,duplicate" sets cutOff to 20 and
    // duplicate to true, while "duplicate=0" leaves it off.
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
        else if (name == QLatin1String("wrong-test-identifier"))
            faults.wrongTestIdentifier = value != 0;
        else if (name == QLatin1String("straggler"))
            faults.straggler = value;
        else if (name == QLatin1String("size"))
            faults.answerSize = qMin(value, 65507);
        else if (name == QLatin1String("cut-off"))
            faults.cutOff = value;
        else
            return std::nullopt;
    }
    return faults;
}
