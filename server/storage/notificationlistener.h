#pragma once

#include <QStringList>
#include <QThread>

#include <atomic>
#include <functional>

namespace Cloud {

class Database;

// Listens on PostgreSQL channels on a connection of its own, in a thread of
// its own (Qt's driver delivers notifications through that thread's event
// loop). When the connection is lost it opens a new one and says so through
// connected(), since notifications sent meanwhile are gone: the owner then
// rereads what it keeps.
class NotificationListener : public QThread
{
public:
    using Notified = std::function<void(const QString &channel, const QString &payload)>;

    NotificationListener(Database &database, QStringList channels, Notified notified,
                         std::function<void()> connected);
    ~NotificationListener() override;

    void stop();

protected:
    void run() override;

private:
    Database &database;
    const QStringList channels;
    const Notified notified;
    const std::function<void()> connected;
};

} // namespace Cloud
