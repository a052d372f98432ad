#include "storage/auditlog.h"

#include "storage/database.h"

#include <QDateTime>
#include <QJsonDocument>

namespace Cloud {

bool AuditLog::record(const QString &actor, const QString &action, const QJsonObject &detail)
{
    QSqlQuery query;
    return database.exec(
        query,
        QStringLiteral("INSERT INTO audit_log (at_ms, actor, action, detail) VALUES (?, ?, ?, ?)"),
        {QDateTime::currentMSecsSinceEpoch(), actor, action,
         QString::fromUtf8(QJsonDocument(detail).toJson(QJsonDocument::Compact))});
}

QVector<AuditEntry> AuditLog::recent(int limit)
{
    QVector<AuditEntry> entries;
    QSqlQuery query;
    if (database.exec(query,
                      QStringLiteral("SELECT at_ms, actor, action, detail FROM audit_log"
                                     " ORDER BY id DESC LIMIT ?"),
                      {qBound(1, limit, 10000)}))
        while (query.next())
            entries << AuditEntry{
                query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString(),
                QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object()};
    return entries;
}

} // namespace Cloud
