#pragma once

#include <QString>
#include <QStringList>

namespace Cloud {

class Database;

// Each probe's worst readiness level as last worked out, kept beside the
// probe so that the fleet sorts and filters on it without working out the
// verdicts of thousands of probes per page.
class VerdictStore
{
public:
    explicit VerdictStore(Database &database) : database(database) {}

    // Probes that posted anything at or after the time.
    QStringList postedSince(qint64 sinceMs, int limit);
    // Probes never worked out, or last worked out before the time (results
    // age out of the verdicts without any new post), the oldest first.
    QStringList checkedBefore(qint64 beforeMs, int limit);
    bool setWorst(const QString &code, int rank, qint64 nowMs);

private:
    Database &database;
};

} // namespace Cloud
