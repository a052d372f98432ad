#include "http/tlsrecordlayer.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Cloud {

namespace {

constexpr std::size_t bufferSize = TlsRecordCipher::headerSize + TlsRecordCipher::largestCiphertext;
constexpr std::uint8_t keyUpdateType = 24;
constexpr std::uint8_t closeNotify = 0;
// Records in one read that carry nothing for the caller (empty ones, key
// updates) before the read lets the others on this thread have a turn.
constexpr int recordsPerRead = 32;

boost::system::error_code badRecord()
{
    return boost::system::errc::make_error_code(boost::system::errc::bad_message);
}

} // namespace

TlsRecordLayer::TlsRecordLayer(int descriptor, std::unique_ptr<TlsRecordCipher> reader,
                               std::unique_ptr<TlsRecordCipher> writer)
    : descriptor(descriptor), reader(std::move(reader)), writer(std::move(writer))
{
}

TlsRecordLayer::Outcome TlsRecordLayer::failed(int error)
{
    return {boost::system::error_code(error, boost::system::system_category())};
}

TlsRecordLayer::Outcome TlsRecordLayer::read(void *data, std::size_t size)
{
    if (size == 0)
        return {};
    for (int record = 0; record < recordsPerRead; ++record) {
        if (plainBegin < plainEnd) {
            const std::size_t bytes = std::min(size, plainEnd - plainBegin);
            std::memcpy(data, incoming.get() + plainBegin, bytes);
            plainBegin += bytes;
            if (plainBegin == plainEnd)
                dropRecord();
            return {{}, bytes};
        }
        if (closeReceived)
            return {boost::asio::error::eof};
        const Outcome filled = fill();
        if (filled.error || filled.want != Want::Nothing)
            return filled;

        const auto opened = reader->open(incoming.get(), recordSize);
        if (!opened)
            return {badRecord()};
        const std::uint8_t *plaintext = incoming.get() + TlsRecordCipher::headerSize;
        switch (opened->type) {
        case TlsRecordCipher::ApplicationData:
            plainBegin = TlsRecordCipher::headerSize;
            plainEnd = plainBegin + opened->size;
            if (opened->size == 0)
                dropRecord();
            break;
        case TlsRecordCipher::Alert:
            // Any alert but the closing one ends the connection.
            if (opened->size != 2 || plaintext[1] != closeNotify)
                return {boost::asio::error::connection_reset};
            closeReceived = true;
            dropRecord();
            return {boost::asio::error::eof};
        case TlsRecordCipher::Handshake:
            if (!keyUpdate(plaintext, opened->size))
                return {badRecord()};
            dropRecord();
            break;
        default:
            return {badRecord()};
        }
    }
    Outcome later;
    later.want = Want::Read;
    return later;
}

// The only message a client may send after its Finished is a KeyUpdate
// (tickets go the other way, and this server asks for no certificate).
bool TlsRecordLayer::keyUpdate(const std::uint8_t *message, std::size_t size)
{
    if (size != 5 || message[0] != keyUpdateType || message[1] != 0 || message[2] != 0 ||
        message[3] != 1 || message[4] > 1)
        return false;
    if (!reader->update())
        return false;
    if (message[4] == 1) {
        // Ours goes out under the old key, before anything else we send.
        const std::uint8_t answer[] = {keyUpdateType, 0, 0, 1, 0};
        if (!writer->seal(TlsRecordCipher::Handshake, answer, sizeof answer, outgoing) ||
            !writer->update())
            return false;
        flush(); // if the socket is full, the next write sends it first
    }
    return true;
}

TlsRecordLayer::Outcome TlsRecordLayer::fill()
{
    for (;;) {
        if (incomingSize >= TlsRecordCipher::headerSize) {
            const auto body = TlsRecordCipher::bodySize(incoming.get());
            if (!body)
                return {badRecord()};
            if (incomingSize >= TlsRecordCipher::headerSize + *body) {
                recordSize = TlsRecordCipher::headerSize + *body;
                return {};
            }
        }
        if (!incoming)
            incoming.reset(new std::uint8_t[bufferSize]);
        const ssize_t got =
            ::recv(descriptor, incoming.get() + incomingSize, bufferSize - incomingSize, 0);
        if (got > 0) {
            incomingSize += std::size_t(got);
        } else if (got == 0) {
            // Closed without the closing alert: a request may have been cut.
            return {boost::asio::ssl::error::stream_truncated};
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (incomingSize == 0)
                incoming.reset();
            Outcome wait;
            wait.want = Want::Read;
            return wait;
        } else if (errno != EINTR) {
            return failed(errno);
        }
    }
}

// The opened record is used up; whatever followed it moves to the front.
void TlsRecordLayer::dropRecord()
{
    incomingSize -= recordSize;
    if (incomingSize > 0)
        std::memmove(incoming.get(), incoming.get() + recordSize, incomingSize);
    else
        incoming.reset();
    recordSize = plainBegin = plainEnd = 0;
}

TlsRecordLayer::Outcome TlsRecordLayer::write(const void *data, std::size_t size)
{
    if (pendingPlaintext == 0) {
        // A key update owed to the peer goes first.
        const Outcome owed = flush();
        if (owed.error || owed.want != Want::Nothing || size == 0)
            return owed;
        if (closeSent)
            return failed(EPIPE);
        const std::size_t bytes = std::min(size, TlsRecordCipher::largestPlaintext);
        if (!writer->seal(TlsRecordCipher::ApplicationData, static_cast<const std::uint8_t *>(data),
                          bytes, outgoing))
            return {badRecord()};
        pendingPlaintext = bytes;
    }
    const Outcome flushed = flush();
    if (flushed.error || flushed.want != Want::Nothing)
        return flushed;
    const std::size_t bytes = pendingPlaintext;
    pendingPlaintext = 0;
    return {{}, bytes};
}

TlsRecordLayer::Outcome TlsRecordLayer::flush()
{
    while (outgoingSent < outgoing.size()) {
        const ssize_t sent = ::send(descriptor, outgoing.data() + outgoingSent,
                                    outgoing.size() - outgoingSent, MSG_NOSIGNAL);
        if (sent >= 0) {
            outgoingSent += std::size_t(sent);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Outcome wait;
            wait.want = Want::Write;
            return wait;
        } else if (errno != EINTR) {
            return failed(errno);
        }
    }
    std::vector<std::uint8_t>().swap(outgoing);
    outgoingSent = 0;
    return {};
}

TlsRecordLayer::Outcome TlsRecordLayer::shutdown()
{
    if (!closeSent) {
        const std::uint8_t alert[] = {1, closeNotify};
        if (!writer->seal(TlsRecordCipher::Alert, alert, sizeof alert, outgoing))
            return {badRecord()};
        closeSent = true;
    }
    const Outcome flushed = flush();
    if (flushed.error || flushed.want != Want::Nothing)
        return flushed;
    // Then the peer's: what it still sends before it is not read by anyone.
    std::uint8_t ignored[512];
    for (int round = 0; round < recordsPerRead && !closeReceived; ++round) {
        const Outcome got = read(ignored, sizeof ignored);
        if (closeReceived)
            break;
        if (got.error || got.want != Want::Nothing)
            return got;
    }
    Outcome outcome;
    if (!closeReceived)
        outcome.want = Want::Read;
    return outcome;
}

} // namespace Cloud
