#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace Cloud {

// Protects the TLS 1.3 records of one direction of one connection once its
// handshake is over: the traffic secret, the key and nonce derived from it,
// and the record count. That is all an idle kept-alive connection needs of
// TLS, some 130 bytes where OpenSSL's connection object holds 13 KiB.
// Keys are derived and records sealed and opened with OpenSSL's libcrypto;
// only the record's framing is done here.
class TlsRecordCipher
{
public:
    // The TLS 1.3 cipher suites it knows, by their code points.
    enum Suite : std::uint16_t {
        Aes128GcmSha256 = 0x1301,
        Aes256GcmSha384 = 0x1302,
        Chacha20Poly1305Sha256 = 0x1303,
    };

    enum ContentType : std::uint8_t {
        Alert = 21,
        Handshake = 22,
        ApplicationData = 23,
    };

    static constexpr std::size_t headerSize = 5;
    static constexpr std::size_t tagSize = 16;
    static constexpr std::size_t largestPlaintext = 16384;
    // A peer may pad a record up to this much ciphertext, never beyond.
    static constexpr std::size_t largestCiphertext = largestPlaintext + 256;

    struct Opened
    {
        std::uint8_t type = 0;
        std::size_t size = 0; // of the plaintext, which starts after the header
    };

    static bool supports(std::uint16_t suite);

    // From the traffic secret the handshake agreed, with `sequence` records
    // already under it; not valid() for a suite it does not know or a secret
    // of the wrong length.
    TlsRecordCipher(std::uint16_t suite, const std::uint8_t *secret, std::size_t size,
                    std::uint64_t sequence = 0);
    ~TlsRecordCipher();
    TlsRecordCipher(const TlsRecordCipher &) = delete;
    TlsRecordCipher &operator=(const TlsRecordCipher &) = delete;

    bool valid() const { return secretSize != 0; }

    // The length of the record body that `header` announces, or nothing for
    // a header no TLS 1.3 peer sends after its handshake.
    static std::optional<std::size_t> bodySize(const std::uint8_t *header);

    // Appends one record carrying `size` (at most largestPlaintext) bytes of
    // `type` (not 0; only application data may be empty); false, with `out`
    // unchanged, if the record cannot be sealed.
    bool seal(std::uint8_t type, const std::uint8_t *data, std::size_t size,
              std::vector<std::uint8_t> &out);

    // Opens the whole record (header included) in place. Nothing for a
    // record that was forged, altered, replayed or is malformed, an empty
    // handshake or alert record included.
    std::optional<Opened> open(std::uint8_t *record, std::size_t size);

    // Moves to the next traffic secret, as a KeyUpdate asks.
    bool update();

private:
    bool deriveKeys();
    std::size_t keySize() const;
    void nonce(std::uint8_t *out) const;

    std::uint16_t suite = 0;
    std::uint8_t secretSize = 0;
    std::uint8_t secret[48] = {};
    std::uint8_t key[32] = {};
    std::uint8_t iv[12] = {};
    std::uint64_t sequence = 0;
};

} // namespace Cloud
