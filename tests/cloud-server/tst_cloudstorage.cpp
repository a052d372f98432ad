// The server's storage, one suite for both engines: every case runs on
// SQLite and on the private PostgreSQL of the postgres.sh fixture.
#include "cloudtestdatabase.h"

#include "api/proberegistry.h"
#include "domain/orderrules.h"
#include "storage/lastseenwriter.h"
#include "storage/migrations.h"
#include "storage/resultbatcher.h"
#include "storage/stores.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using namespace Cloud;

namespace {
// Runs Qt Test cases against the storage classes on real databases. For a case that covers both
// engines, a _data function supplies one row per engine, or several where the case has more
// inputs, and open() hands the case a wiped and migrated database to build its Stores on. The
// cases check stored rows, and also statement counts, batch counts and who waits for whose lock.
// The two cases about probe row locks run on PostgreSQL alone. Cases that store results call
// sweep() first, and cases that hold a lock from a second connection must let it go before the
// waiting writer is stopped.
constexpr qint64 dayMs = 24 * 3600 * 1000;
const QString codeA = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000a");
const QString codeB = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000b");

// Ids and test codes are fresh UUIDs, so two orders in one case never collide. The validity window
// is already open at `now`: with now = 10000 it runs from 9000 to 86410000, one second back to one
// day ahead.
Order immediateOrder(const QString &probe, qint64 tenant, qint64 now)
{
    Order order;
    order.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    order.testCode = QUuid::createUuid().toString(QUuid::WithoutBraces);
    order.probeCode = probe;
    order.tenantId = tenant;
    order.requestType = QStringLiteral("IMMEDIATE");
    order.request = QStringLiteral("TST_TCP");
    order.arguments = QStringLiteral("192.0.2.1 443");
    order.createdMs = order.stateMs = now;
    order.dateStartMs = now - 1000;
    order.dateEndMs = now + dayMs;
    order.createdBy = QStringLiteral("tester");
    return order;
}
} // namespace

// Qt Test runs the private slots as cases, feeds each one the rows of the slot with the same name
// plus _data, and calls init() and cleanup() around every row. Helpers stay outside the slots
// section, or they would be run as cases themselves.
class TestCloudStorage : public QObject
{
    Q_OBJECT

private:
    // Shared by the _data slots that need nothing but the engine. The column name must match the
    // one the cases pass to QFETCH.
    void engines()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("SQLite") << QStringLiteral("sqlite");
        QTest::newRow("PostgreSQL") << QStringLiteral("postgresql");
    }

    // A migrated, empty database of the row's engine.
    std::unique_ptr<Database> open(const QString &engine)
    {
        // The wipe comes before the open, so that the migrations build the schema from nothing and
        // no row of an earlier case is left to upset the counts.
        auto database = std::make_unique<Database>(CloudTestDatabase::location(engine, folder));
        CloudTestDatabase::wipe(*database);
        QString error;
        // A failed open is printed and the object returned all the same, because QVERIFY ends in a
        // bare return and cannot be used in a function with a return value. The case's own checks
        // then fail, with the reason above them in the log.
        if (!database->open(&error))
            qWarning().noquote() << error;
        return database;
    }

    // Locks a probe's row from `other` until its transaction ends, as a
    // writer of another thread or instance would.
    static bool holdProbeRow(Database &other, const QString &code)
    {
        // On success the transaction is deliberately left open, since ending it would free the
        // row. The caller has to roll it back, which also undoes the 'held' value.
        QSqlQuery hold(other.connection());
        if (!other.connection().transaction() ||
            !hold.prepare(QStringLiteral("UPDATE probes SET os = 'held' WHERE code = ?")))
            return false;
        hold.addBindValue(code);
        // An UPDATE that matches no row succeeds too but locks nothing, so the row count is
        // checked as well.
        return hold.exec() && hold.numRowsAffected() == 1;
    }

    // One directory for the whole suite, removed when the test object goes.
    QTemporaryDir folder;

