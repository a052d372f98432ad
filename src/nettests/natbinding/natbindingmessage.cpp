/*
 * Converts the test message to and from its fixed byte layout, placing each field by offset so
 * that neither struct padding nor host byte order reaches the wire.
 */
#include "natbindingmessage.h"

#include <QtEndian>

QByteArray NatBindingMessage::encode() const
{
    QByteArray bytes(Size, '\0');
    qToLittleEndian<quint16>(testIdentifier, bytes.data());
    qToLittleEndian<quint16>(identifier, bytes.data() + 2);
    const QByteArray code = testCode.toByteArray(QUuid::WithBraces);
    Q_ASSERT(code.size() == TestCodeLength);
    // Replacing 38 bytes with 38 keeps the array at 44; the code fills offsets 4 to 41, right up
    // to the interval.
    bytes.replace(4, TestCodeLength, code);
    qToLittleEndian<quint16>(interval, bytes.data() + 42);
    return bytes;
}

std::optional<NatBindingMessage> NatBindingMessage::decode(const char *data, qint64 length)
{
    if (!data || length != Size)
        return std::nullopt;
    NatBindingMessage message;
    message.testIdentifier = qFromLittleEndian<quint16>(data);
    message.identifier = qFromLittleEndian<quint16>(data + 2);
    message.testCode = QUuid(QByteArray(data + 4, TestCodeLength));
    message.interval = qFromLittleEndian<quint16>(data + 42);
    return message;
}
