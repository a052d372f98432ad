#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

namespace Cloud {

class Database;

struct AuditEntry
{
    qint64 atMs = 0;
    QString actor;
    QString action;
    QJsonObject detail;
};

// Every change an operator or the admin command makes, with who and when.
class AuditLog
{
public:
    explicit AuditLog(Database &database) : database(database) {}

    bool record(const QString &actor, const QString &action, const QJsonObject &detail);
    QVector<AuditEntry> recent(int limit);

private:
    Database &database;
};

} // namespace Cloud
