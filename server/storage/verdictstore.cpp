#include "storage/verdictstore.h"

#include "storage/database.h"

namespace Cloud {

QStringList VerdictStore::postedSince(qint64 sinceMs, int limit)
{
    QSqlQuery query;
    QStringList codes;
    if (database.exec(query,
                      QStringLiteral("SELECT DISTINCT probe_code FROM results"
                                     " WHERE received_ms >= ? LIMIT ?"),
                      {sinceMs, limit}))
        while (query.next())
            codes << query.value(0).toString();
    return codes;
}

QStringList VerdictStore::checkedBefore(qint64 beforeMs, int limit)
{
    QSqlQuery query;
    QStringList codes;
    if (database.exec(query,
                      QStringLiteral("SELECT code FROM probes WHERE verdict_ms IS NULL"
                                     " OR verdict_ms < ? ORDER BY COALESCE(verdict_ms, 0), code"
                                     " LIMIT ?"),
                      {beforeMs, limit}))
        while (query.next())
            codes << query.value(0).toString();
    return codes;
}

bool VerdictStore::setWorst(const QString &code, int rank, qint64 nowMs)
{
    QSqlQuery query;
    return database.exec(
        query, QStringLiteral("UPDATE probes SET worst_rank = ?, verdict_ms = ? WHERE code = ?"),
        {rank, nowMs, code});
}

} // namespace Cloud
