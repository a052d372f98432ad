#pragma once

#include "readiness/historyrecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

class CommandRequest;
class Zelk;

namespace Readiness {

// The history's row for a run the engine has just finished.
HistoryRecord recordOfFinishedTest(const CommandRequest &request, const QString &type,
                                   const QJsonObject &data, bool success, const QDateTime &nowUtc);

class HistoryStore;
// Keeps every run the engine finishes in the store, for as long as both live.
void keepHistoryOf(Zelk &engine, HistoryStore &store);

} // namespace Readiness
