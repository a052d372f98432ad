#pragma once

#include "storage/database.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A fresh, empty database of either engine for one test: SQLite in a
// temporary folder, or the suite's private PostgreSQL (started by the CTest
// fixture postgres.sh) with its schema dropped first.
class CloudTestDatabase
{
public:
    static QString postgresUrl(const QString &file = QStringLiteral("url"))
    {
        QFile url(QStringLiteral(QOVA_TEST_POSTGRES_DIR "/") + file);
        if (!url.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(url.readAll()).trimmed();
    }

    // engine: "sqlite" or "postgresql".
    static Cloud::DatabaseLocation location(const QString &engine, const QTemporaryDir &folder)
    {
        if (engine == QLatin1String("sqlite"))
            return Cloud::DatabaseLocation::inDataDirectory(folder.path());
        QString error;
        const auto location = Cloud::DatabaseLocation::parse(postgresUrl(), &error);
        return location ? *location : Cloud::DatabaseLocation{};
    }

    static void wipe(Cloud::Database &database)
    {
        if (!database.isPostgreSQL())
            return;
        QSqlQuery query(database.connection());
        query.exec(QStringLiteral("DROP SCHEMA public CASCADE"));
        query.exec(QStringLiteral("CREATE SCHEMA public"));
    }
};

// The PostgreSQL rows need the fixture: without it they fail rather than
// pass unseen.
#define QOVA_REQUIRE_POSTGRES(engine)                                                              \
    do {                                                                                           \
        if ((engine) == QLatin1String("postgresql") && CloudTestDatabase::postgresUrl().isEmpty()) \
            QFAIL("no private PostgreSQL: the postgres.sh fixture did not run");                   \
    } while (false)
