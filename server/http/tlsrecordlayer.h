#pragma once

#include "http/tlsrecordcipher.h"

#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Cloud {

// A TLS 1.3 connection after its handshake, on a non-blocking socket: it
// opens the peer's records and seals its own, answers the peer's KeyUpdate
// and sends and awaits the closing alerts. Everything else the handshake
// left behind is gone, so an idle connection holds its two ciphers and no
// buffer: one is taken while a record is on its way in or out, and given
// back when it is done.
class TlsRecordLayer
{
public:
    enum class Want { Nothing, Read, Write };
    struct Outcome
    {
        boost::system::error_code error;
        std::size_t bytes = 0;
        Want want = Want::Nothing;
    };

    // The socket stays the caller's; the ciphers must be valid().
    TlsRecordLayer(int descriptor, std::unique_ptr<TlsRecordCipher> reader,
                   std::unique_ptr<TlsRecordCipher> writer);

    // As recv() and send() on the plaintext, one record at most per call.
    // A write that has to wait must be called again with the same bytes.
    Outcome read(void *data, std::size_t size);
    Outcome write(const void *data, std::size_t size);
    Outcome shutdown();

    // A record, or part of one, is here already: waiting for the socket to
    // become readable could wait for ever.
    bool hasBuffered() const { return incomingSize > 0; }

private:
    Outcome fill();
    Outcome flush();
    bool keyUpdate(const std::uint8_t *message, std::size_t size);
    void dropRecord();
    static Outcome failed(int error);

    int descriptor;
    std::unique_ptr<TlsRecordCipher> reader;
    std::unique_ptr<TlsRecordCipher> writer;

    // What arrived: the record being read, or the opened record whose
    // plaintext is still being handed out, and whatever followed it.
    std::unique_ptr<std::uint8_t[]> incoming;
    std::size_t incomingSize = 0;
    std::size_t recordSize = 0; // of the opened record, 0 while none is
    std::size_t plainBegin = 0; // the plaintext not handed out yet
    std::size_t plainEnd = 0;

    // Sealed records not written yet; `pendingPlaintext` is how much of the
    // caller's data they carry, so that a write completes once they are out.
    std::vector<std::uint8_t> outgoing;
    std::size_t outgoingSent = 0;
    std::size_t pendingPlaintext = 0;

    bool closeSent = false;
    bool closeReceived = false;
};

} // namespace Cloud
