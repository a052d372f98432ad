#pragma once

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace Cloud {

class Database;

// A probe as the server knows it: bound to the tenant whose credentials it
// first came with, and what it last told about itself.
struct Probe
{
    QString code;
    qint64 tenantId = 0;
    QString tenantName;
    qint64 firstSeenMs = 0;
    qint64 lastSeenMs = 0;
    QString lastAddress;
    QString version;
    QString os;
    QString hashText;
    QString words;
    QJsonObject tags;
    QString testNote;
    int worstRank = 0; // as the verdict refresher last found it
};

struct ProbeFilter
{
    enum class Order { Tenant, LeastRecentlySeen, MostRecentlySeen, WorstFirst, BestFirst };

    std::optional<qint64> tenantId;
    QString search;                     // a system code, its hash text or its four words
    std::optional<qint64> seenFromMs;   // last seen at or after
    std::optional<qint64> seenBeforeMs; // last seen before
    std::optional<int> worstRank;
    Order order = Order::Tenant;
    int limit = 100;
    int offset = 0;
};

struct ProbeMapping
{
    QString hashText;
    QString words;
    QString os;
    QString version;
    QJsonObject tags;
};

// When and from where a probe was last heard of.
struct Sighting
{
    QString code;
    QString address;
    qint64 seenMs = 0;
};

class ProbeStore
{
public:
    explicit ProbeStore(Database &database) : database(database) {}

    // Binds a code seen for the first time to the tenant; answers the tenant
    // the code is bound to, which for a known code may be another one.
    std::optional<qint64> bind(const QString &code, qint64 tenantId, const QString &address,
                               qint64 nowMs);
    bool touch(const QString &code, const QString &address, qint64 nowMs);
    // The same for many probes with one prepared statement, inside whatever
    // transaction the caller holds. The codes that have no row any more
    // are added to *gone.
    bool touchAll(const QVector<Sighting> &sightings, QStringList *gone);
    bool setMapping(const QString &code, const ProbeMapping &mapping);
    bool noteResult(const QString &code, const QString &version, const QString &testNote);
    std::optional<Probe> find(const QString &code);
    QVector<Probe> list(const ProbeFilter &filter);
    int count(const ProbeFilter &filter);

    // The order-free form of four words, so that a customer may read them
    // out in any order and case.
    static QString wordsKey(const QString &words);
    // A readiness level ("green", "amber", "red", "unknown") as the rank kept
    // for sorting, worse higher, and back.
    static std::optional<int> rankOfLevel(const QString &level);
    static QString levelOfRank(int rank);

private:
    QString whereOf(const ProbeFilter &filter, QVariantList *values) const;

    Database &database;
};

} // namespace Cloud
