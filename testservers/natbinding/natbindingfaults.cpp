#include "natbindingfaults.h"

#include <QStringList>

std::optional<NatBindingFaults> NatBindingFaults::parse(const QString &text)
{
    NatBindingFaults faults;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = true;
        const int value = item.contains(QLatin1Char('='))
                              ? item.section(QLatin1Char('='), 1).trimmed().toInt(&ok)
                              : 1;
        if (!ok || value < 0)
            return std::nullopt;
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
        else if (name == QLatin1String("wrong-interval"))
            faults.wrongInterval = value != 0;
        else if (name == QLatin1String("size"))
            faults.answerSize = qMin(value, 65507);
        else if (name == QLatin1String("cut-off"))
            faults.cutOff = value;
        else
            return std::nullopt;
    }
    return faults;
}
