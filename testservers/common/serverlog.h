#pragma once

#include <QString>

// One line per event on standard output, so that the lab script and a person
// watching can follow what the reference servers do.
void serverLog(const QString &line);