private slots:
    void init() { QVERIFY(folder.isValid()); }
    // By now the case has returned and its Database is destroyed, so the file is no longer open.
    // After a row that made no such file, remove() returns false and that is ignored.
    void cleanup() { QFile::remove(folder.filePath(QStringLiteral("qova-cloud.sqlite"))); }

    void migratesOnceAndAgainIsNothing_data() { engines(); }
    void migratesOnceAndAgainIsNothing()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        // open() has already migrated, so the version is the last one before migrate() is called
        // by hand below.
        QCOMPARE(database->schemaVersion(), migrations().last().version);
        QString error;
        QVERIFY2(migrate(*database, &error), qPrintable(error));
        QSqlQuery query;
        // One row per migration shows that the second run recorded nothing again.
        QVERIFY(database->exec(query, QStringLiteral("SELECT COUNT(*) FROM schema_migrations")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), migrations().size());
    }

    void aCodeBelongsToTheFirstTenant_data() { engines(); }
    void aCodeBelongsToTheFirstTenant()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 a = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        const qint64 b = stores.tenants.create(QStringLiteral("B"), QStringLiteral("b"), "h");
        QVERIFY(a > 0 && b > 0 && a != b);
        // The name is new but the second argument, "a", is taken: create() answers 0, not an id.
        QCOMPARE(stores.tenants.create(QStringLiteral("C"), QStringLiteral("a"), "h"), 0);
        QCOMPARE(stores.probes.bind(codeA, a, QStringLiteral("192.0.2.7"), 1000), a);
        QCOMPARE(stores.probes.bind(codeA, b, QStringLiteral("192.0.2.8"), 2000), a);
        const auto probe = stores.probes.find(codeA);
        QVERIFY(probe);
        QCOMPARE(probe->tenantName, QStringLiteral("A"));
        QCOMPARE(probe->lastAddress, QStringLiteral("192.0.2.7"));
    }

    void findsAProbeByCodeHashOrWords_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("found");
        // Crosses each engine with the same four searches, which gives eight rows.
        for (const char *engine : {"sqlite", "postgresql"}) {
            const QString e = QLatin1String(engine);
            QTest::addRow("%s: the code", engine) << e << codeA << 1;
            // Both test codes begin with these eight digits too. Finding one probe and not two
            // shows that the mapped hash matched, and not the start of the code.
            QTest::addRow("%s: the hash in lower case without its dash", engine)
                << e << QStringLiteral("0a1b2c3d") << 1;
            // The doubled space must not count as an empty fifth word.
            QTest::addRow("%s: the words in another order and case", engine)
                << e << QStringLiteral("Yucatan  ADVISER aardvark absurd") << 1;
            // The words match as a full set or not at all, so a subset finds nothing.
            QTest::addRow("%s: three of the four words", engine)
                << e << QStringLiteral("aardvark absurd adviser") << 0;
        }
    }
    void findsAProbeByCodeHashOrWords()
    {
        QFETCH(QString, engine);
        QFETCH(QString, search);
        QFETCH(int, found);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 tenant = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        stores.probes.bind(codeA, tenant, QString(), 1000);
        // The second probe gets no mapping. It is there so that a filter matching too much returns
        // two.
        stores.probes.bind(codeB, tenant, QString(), 1000);
        ProbeMapping mapping;
        mapping.hashText = QStringLiteral("0A1B-2C3D");
        mapping.words = QStringLiteral("absurd adviser aardvark Yucatan");
        QVERIFY(stores.probes.setMapping(codeA, mapping));
        ProbeFilter filter;
        filter.search = search;
        const QVector<Probe> probes = stores.probes.list(filter);
        QCOMPARE(probes.size(), found);
        // count() must apply the filter just as list() does, or totals and lists would disagree.
        QCOMPARE(stores.probes.count(filter), found);
        // first() on an empty vector is not allowed, so the rows that expect nothing stop here.
        if (found)
            QCOMPARE(probes.first().code, codeA);
    }

    void anOrderLivesUntilTheProbeHasHeardOfIt_data() { engines(); }
    void anOrderLivesUntilTheProbeHasHeardOfIt()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 tenant = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        stores.probes.bind(codeA, tenant, QString(), 1000);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();

        Order once = immediateOrder(codeA, tenant, now);
        once.parameters = QJsonObject{{QStringLiteral("name"), QStringLiteral("example.org")}};
        // Created one millisecond later, so the two orders differ in time as well as in id.
        Order repeating = immediateOrder(codeA, tenant, now + 1);
        repeating.requestType = QStringLiteral("SCHEDULED");
        repeating.period = 60;
        QVERIFY(stores.orders.create(once));
        QVERIFY(stores.orders.create(repeating));
        QCOMPARE(stores.orders.openFor(codeA, 100).size(), 2);
        // The JSON object has to come back from the database equal to what went in.
        QCOMPARE(stores.orders.find(once.id)->parameters, once.parameters);

        // OrderRules works out the order's new fields and update() stores them, together with the
        // state and address given for the history. ACKNOWLEDGED closes an immediate order, so it
        // drops out of openFor().
        QVERIFY(stores.orders.update(OrderRules::acknowledged(once, "ACKNOWLEDGED", now + 10),
                                     QStringLiteral("ACKNOWLEDGED"), QStringLiteral("192.0.2.7")));
        // PENDING leaves the scheduled order open: the probe has heard of it but is not done with
        // it.
        QVERIFY(stores.orders.update(OrderRules::acknowledged(repeating, "PENDING", now + 10),
                                     QStringLiteral("PENDING"), QStringLiteral("192.0.2.7")));
        QVector<Order> open = stores.orders.openFor(codeA, 100);
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().id, repeating.id);
        QCOMPARE(open.first().state, QStringLiteral("PENDING"));

        // Cancelling does not close the order by itself. It stays in openFor() as CANCELLED so
        // that the probe can still be told, and leaves the list once the probe acknowledges.
        Order cancelled = open.first();
        cancelled.cancelledMs = now + 20;
        cancelled.state = QStringLiteral("CANCELLED");
        QVERIFY(stores.orders.update(cancelled, QStringLiteral("CANCELLED"), QString()));
        QCOMPARE(stores.orders.openFor(codeA, 100).first().state, QStringLiteral("CANCELLED"));
        // The order is read back first, so the rule is applied to the cancelled state as stored
        // and not to the local copy.
        QVERIFY(stores.orders.update(
            OrderRules::acknowledged(*stores.orders.find(repeating.id), "ACKNOWLEDGED", now + 30),
            QStringLiteral("ACKNOWLEDGED"), QStringLiteral("192.0.2.7")));
        QVERIFY(stores.orders.openFor(codeA, 100).isEmpty());

        QStringList states;
        for (const ExecutionState &state : stores.orders.states(repeating.id))
            states << state.state;
        // No update here passes REQUESTED: that first entry comes with the creation. The other
        // three are the states given to the updates for this order, oldest first.
        QCOMPARE(states, (QStringList{"REQUESTED", "PENDING", "CANCELLED", "ACKNOWLEDGED"}));
    }

    void resultsAgeOutAfterTheRetentionPeriod_data() { engines(); }
    void resultsAgeOutAfterTheRetentionPeriod()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        stores.results.sweep(now, 90); // makes the coming days' partitions
        const QByteArray document = R"({"system_test_code":"x","rtt_avg":1.5})";
        // Three ages around the 90-day limit: one result ten days past it, one a second old and
        // one from this moment.
        for (const qint64 at : {now - 100 * dayMs, now - 1000, now})
            QVERIFY(stores.results.store(StoredResult{0, codeA, QStringLiteral("udpping"), at,
                                                      QStringLiteral("t"), document}));
        QVERIFY(stores.results.store(
            StoredResult{0, codeA, QStringLiteral("tcp"), now, QStringLiteral("t"), "{}"}));

        ResultFilter filter;
        filter.probeCode = codeA;
        filter.resultName = QStringLiteral("udpping");
        // One past `now`, so the result stamped exactly `now` is inside the range whether or not
        // the end counts.
        filter.toMs = now + 1;
        QCOMPARE(stores.results.query(filter).size(), 3);
        QCOMPARE(stores.results.query(filter).last().document, document);
        // Four results but two names, udpping and tcp, hence two.
        QCOMPARE(stores.results.latestOfEachType(codeA).size(), 2);

        stores.results.sweep(now, 90);
        // The cutoff lies 90 days before the time passed in, so the 100-day-old row goes and the
        // two recent ones stay.
        QCOMPARE(stores.results.query(filter).size(), 2);
        // A hundred days on, today's rows (a whole partition on PostgreSQL)
        // are gone too.
        stores.results.sweep(now + 100 * dayMs, 90);
        QCOMPARE(stores.results.query(filter).size(), 0);
    }

    void aKnownProbeIsSeenWithoutAStatementUntilTheBatch_data() { engines(); }
    void aKnownProbeIsSeenWithoutAStatementUntilTheBatch()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 a = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        const qint64 b = stores.tenants.create(QStringLiteral("B"), QStringLiteral("b"), "h");
        // With an interval of an hour and no start(), sightings are written where the case calls
        // flush() and nowhere else, which makes the statement counts exact.
        LastSeenWriter lastSeen(*database, stores.probes, std::chrono::hours(1));
        ProbeRegistry registry(stores.probes, lastSeen);
        QStringList codes;
        // Pads the number to twelve digits, so i = 7 gives a code ending in 000000000007.
        for (int i = 0; i < 50; ++i)
            codes << QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        // The first sight of a code has to bind it in the database. These statements are spent
        // before the counter is read.
        for (const QString &code : qAsConst(codes))
            QCOMPARE(registry.admit(a, code, QStringLiteral("192.0.2.1"), 1000),
                     ProbeRegistry::Access::Allowed);
        // Polls past a minute, and another tenant's try, are answered from
        // memory.
        const quint64 before = database->statements();
        // The gaps are 60 and 64 seconds, so a registry that went back to the database once a
        // minute would be caught.
        for (const qint64 now : {61000, 125000})
            for (const QString &code : qAsConst(codes))
                QCOMPARE(registry.admit(a, code, QStringLiteral("192.0.2.2"), now),
                         ProbeRegistry::Access::Allowed);
        QCOMPARE(registry.admit(b, codes.first(), QStringLiteral("192.0.2.9"), 126000),
                 ProbeRegistry::Access::Forbidden);
        // Compared before the find() below, which runs a statement of its own.
        QCOMPARE(database->statements(), before);
        QCOMPARE(stores.probes.find(codes.last())->lastSeenMs, 1000);
        // Fifty codes polled twice count as fifty: a later sighting replaces the earlier one of
        // the same code.
        QCOMPARE(lastSeen.recorded(), std::size_t(codes.size()));

        // One transaction for all, one statement per probe.
        const quint64 beforeFlush = database->statements();
        QVERIFY(lastSeen.flush());
        QCOMPARE(lastSeen.committedBatches(), std::size_t(1));
        // The count rises by exactly fifty, so beginning and committing the transaction are not
        // part of it.
        QCOMPARE(database->statements(), beforeFlush + quint64(codes.size()));
        QCOMPARE(lastSeen.recorded(), std::size_t(0));
        for (const QString &code : qAsConst(codes)) {
            const auto probe = stores.probes.find(code);
            QVERIFY(probe);
            QCOMPARE(probe->lastSeenMs, 125000);
            QCOMPARE(probe->lastAddress, QStringLiteral("192.0.2.2"));
            QCOMPARE(probe->firstSeenMs, 1000);
        }
        // Nothing recorded since: nothing to write.
        QVERIFY(lastSeen.flush());
        // An empty flush succeeds but does not count as a batch.
        QCOMPARE(lastSeen.committedBatches(), std::size_t(1));
    }

    void aDeletedProbeIsBoundAgainAtItsNextPoll_data() { engines(); }
    void aDeletedProbeIsBoundAgainAtItsNextPoll()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 a = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        const qint64 b = stores.tenants.create(QStringLiteral("B"), QStringLiteral("b"), "h");
        LastSeenWriter lastSeen(*database, stores.probes, std::chrono::hours(1));
        ProbeRegistry registry(stores.probes, lastSeen);
        // The registry answers from memory and cannot notice a deleted row. The writer does, when
        // its update finds no such code, and through this listener the registry forgets it. It has
        // to be set before the flush.
        lastSeen.setGoneListener([&](const QString &code) { registry.forget(code); });
        QCOMPARE(registry.admit(a, codeA, QStringLiteral("192.0.2.1"), 1000),
                 ProbeRegistry::Access::Allowed);
        QCOMPARE(registry.admit(a, codeB, QStringLiteral("192.0.2.1"), 1000),
                 ProbeRegistry::Access::Allowed);
        QSqlQuery query;
        // Deleted by plain SQL, behind the registry's back, so the next poll of codeA is still
        // allowed from memory.
        QVERIFY(
            database->exec(query, QStringLiteral("DELETE FROM probes WHERE code = ?"), {codeA}));
        QCOMPARE(registry.admit(a, codeA, QStringLiteral("192.0.2.2"), 2000),
                 ProbeRegistry::Access::Allowed);
        QCOMPARE(registry.admit(a, codeB, QStringLiteral("192.0.2.2"), 2000),
                 ProbeRegistry::Access::Allowed);
        // A missing row does not fail the batch. codeB is written in the same flush, and codeA is
        // not brought back by it.
        QVERIFY(lastSeen.flush());
        QVERIFY(!stores.probes.find(codeA));
        QCOMPARE(stores.probes.find(codeB)->lastSeenMs, 2000);
        // The deleted code is free again: the first tenant to come with it
        // owns it, as on its very first sight.
        QCOMPARE(registry.admit(b, codeA, QStringLiteral("192.0.2.3"), 3000),
                 ProbeRegistry::Access::Allowed);
        const auto probe = stores.probes.find(codeA);
        QVERIFY(probe);
        QCOMPARE(probe->tenantId, b);
        QCOMPARE(probe->firstSeenMs, 3000);
        // Ownership has moved to b, so the former owner is now turned away.
        QCOMPARE(registry.admit(a, codeA, QStringLiteral("192.0.2.2"), 3000),
                 ProbeRegistry::Access::Forbidden);
        // Forgetting codeA left the entry for codeB as it was.
        QCOMPARE(registry.admit(a, codeB, QStringLiteral("192.0.2.2"), 3000),
                 ProbeRegistry::Access::Allowed);
    }

    void nothingRecordedIsLostOnStop_data() { engines(); }
    void nothingRecordedIsLostOnStop()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 a = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        QCOMPARE(stores.probes.bind(codeA, a, QStringLiteral("192.0.2.1"), 1000), a);
        // codeB is stored with a time later than the one recorded below, to stand for another
        // instance's write.
        QCOMPARE(stores.probes.bind(codeB, a, QStringLiteral("192.0.2.1"), 9000), a);
        LastSeenWriter lastSeen(*database, stores.probes, std::chrono::hours(1));
        // The hour will not pass during the case, so it is stop() that has to write what is
        // pending.
        lastSeen.start();
        lastSeen.record(codeA, QStringLiteral("192.0.2.4"), 4000);
        // An older sighting arriving late does not win, here nor over a later
        // one another instance wrote.
        lastSeen.record(codeA, QStringLiteral("192.0.2.3"), 3000);
        // 5000 is the newest time the writer knows for codeB, but the row says 9000. The
        // comparison must therefore happen in the database too, not just in memory.
        lastSeen.record(codeB, QStringLiteral("192.0.2.5"), 5000);
        lastSeen.stop();
        const auto probe = stores.probes.find(codeA);
        QCOMPARE(probe->lastSeenMs, 4000);
        QCOMPARE(probe->lastAddress, QStringLiteral("192.0.2.4"));
        QCOMPARE(stores.probes.find(codeB)->lastSeenMs, 9000);
        QCOMPARE(stores.probes.find(codeB)->lastAddress, QStringLiteral("192.0.2.1"));
        // Both codes went out in the one batch written on stopping.
        QCOMPARE(lastSeen.committedBatches(), std::size_t(1));
    }

    void aBurstOfResultsIsCommittedInFewBatchesAndAnsweredAfter_data() { engines(); }
    void aBurstOfResultsIsCommittedInFewBatchesAndAnsweredAfter()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        stores.results.sweep(now, 90);
        // Another writer holds the table while the burst comes in, as a
        // slow commit would: the posts queue up behind the first.
        Database other(database->location());
        QSqlQuery hold(other.connection());
        QVERIFY(other.connection().transaction());
        // EXCLUSIVE mode keeps out inserts but still lets plain reads through. SQLite has no table
        // locks, but an uncommitted insert holds the write lock of the whole database. The
        // rollback below removes that row again.
        QVERIFY(hold.exec(database->isPostgreSQL()
                              ? QStringLiteral("LOCK TABLE results IN EXCLUSIVE MODE")
                              : QStringLiteral("INSERT INTO results (probe_code, result_name,"
                                               " received_ms, test_code, document)"
                                               " VALUES ('x', 'tcp', 0, 't', '{}')")));
        ResultBatcher batcher(*database, stores.results, stores.probes);
        batcher.start();
        // More than two full batches. If the first transaction takes a single entry, 1199 are
        // left: 500, 500 and 199, four transactions in all, which is the limit checked below.
        constexpr int burst = 1200;
        // Atomic because the callbacks may run on the batcher's thread while this one reads the
        // counters.
        std::atomic<int> committed{0}, refused{0};
        for (int i = 0; i < burst; ++i) {
            ResultBatcher::Entry entry;
            entry.result = StoredResult{
                0,          codeA, QStringLiteral("udpping"), now + i, QStringLiteral("t%1").arg(i),
                "{\"n\":1}"};
            batcher.store(entry, [&](bool ok) { ++(ok ? committed : refused); });
        }
        // A shrinking queue shows that the batcher has taken its first entries and gone to the
        // database with them. Without this wait, the check for no answers could pass before
        // anything was tried.
        QTRY_VERIFY(batcher.queued() < std::size_t(burst));
        // No post may be answered, with success or failure, before its transaction has ended.
        QCOMPARE(committed.load() + refused.load(), 0);
        QVERIFY(other.connection().rollback());
        QTRY_COMPARE_WITH_TIMEOUT(committed.load(), burst, 30000);
        QCOMPARE(refused.load(), 0);
        // One waiting behind the lock, then the rest in batches of 500.
        QVERIFY2(batcher.committedBatches() <= 4,
                 qPrintable(QString::number(batcher.committedBatches())));
        ResultFilter filter;
        filter.probeCode = codeA;
        filter.toMs = now + burst;
        // Well above the burst, so the limit cannot cut the count short.
        filter.limit = 5000;
        QCOMPARE(stores.results.query(filter).size(), burst);
        batcher.stop();
    }

    // The last-seen batch and the result batch each update many probe rows
    // in one transaction; on PostgreSQL two such writers deadlock if they
    // lock the rows in different orders. Each takes them in the order of
    // the codes: with a row in the middle held by someone else, it waits
    // there holding every row before it and none after.
    void writersLockProbeRowsInTheOrderOfTheirCodes_data()
    {
        // The rows choose the writer, not the engine: SQLite has no row locks to put in order.
        QTest::addColumn<bool>("results");
        QTest::newRow("last seen") << false;
        QTest::newRow("results") << true;
    }
    void writersLockProbeRowsInTheOrderOfTheirCodes()
    {
        QFETCH(bool, results);
        const QString engine = QStringLiteral("postgresql");
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 tenant = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        QStringList codes;
        for (int i = 0; i < 20; ++i) {
            codes << QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            QCOMPARE(stores.probes.bind(codes.last(), tenant, QStringLiteral("192.0.2.1"), 1000),
                     tenant);
        }
        // Picked while the list is still ascending: the code ending in 10, with ten codes before
        // it and nine after.
        const QString held = codes.at(10);
        Database other(database->location());
        QVERIFY(holdProbeRow(other, held));

        // The writers are handed the rows in the reverse order.
        std::reverse(codes.begin(), codes.end());
        LastSeenWriter lastSeen(*database, stores.probes, std::chrono::hours(1));
        ResultBatcher batcher(*database, stores.results, stores.probes);
        std::atomic<int> committed{0};
        // stop() blocks until the batch is written, which the held row prevents, so it needs a
        // thread of its own while this one looks at the locks.
        std::thread stopper;
        // Whatever the outcome, the held row is let go before the writers
        // end, or they would wait for it for ever.
        struct Release
        {
            // Declared after the writers and therefore destroyed before them, also when a failed
            // check returns early.
            std::function<void()> release;
            ~Release() { release(); }
        } release{[&] {
            // Runs twice when all goes well, once by hand and once from the destructor. The second
            // time there is no transaction to roll back and no thread to join. The rollback must
            // come before the join, because the thread is waiting for that row.
            other.connection().rollback();
            if (stopper.joinable())
                stopper.join();
        }};
        if (results) {
            batcher.start();
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            stores.results.sweep(now, 90);
            for (const QString &code : qAsConst(codes)) {
                ResultBatcher::Entry entry;
                entry.result = StoredResult{0, code, QStringLiteral("udpping"), now, "t", "{}"};
                // The bound probes have no such version yet, so each result has something to
                // change in its probe's row and must lock it. Without news it would take no row
                // lock and the case would show nothing.
                entry.clientVersion = QStringLiteral("2.1.0");
                batcher.store(entry, [&](bool ok) { committed += ok ? 1 : 0; });
            }
        } else {
            lastSeen.start();
            for (const QString &code : qAsConst(codes))
                lastSeen.record(code, QStringLiteral("192.0.2.2"), 5000);
            // Stopping writes what was recorded, and waits for it.
            stopper = std::thread([&] { lastSeen.stop(); });
        }

        // A third connection, belonging neither to the holder nor to the writer, so it sees both
        // of their locks from outside.
        Database watcher(database->location());
        // True when exactly one session of the server waits for a lock: the writer, stopped at the
        // held row. Until then the rows before it may not be locked yet.
        const auto waitingForARow = [&] {
            QSqlQuery query(watcher.connection());
            return query.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity"
                                             " WHERE wait_event_type = 'Lock'")) &&
                   query.next() && query.value(0).toInt() == 1;
        };
        QTRY_VERIFY(waitingForARow());
        for (const QString &code : qAsConst(codes)) {
            if (code == held)
                continue;
            // NOWAIT makes a locked row fail at once, where a plain FOR UPDATE would hang. No
            // transaction is opened, so a lock that is obtained ends with its statement and does
            // not get in the writer's way.
            QSqlQuery query(watcher.connection());
            QVERIFY(query.prepare(
                QStringLiteral("SELECT 1 FROM probes WHERE code = ? FOR UPDATE NOWAIT")));
            query.addBindValue(code);
            // Codes of equal length compare in number order. With 10 held, the code ending in 05
            // must be locked and the query fail, while 15 must be free and the query succeed.
            QVERIFY2(query.exec() == (code > held), qPrintable(code));
        }

        // Also joins the stopping thread, so the last-seen batch is committed before find() reads
        // it.
        release.release();
        if (results) {
            QTRY_COMPARE(committed.load(), int(codes.size()));
            batcher.stop();
        } else {
            QCOMPARE(stores.probes.find(held)->lastSeenMs, 5000);
        }
        // The refused NOWAIT queries ran on the watcher's connection and do not count here. The
        // writers' own statements must all have gone through, late but without an error.
        QCOMPARE(database->failedStatements(), quint64(0));
    }

    // A result that tells the probe's row nothing new does not lock it: on
    // PostgreSQL it is stored while a last-seen batch holds the row, where
    // it used to wait for the whole batch.
    void aResultDoesNotWaitForTheProbesRowUnlessItChangesIt()
    {
        const QString engine = QStringLiteral("postgresql");
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        const qint64 tenant = stores.tenants.create(QStringLiteral("A"), QStringLiteral("a"), "h");
        QCOMPARE(stores.probes.bind(codeA, tenant, QStringLiteral("192.0.2.1"), 1000), tenant);
        // Gives the row a known version and note, so that the posts below can repeat them or
        // differ from them.
        QVERIFY(stores.probes.noteResult(codeA, QStringLiteral("2.1.0"), QStringLiteral("Lab")));
        Database other(database->location());
        QVERIFY(holdProbeRow(other, codeA));

        ResultBatcher batcher(*database, stores.results, stores.probes);
        batcher.start();
        // Let go of the row before the batcher ends, whatever the outcome.
        struct Release
        {
            // Stands after the batcher for the sake of destruction order: the row is freed first,
            // and a batcher still waiting for it can finish.
            Database &other;
            ~Release() { other.connection().rollback(); }
        } release{other};
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        stores.results.sweep(now, 90);
        std::atomic<int> committed{0};
        // Posts a result for the same probe each time. Only the version and the note vary, and
        // these decide whether the probe's row has to change.
        const auto post = [&](const QString &version, const QString &note) {
            ResultBatcher::Entry entry;
            entry.result = StoredResult{0, codeA, QStringLiteral("udpping"), now, "t", "{}"};
            entry.clientVersion = version;
            entry.testNote = note;
            batcher.store(entry, [&](bool ok) { committed += ok ? 1 : 0; });
        };
        // An empty note is no news, not an order to clear the stored one. The last check of the
        // case confirms that "Lab" survived.
        post(QStringLiteral("2.1.0"), QString());
        post(QStringLiteral("2.1.0"), QStringLiteral("Lab"));
        // Both commits arrive while the other connection still holds the row.
        QTRY_COMPARE(committed.load(), 2);
        // A new version does change the row, and waits its turn.
        post(QStringLiteral("2.2.0"), QString());
        // That something does not happen can only be shown by giving it time: if the third post
        // did not wait for the row, it would normally be committed well within 300 ms.
        QTest::qWait(300);
        QCOMPARE(committed.load(), 2);
        // Frees the row for the waiting batch. The rollback in the destructor then finds nothing
        // left to undo.
        QVERIFY(other.connection().rollback());
        QTRY_COMPARE(committed.load(), 3);
        batcher.stop();
        const auto probe = stores.probes.find(codeA);
        QCOMPARE(probe->version, QStringLiteral("2.2.0"));
        QCOMPARE(probe->testNote, QStringLiteral("Lab"));
    }

    void killSwitchesEngageAndRelease_data() { engines(); }
    void killSwitchesEngageAndRelease()
    {
        QFETCH(QString, engine);
        QOVA_REQUIRE_POSTGRES(engine);
        auto database = open(engine);
        Stores stores(*database);
        QVERIFY(stores.killSwitches.engage(QStringLiteral("killall"), QStringLiteral("ann"), 5));
        // Engaging a switch that is already engaged succeeds without adding an entry: three calls,
        // two switches.
        QVERIFY(stores.killSwitches.engage(QStringLiteral("killall"), QStringLiteral("bob"), 6));
        QVERIFY(stores.killSwitches.engage(codeA, QStringLiteral("ann"), 7));
        const auto engaged = stores.killSwitches.all();
        // The list comes wrapped so that it can be absent, and is checked before it is used.
        QVERIFY(engaged);
        QCOMPARE(engaged->size(), 2);
        QCOMPARE(engaged->first().engagedBy, QStringLiteral("ann"));
        QVERIFY(stores.killSwitches.release(QStringLiteral("killall")));
        // Releasing is not repeatable in the same way: with nothing left to release, the answer is
        // false.
        QVERIFY(!stores.killSwitches.release(QStringLiteral("killall")));
        QCOMPARE(stores.killSwitches.all()->size(), 1);
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCloudStorage)
#include "tst_cloudstorage.moc"
