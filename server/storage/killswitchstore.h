#pragma once

#include <QSet>
#include <QString>
#include <QVector>

#include <optional>

namespace Cloud {

class Database;

struct KillSwitch
{
    QString scope; // "killall" or a system code
    qint64 engagedMs = 0;
    QString engagedBy;
};

class KillSwitchStore
{
public:
    explicit KillSwitchStore(Database &database) : database(database) {}

    bool engage(const QString &scope, const QString &by, qint64 nowMs);
    // False when it was not engaged.
    bool release(const QString &scope);
    // Empty when the database cannot be read: a caller must not take that
    // for "nothing engaged".
    std::optional<QVector<KillSwitch>> all();
    // On PostgreSQL every change is announced here to all instances.
    static QString notificationChannel() { return QStringLiteral("qova_killswitches"); }

private:
    void announce(const QString &scope);
    Database &database;
};

} // namespace Cloud
