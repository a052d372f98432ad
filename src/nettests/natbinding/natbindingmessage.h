#pragma once

#include <QByteArray>
#include <QUuid>
#include <QtGlobal>

#include <optional>

// The 44-byte message of the NAT binding timeout and stress tests, the same
// in both directions (integers little-endian):
//   0  test identifier 0x1111
//   2  identifier of the test run
//   4  test code, 38 ASCII characters "{8-4-4-4-12}" in lower case
//   42 interval: seconds the server stays silent before answering
struct NatBindingMessage
{
    static constexpr int Size = 44;
    static constexpr quint16 TestIdentifier = 0x1111;
    static constexpr int TestCodeLength = 38;

    quint16 testIdentifier = TestIdentifier;
    quint16 identifier = 0;
    // A test code that does not parse reads as the null UUID, which no test
    // run carries.
    QUuid testCode;
    quint16 interval = 0;

    QByteArray encode() const;
    // Any Size bytes decode; the fields are the caller's to judge.
    static std::optional<NatBindingMessage> decode(const char *data, qint64 length);

    bool belongsTo(const QUuid &code, quint16 ident) const
    {
        return testCode == code && identifier == ident;
    }
    bool operator==(const NatBindingMessage &other) const
    {
        return testIdentifier == other.testIdentifier && identifier == other.identifier &&
               testCode == other.testCode && interval == other.interval;
    }
};
