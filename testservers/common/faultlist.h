#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The reference servers' misbehaviours are given as "name[=value],...": a
// name alone means 1. Nothing is returned when a value is not a number of 0
// or more, so a typo on the command line fails loudly instead of silently
// running a well-behaved server.
using FaultList = QList<QPair<QString, int>>;
std::optional<FaultList> parseFaultList(const QString &text);
