#include "storage/probestore.h"

#include "storage/database.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace Cloud {

namespace {

const QString columns = QStringLiteral(
    "SELECT p.code, p.tenant_id, t.name, p.first_seen_ms, p.last_seen_ms, p.last_address,"
    " p.version, p.os, p.hash_text, p.words, p.tags, p.test_note,"
    " p.worst_rank FROM probes p JOIN tenants t ON t.id = p.tenant_id ");

Probe probeOf(const QSqlQuery &query)
{
    Probe probe;
    probe.code = query.value(0).toString();
    probe.tenantId = query.value(1).toLongLong();
    probe.tenantName = query.value(2).toString();
    probe.firstSeenMs = query.value(3).toLongLong();
    probe.lastSeenMs = query.value(4).toLongLong();
    probe.lastAddress = query.value(5).toString();
    probe.version = query.value(6).toString();
    probe.os = query.value(7).toString();
    probe.hashText = query.value(8).toString();
    probe.words = query.value(9).toString();
    probe.tags = QJsonDocument::fromJson(query.value(10).toString().toUtf8()).object();
    probe.testNote = query.value(11).toString();
    probe.worstRank = query.value(12).toInt();
    return probe;
}

void bindAll(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values)
        query.addBindValue(value);
}

} // namespace

QString ProbeStore::wordsKey(const QString &words)
{
    QStringList parts =
        words.toLower().split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    parts.sort();
    return parts.join(QLatin1Char(' '));
}

namespace {
const QStringList levelsByRank = {QStringLiteral("unknown"), QStringLiteral("green"),
                                  QStringLiteral("amber"), QStringLiteral("red")};
} // namespace

std::optional<int> ProbeStore::rankOfLevel(const QString &level)
{
    const int rank = levelsByRank.indexOf(level);
    return rank < 0 ? std::nullopt : std::optional<int>(rank);
}

QString ProbeStore::levelOfRank(int rank)
{
    return levelsByRank.value(rank, levelsByRank.first());
}

