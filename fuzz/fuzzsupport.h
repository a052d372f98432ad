#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace FuzzSupport {

// The input as a byte array that does not own it: no copy per run.
inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
}

// Drops every log line; the parsers log what they reject, and a fuzzer feeds
// them millions of rejects.
void silenceMessages();

} // namespace FuzzSupport
