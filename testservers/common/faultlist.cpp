/*
 * Splits the text at commas and each item at its first equals sign, trims both halves, and gives
 * up on the whole list at the first bad value.
 */
#include "faultlist.h"

#include <QStringList>

std::optional<FaultList> parseFaultList(const QString &text)
{
    FaultList faults;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = item.section(QLatin1Char('='), 0, 0).trimmed();
        bool ok = true;
        const int value = item.contains(QLatin1Char('='))
                              ? item.section(QLatin1Char('='), 1).trimmed().toInt(&ok)
                              : 1;
        if (!ok || value < 0)
            return std::nullopt;
        faults.append({name, value});
    }
    return faults;
}