std::optional<qint64> ProbeStore::bind(const QString &code, qint64 tenantId, const QString &address,
                                       qint64 nowMs)
{
    QSqlQuery query;
    if (!database.exec(query,
                       QStringLiteral("INSERT INTO probes (code, tenant_id, first_seen_ms,"
                                      " last_seen_ms, last_address) VALUES (?, ?, ?, ?, ?)"
                                      " ON CONFLICT (code) DO NOTHING"),
                       {code, tenantId, nowMs, nowMs, address}))
        return std::nullopt;
    if (!database.exec(query, QStringLiteral("SELECT tenant_id FROM probes WHERE code = ?"),
                       {code}) ||
        !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

bool ProbeStore::touch(const QString &code, const QString &address, qint64 nowMs)
{
    QSqlQuery query;
    return database.exec(query,
                         QStringLiteral("UPDATE probes SET last_seen_ms = ?, last_address = ?"
                                        " WHERE code = ?"),
                         {nowMs, address, code});
}

bool ProbeStore::touchAll(const QVector<Sighting> &sightings, QStringList *gone)
{
    QSqlQuery query(database.connection());
    // Another instance may have written a later sighting since this one was
    // recorded: that one stays. The row still counts as found.
    if (!query.prepare(QStringLiteral(
            "UPDATE probes SET"
            " last_address = CASE WHEN last_seen_ms > ? THEN last_address ELSE ? END,"
            " last_seen_ms = CASE WHEN last_seen_ms > ? THEN last_seen_ms ELSE ? END"
            " WHERE code = ?")))
        return false;
    for (const Sighting &sighting : sightings) {
        query.bindValue(0, sighting.seenMs);
        query.bindValue(1, sighting.address.isNull() ? QStringLiteral("") : sighting.address);
        query.bindValue(2, sighting.seenMs);
        query.bindValue(3, sighting.seenMs);
        query.bindValue(4, sighting.code);
        if (!database.run(query))
            return false;
        if (query.numRowsAffected() == 0)
            *gone << sighting.code;
    }
    return true;
}

bool ProbeStore::setMapping(const QString &code, const ProbeMapping &mapping)
{
    QSqlQuery query;
    return database.exec(
        query,
        QStringLiteral("UPDATE probes SET hash_text = ?, words = ?, words_key = ?, os = ?,"
                       " version = ?, tags = ? WHERE code = ?"),
        {mapping.hashText, mapping.words, wordsKey(mapping.words), mapping.os, mapping.version,
         QString::fromUtf8(QJsonDocument(mapping.tags).toJson(QJsonDocument::Compact)), code});
}

bool ProbeStore::noteResult(const QString &code, const QString &version, const QString &testNote)
{
    // Nearly every result repeats what the row holds: then the row is left
    // alone, and not locked, so a result batch never waits for a last-seen
    // batch that holds it (PostgreSQL skips a row whose snapshot does not
    // match without waiting for its writer).
    QSqlQuery query;
    return database.exec(query,
                         QStringLiteral("UPDATE probes SET version = ?,"
                                        " test_note = CASE WHEN ? = '' THEN test_note ELSE ? END"
                                        " WHERE code = ? AND (version <> ? OR (? <> '' AND"
                                        " test_note <> ?))"),
                         {version, testNote, testNote, code, version, testNote, testNote});
}

std::optional<Probe> ProbeStore::find(const QString &code)
{
    QSqlQuery query;
    if (!database.exec(query, columns + QStringLiteral("WHERE p.code = ?"), {code}) ||
        !query.next())
        return std::nullopt;
    return probeOf(query);
}

QString ProbeStore::whereOf(const ProbeFilter &filter, QVariantList *values) const
{
    QStringList conditions;
    if (filter.tenantId) {
        conditions << QStringLiteral("p.tenant_id = ?");
        *values << *filter.tenantId;
    }
    if (filter.seenFromMs) {
        conditions << QStringLiteral("p.last_seen_ms >= ?");
        *values << *filter.seenFromMs;
    }
    if (filter.seenBeforeMs) {
        conditions << QStringLiteral("p.last_seen_ms < ?");
        *values << *filter.seenBeforeMs;
    }
    if (filter.worstRank) {
        conditions << QStringLiteral("p.worst_rank = ?");
        *values << *filter.worstRank;
    }
    const QString search = filter.search.trimmed();
    if (!search.isEmpty()) {
        static const QRegularExpression hash(
            QStringLiteral("^([0-9a-fA-F]{4})-?([0-9a-fA-F]{4})$"));
        const auto hashMatch = hash.match(search);
        const QUuid uuid(search);
        if (!uuid.isNull()) {
            conditions << QStringLiteral("p.code = ?");
            *values << uuid.toString(QUuid::WithoutBraces);
        } else if (hashMatch.hasMatch()) {
            conditions << QStringLiteral("p.hash_text = ?");
            *values << (hashMatch.captured(1) + QLatin1Char('-') + hashMatch.captured(2)).toUpper();
        } else {
            conditions << QStringLiteral("p.words_key = ?");
            *values << wordsKey(search);
        }
    }
    return conditions.isEmpty()
               ? QString()
               : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
}

QVector<Probe> ProbeStore::list(const ProbeFilter &filter)
{
    QVariantList values;
    const QString where = whereOf(filter, &values);
    QSqlQuery query(database.connection());
    QString order = QStringLiteral("t.name, p.code");
    if (filter.order == ProbeFilter::Order::LeastRecentlySeen)
        order = QStringLiteral("p.last_seen_ms, p.code");
    else if (filter.order == ProbeFilter::Order::MostRecentlySeen)
        order = QStringLiteral("p.last_seen_ms DESC, p.code");
    else if (filter.order == ProbeFilter::Order::WorstFirst)
        order = QStringLiteral("p.worst_rank DESC, p.code");
    else if (filter.order == ProbeFilter::Order::BestFirst)
        order = QStringLiteral("p.worst_rank, p.code");
    query.prepare(columns + where + QStringLiteral(" ORDER BY ") + order +
                  QStringLiteral(" LIMIT ? OFFSET ?"));
    bindAll(query, values);
    query.addBindValue(qBound(1, filter.limit, 10000));
    query.addBindValue(qMax(0, filter.offset));
    QVector<Probe> probes;
    if (query.exec())
        while (query.next())
            probes << probeOf(query);
    return probes;
}

int ProbeStore::count(const ProbeFilter &filter)
{
    QVariantList values;
    const QString where = whereOf(filter, &values);
    QSqlQuery query(database.connection());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM probes p ") + where);
    bindAll(query, values);
    if (!query.exec() || !query.next())
        return 0;
    return query.value(0).toInt();
}

} // namespace Cloud
