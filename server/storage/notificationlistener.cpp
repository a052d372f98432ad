#include "storage/notificationlistener.h"

#include "storage/database.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

namespace Cloud {

NotificationListener::NotificationListener(Database &database, QStringList channels,
                                           Notified notified, std::function<void()> connected)
    : database(database), channels(std::move(channels)), notified(std::move(notified)),
      connected(std::move(connected))
{
}

NotificationListener::~NotificationListener()
{
    stop();
}

void NotificationListener::stop()
{
    requestInterruption();
    quit();
    wait();
}

void NotificationListener::run()
{
    bool listening = false;
    QObject receiver;
    const auto listen = [&]() {
        QSqlDatabase db = database.connection();
        if (!db.isOpen())
            return false;
        for (const QString &channel : channels)
            if (!db.driver()->subscribeToNotification(channel)) {
                qWarning().noquote()
                    << "Cannot listen on" << channel << ":" << db.driver()->lastError().text();
                db.close();
                return false;
            }
        QObject::disconnect(db.driver(), nullptr, &receiver, nullptr);
        QObject::connect(
            db.driver(),
            QOverload<const QString &, QSqlDriver::NotificationSource, const QVariant &>::of(
                &QSqlDriver::notification),
            &receiver,
            [this](const QString &channel, QSqlDriver::NotificationSource,
                   const QVariant &payload) { notified(channel, payload.toString()); });
        connected();
        return true;
    };
    listening = listen();
    // A dropped connection delivers nothing and says nothing: ask it.
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &receiver, [&]() {
        if (isInterruptionRequested())
            return;
        if (listening) {
            QSqlQuery ping(database.connection());
            if (ping.exec(QStringLiteral("SELECT 1")))
                return;
            database.connection().close();
            listening = false;
        }
        listening = listen();
    });
    check.start(5000);
    exec();
    check.stop();
    if (listening)
        for (const QString &channel : channels)
            database.connection().driver()->unsubscribeFromNotification(channel);
    database.connection().close();
}

} // namespace Cloud
