#pragma once

#include <QString>

class QSettings;
class QSqlDatabase;

namespace Readiness {

// The local history lives beside the settings file, so that the service's
// state directory or the user's configuration folder holds both.
QString defaultHistoryPath(const QSettings &settings);

// Creates the table and its index when missing; true when the database is
// usable for writing afterwards.
bool createHistorySchema(QSqlDatabase &database);

inline constexpr char historyFileName[] = "history.sqlite";
// How long results are kept.
inline constexpr int historyRetentionDays = 30;

} // namespace Readiness
