#pragma once

#include <QString>
#include <QVector>

#include <optional>

namespace Cloud {

class Database;

// A person or tool of the provider that uses the operator API. Only the
// token's hash is kept: a stolen database lets nobody in.
struct Operator
{
    qint64 id = 0;
    QString name;
    QString role; // "admin", "operator" or "read-only"
    bool disabled = false;
};

class OperatorStore
{
public:
    explicit OperatorStore(Database &database) : database(database) {}

    qint64 create(const QString &name, const QString &role, const QString &tokenHash);
    std::optional<Operator> byTokenHash(const QString &tokenHash);
    QVector<Operator> all();
    bool setTokenHash(const QString &name, const QString &tokenHash);
    bool setDisabled(const QString &name, bool disabled);

    static bool isRole(const QString &role);

private:
    Database &database;
};

} // namespace Cloud
