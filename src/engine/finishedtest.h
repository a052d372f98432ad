#pragma once

#include "engine/commandrequest.h"
#include "engine/zelk.h"
#include "readiness/historyrecord.h"
#include "readiness/historystore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// The engine's side of the local history: it turns each run it finishes into
// the history's plain record and hands that to the store, which knows nothing
// of the engine.
namespace Readiness {

// The history's row for a run the engine has just finished.
HistoryRecord recordOfFinishedTest(const CommandRequest &request, const QString &type,
                                   const QJsonObject &data, bool success, const QDateTime &nowUtc);

// Keeps every run the engine finishes in the store, for as long as both live.
// Inline, so that the engine's library does not depend on the history's.
inline void keepHistoryOf(Zelk &engine, HistoryStore &store)
{
    QObject::connect(&engine, &Zelk::testRecorded, &store,
                     [&store](const CommandRequest &request, const QString &type,
                              const QJsonObject &data, bool success) {
                         store.record(recordOfFinishedTest(request, type, data, success,
                                                           QDateTime::currentDateTimeUtc()));
                     });
}

} // namespace Readiness
