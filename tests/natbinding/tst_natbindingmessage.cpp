/*
 * Checks the byte layout of an encoded message, then that decoding gives back what was encoded.
 * Decoding has an optional result: a wrong length gives no message, while an unreadable test code
 * still gives one, with a null code. Telling whose message it is comes as a separate step, by test
 * code and identifier together.
 */
#include "nettests/natbinding/natbindingmessage.h"

#include <QtTest>

// The 44-byte NAT binding message shared by the tests and the server.
class TestNatBindingMessage : public QObject
{
    Q_OBJECT

private slots:
    void layout();
    void roundTrip();
    void wrongLengthIsNoMessage_data();
    void wrongLengthIsNoMessage();
    void garbledTestCodeReadsAsNull();
};

void TestNatBindingMessage::layout()
{
    const QUuid code(QStringLiteral("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    // Integers are little-endian, so 0x0203 goes out as 03 02 and 0x0420 as 20 04. The sizes add
    // up as 2 + 2 + 38 + 2 = 44.
    const QByteArray bytes = NatBindingMessage{0x1111, 0x0203, code, 0x0420}.encode();
    QCOMPARE(bytes.size(), 44);
    QCOMPARE(bytes.left(4), QByteArray::fromHex("11110302"));
    QCOMPARE(bytes.mid(4, 38), QByteArray("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}"));
    QCOMPARE(bytes.right(2), QByteArray::fromHex("2004"));
}

void TestNatBindingMessage::roundTrip()
{
    const NatBindingMessage message{0x1111, 65535, QUuid::createUuid(), 32};
    const QByteArray bytes = message.encode();
    const auto decoded = NatBindingMessage::decode(bytes.constData(), bytes.size());
    QVERIFY(decoded);
    QVERIFY(*decoded == message);
    QVERIFY(decoded->belongsTo(message.testCode, 65535));
    QVERIFY(!decoded->belongsTo(message.testCode, 65534));
    QVERIFY(!decoded->belongsTo(QUuid::createUuid(), 65535));
}

void TestNatBindingMessage::wrongLengthIsNoMessage_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte short") << 43;
    QTest::newRow("one byte too long") << 45;
}

void TestNatBindingMessage::wrongLengthIsNoMessage()
{
    QFETCH(int, length);
    // With truncation on, leftJustified() cuts the message to 0 or 43 bytes and pads it with one
    // 'x' for 45, so only the length is wrong.
    const QByteArray bytes =
        NatBindingMessage{0x1111, 1, QUuid::createUuid(), 1}.encode().leftJustified(length, 'x',
                                                                                    true);
    QVERIFY(!NatBindingMessage::decode(bytes.constData(), bytes.size()));
}

void TestNatBindingMessage::garbledTestCodeReadsAsNull()
{
    QByteArray bytes = NatBindingMessage{0x2222, 1, QUuid::createUuid(), 1}.encode();
    // Replacing 38 bytes with 38 keeps the length at 44; otherwise decode() would refuse the
    // message for its size.
    bytes.replace(4, 38, QByteArray(38, 'z'));
    const auto decoded = NatBindingMessage::decode(bytes.constData(), bytes.size());
    QVERIFY(decoded);
    QCOMPARE(decoded->testIdentifier, quint16(0x2222));
    QVERIFY(decoded->testCode.isNull());
}

QTEST_GUILESS_MAIN(TestNatBindingMessage)
#include "tst_natbindingmessage.moc"
