#pragma once

#include "storage/operatorstore.h"

#include <QString>

#include <optional>

namespace Cloud {

class Database;

// A signed-in operator as a session finds them: the account as it is now
// (a disabled account ends its sessions at once) and the session's CSRF token.
struct OperatorSession
{
    Operator who;
    QString csrf;
    qint64 expiresMs = 0;
};

// The dashboard's sessions, by the hash of their id. Kept in the database so
// that every instance behind a balancer knows every sign-in.
class SessionStore
{
public:
    explicit SessionStore(Database &database) : database(database) {}

    bool create(const QString &idHash, qint64 operatorId, const QString &csrf, qint64 nowMs,
                qint64 expiresMs);
    // Nothing for an unknown or expired session, or a disabled account.
    std::optional<OperatorSession> find(const QString &idHash, qint64 nowMs);
    bool remove(const QString &idHash);
    // Removes expired sessions; how many.
    int sweep(qint64 nowMs);

private:
    Database &database;
};

} // namespace Cloud
