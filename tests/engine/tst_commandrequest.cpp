/*
 * Checks how CommandRequest reads a JSON item from the control channel, compares two requests,
 * describes itself and limits its note. One complete item serves as the base, and small helpers
 * change or drop single keys in copies of it, so a table row shows the effect of its own change.
 * The table feeds one test function that compares the parsed request with the expected columns.
 * The remaining tests build their requests directly and share no state, so they can run in any
 * order.
 */
#include "engine/commandrequest.h"

#include <QJsonDocument>
#include <QtTest>

// Reading control-channel items: what is valid, what falls back to defaults.
class TestCommandRequest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with fromJson by the _data suffix and runs fromJson once per row;
    // renaming one without the other leaves the test without its data.
    void fromJson_data();
    void fromJson();
    void equalityByTestCode();
    void description();
    void testNoteSetterCuts();
};

namespace {

const char *const testCodeText = "8f1c1a0e-3a9c-4f0d-9a55-0123456789ab";

// The valid starting point for the table. A change that makes this item invalid would let the
// refusal rows pass for the wrong reason; the first row guards against that.
QJsonObject completeItem()
{
    return QJsonObject{{"id", "req-1"},
                       {"requestType", "IMMEDIATE"},
                       {"executionState", "REQUESTED"},
                       {"timestamp", "2026-01-01T10:00:00Z"},
                       {"dateStart", "2026-01-01T10:00:00Z"},
                       {"dateEnd", "2026-01-02T10:00:00Z"},
                       {"request", "TST_TCP"},
                       {"arguments", "192.0.2.1 443"},
                       {"period", 0},
                       {"testCode", testCodeText}};
}

// Takes the item by value, so the caller's object stays as it was and calls can be nested. An
// existing key is overwritten, a new one added.
QJsonObject with(QJsonObject item, const QString &key, const QJsonValue &value)
{
    item.insert(key, value);
    return item;
}

QJsonObject without(QJsonObject item, const QString &key)
{
    item.remove(key);
    return item;
}

} // namespace

void TestCommandRequest::fromJson_data()
{
    // Each row must stream its values in this column order and with these types. For refused rows
    // only "valid" counts: fromJson returns before it compares the others, so their values are
    // fillers.
    QTest::addColumn<QJsonObject>("item");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("period");
    QTest::addColumn<QString>("testCode");
    QTest::addColumn<int>("noteLength");

    const QJsonObject item = completeItem();
    QTest::newRow("complete immediate item")
        << item << true << "192.0.2.1 443" << 0 << testCodeText << 0;
    QTest::newRow("scheduled with a period")
        << with(with(item, "requestType", "SCHEDULED"), "period", 60) << true << "192.0.2.1 443"
        << 60 << testCodeText << 0;
    // The null QString matters here: the test tells null arguments from empty ones.
    QTest::newRow("parameters without arguments give null arguments")
        << with(without(item, "arguments"), "parameters", QJsonObject{{"a", 1}}) << true
        << QString() << 0 << testCodeText << 0;
    QTest::newRow("neither arguments nor parameters")
        << without(item, "arguments") << false << QString() << 0 << QString() << 0;
    // A period that is no whole number in int range, or no number at all, falls back to 0 and
    // leaves the item valid. A readable but negative one, -5 below, refuses the whole item.
    QTest::newRow("period 1.5 reads as 0")
        << with(item, "period", 1.5) << true << "192.0.2.1 443" << 0 << testCodeText << 0;
    QTest::newRow("period 1e30 reads as 0")
        << with(item, "period", 1e30) << true << "192.0.2.1 443" << 0 << testCodeText << 0;
    QTest::newRow("period as text reads as 0")
        << with(item, "period", "60") << true << "192.0.2.1 443" << 0 << testCodeText << 0;
    QTest::newRow("negative period is invalid")
        << with(item, "period", -5) << false << QString() << 0 << QString() << 0;
    QTest::newRow("missing id is invalid")
        << without(item, "id") << false << QString() << 0 << QString() << 0;
    QTest::newRow("numeric id is invalid")
        << with(item, "id", 17) << false << QString() << 0 << QString() << 0;
    // The id has to be present and a string, but may be empty; the type code further down may not.
    QTest::newRow("empty id is still an id")
        << with(item, "id", "") << true << "192.0.2.1 443" << 0 << testCodeText << 0;
    // The range may be empty but not reversed: 10:00:00 to 10:00:00 passes, while an end of
    // 09:59:59 is refused.
    QTest::newRow("start equal to end is valid")
        << with(item, "dateEnd", "2026-01-01T10:00:00Z") << true << "192.0.2.1 443" << 0
        << testCodeText << 0;
    QTest::newRow("end a second before start is invalid")
        << with(item, "dateEnd", "2026-01-01T09:59:59Z") << false << QString() << 0 << QString()
        << 0;
    QTest::newRow("unreadable date is invalid")
        << with(item, "dateStart", "yesterday") << false << QString() << 0 << QString() << 0;
    QTest::newRow("unknown request type")
        << with(item, "requestType", "LATER") << false << QString() << 0 << QString() << 0;
    QTest::newRow("lower-case execution state")
        << with(item, "executionState", "requested") << false << QString() << 0 << QString() << 0;
    QTest::newRow("empty type code is invalid")
        << with(item, "request", "") << false << QString() << 0 << QString() << 0;
    QTest::newRow("missing test code key")
        << without(item, "testCode") << false << QString() << 0 << QString() << 0;
    // Unlike a missing key, an unreadable code keeps the item valid. The expected text is the null
    // UUID written out in zeros, not an empty string.
    QTest::newRow("test code that is no UUID reads as null")
        << with(item, "testCode", "not-a-uuid") << true << "192.0.2.1 443" << 0
        << QUuid().toString(QUuid::WithoutBraces) << 0;
    QTest::newRow("300-character note keeps 256")
        << with(item, "requestTestNote", QString(300, 'n')) << true << "192.0.2.1 443" << 0
        << testCodeText << 256;
    QTest::newRow("numeric note is no note")
        << with(item, "requestTestNote", 5) << true << "192.0.2.1 443" << 0 << testCodeText << 0;
}

