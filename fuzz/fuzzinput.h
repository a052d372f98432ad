#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

// Reads a fuzzer's input as a script of small steps. Past the end every read
// gives zeros, so a step that runs out of input still does something defined
// and the script ends at once.
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size) : data(data), size(size) {}

    bool atEnd() const { return position >= size; }

    quint8 byte() { return position < size ? data[position++] : 0; }
    quint16 u16() { return quint16(byte() | byte() << 8); }
    quint32 u32() { return quint32(u16()) | quint32(u16()) << 16; }

    // At most n bytes, fewer at the end of the input.
    QByteArray take(int n)
    {
        const size_t count = std::min(size - std::min(position, size), size_t(n));
        const QByteArray bytes(reinterpret_cast<const char *>(data + position), int(count));
        position += count;
        return bytes;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t position = 0;
};
