#include "storage/operatorstore.h"

#include "storage/database.h"

#include <QDateTime>

namespace Cloud {

bool OperatorStore::isRole(const QString &role)
{
    return role == QLatin1String("admin") || role == QLatin1String("operator") ||
           role == QLatin1String("read-only");
}

qint64 OperatorStore::create(const QString &name, const QString &role, const QString &tokenHash)
{
    QSqlQuery query;
    if (!database.exec(query,
                       QStringLiteral("INSERT INTO operators (name, role, token_hash, created_ms)"
                                      " VALUES (?, ?, ?, ?)"),
                       {name, role, tokenHash, QDateTime::currentMSecsSinceEpoch()}))
        return 0;
    const auto created = byTokenHash(tokenHash);
    return created ? created->id : 0;
}

std::optional<Operator> OperatorStore::byTokenHash(const QString &tokenHash)
{
    QSqlQuery query;
    if (!database.exec(query,
                       QStringLiteral("SELECT id, name, role, disabled FROM operators"
                                      " WHERE token_hash = ?"),
                       {tokenHash}) ||
        !query.next())
        return std::nullopt;
    return Operator{query.value(0).toLongLong(), query.value(1).toString(),
                    query.value(2).toString(), query.value(3).toInt() != 0};
}

QVector<Operator> OperatorStore::all()
{
    QVector<Operator> operators;
    QSqlQuery query;
    if (database.exec(query, QStringLiteral("SELECT id, name, role, disabled FROM operators"
                                            " ORDER BY name")))
        while (query.next())
            operators << Operator{query.value(0).toLongLong(), query.value(1).toString(),
                                  query.value(2).toString(), query.value(3).toInt() != 0};
    return operators;
}

bool OperatorStore::setTokenHash(const QString &name, const QString &tokenHash)
{
    QSqlQuery query;
    return database.exec(query,
                         QStringLiteral("UPDATE operators SET token_hash = ? WHERE name = ?"),
                         {tokenHash, name}) &&
           query.numRowsAffected() == 1;
}

bool OperatorStore::setDisabled(const QString &name, bool disabled)
{
    QSqlQuery query;
    return database.exec(query, QStringLiteral("UPDATE operators SET disabled = ? WHERE name = ?"),
                         {disabled ? 1 : 0, name}) &&
           query.numRowsAffected() == 1;
}

} // namespace Cloud
