#pragma once

#include <QString>

namespace Cloud {

class Database;

// The pre-qualifications customers started from their probes' tray menus.
class PrequalStore
{
public:
    explicit PrequalStore(Database &database) : database(database) {}

    bool create(const QString &id, const QString &probeCode, const QString &address, qint64 nowMs);
    int countFor(const QString &probeCode);

private:
    Database &database;
};

} // namespace Cloud