void TestCommandRequest::fromJson()
{
    QFETCH(QJsonObject, item);
    QFETCH(bool, valid);
    QFETCH(QString, arguments);
    QFETCH(int, period);
    QFETCH(QString, testCode);
    QFETCH(int, noteLength);

    const CommandRequest request = CommandRequest::fromJson(item);
    QCOMPARE(request.isValid(), valid);
    if (!valid) {
        // A refused item is a default request through and through.
        QVERIFY(request.getTestCode().isNull());
        QVERIFY(request.getRequest().isNull());
        QCOMPARE(request.getPriority(), 2);
        return;
    }
    QCOMPARE(request.getArguments(), arguments);
    // QString's comparison treats null and empty as equal, so the line above can't tell them
    // apart.
    QCOMPARE(request.getArguments().isNull(), arguments.isNull());
    QCOMPARE(request.getPeriod(), period);
    QCOMPARE(request.getTestCode().toString(QUuid::WithoutBraces), testCode);
    QCOMPARE(request.getTestNote().size(), noteLength);
    QCOMPARE(request.getPriority(), 2);
    QVERIFY(request.getRunCode().isNull());
    // A default QHostInfo has lookup id -1, so no lookup result is attached after parsing.
    QCOMPARE(request.getHostInfo().lookupId(), -1);
}

void TestCommandRequest::equalityByTestCode()
{
    const CommandRequest first = CommandRequest::fromJson(completeItem());
    const CommandRequest sameCodeOtherId =
        CommandRequest::fromJson(with(completeItem(), "id", "req-2"));
    // A fresh random UUID is the only difference from the first request.
    const CommandRequest otherCode = CommandRequest::fromJson(
        with(completeItem(), "testCode", QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QVERIFY(first == sameCodeOtherId);
    QVERIFY(first != otherCode);

    // Unreadable test codes are all the null UUID, and so all equal.
    const CommandRequest garbledA = CommandRequest::fromJson(with(completeItem(), "testCode", "x"));
    // The type differs too, TST_DNS against TST_TCP, and still doesn't affect equality.
    const CommandRequest garbledB =
        CommandRequest::fromJson(with(with(completeItem(), "testCode", "y"), "request", "TST_DNS"));
    QVERIFY(garbledA == garbledB);
}

void TestCommandRequest::description()
{
    QCOMPARE(CommandRequest("TST_TCP", "192.0.2.1 80", QString()).description(),
             QStringLiteral("TST_TCP 192.0.2.1 80"));
    // Without arguments, no trailing space may follow the type code.
    QCOMPARE(CommandRequest("TST_NETINFO", QString(), QString()).description(),
             QStringLiteral("TST_NETINFO"));
}

void TestCommandRequest::testNoteSetterCuts()
{
    // The engine's own constructor keeps the note whole; the setter cuts.
    CommandRequest request("TST_DNS", QString(), QString(300, 'x'));
    QCOMPARE(request.getTestNote().size(), 300);
    request.setTestNote(QString(300, 'x'));
    QCOMPARE(request.getTestNote().size(), 256);
}

QTEST_GUILESS_MAIN(TestCommandRequest)
#include "tst_commandrequest.moc"
