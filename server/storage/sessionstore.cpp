#include "storage/sessionstore.h"

#include "storage/database.h"

namespace Cloud {

bool SessionStore::create(const QString &idHash, qint64 operatorId, const QString &csrf,
                          qint64 nowMs, qint64 expiresMs)
{
    QSqlQuery query;
    return database.exec(query,
                         QStringLiteral("INSERT INTO operator_sessions (id_hash, operator_id, csrf,"
                                        " created_ms, expires_ms) VALUES (?, ?, ?, ?, ?)"),
                         {idHash, operatorId, csrf, nowMs, expiresMs});
}

std::optional<OperatorSession> SessionStore::find(const QString &idHash, qint64 nowMs)
{
    QSqlQuery query;
    if (!database.exec(query,
                       QStringLiteral("SELECT o.id, o.name, o.role, o.disabled, s.csrf,"
                                      " s.expires_ms FROM operator_sessions s"
                                      " JOIN operators o ON o.id = s.operator_id"
                                      " WHERE s.id_hash = ? AND s.expires_ms > ?"),
                       {idHash, nowMs}) ||
        !query.next())
        return std::nullopt;
    OperatorSession session;
    session.who = Operator{query.value(0).toLongLong(), query.value(1).toString(),
                           query.value(2).toString(), query.value(3).toInt() != 0};
    session.csrf = query.value(4).toString();
    session.expiresMs = query.value(5).toLongLong();
    if (session.who.disabled)
        return std::nullopt;
    return session;
}

bool SessionStore::remove(const QString &idHash)
{
    QSqlQuery query;
    return database.exec(query, QStringLiteral("DELETE FROM operator_sessions WHERE id_hash = ?"),
                         {idHash});
}

int SessionStore::sweep(qint64 nowMs)
{
    QSqlQuery query;
    if (!database.exec(query, QStringLiteral("DELETE FROM operator_sessions WHERE expires_ms <= ?"),
                       {nowMs}))
        return 0;
    return query.numRowsAffected();
}

} // namespace Cloud
