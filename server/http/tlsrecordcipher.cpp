#include "http/tlsrecordcipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace Cloud {

namespace {

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// One context per thread, keyed afresh for every record: a connection keeps
// only its key, not the 0.7 KiB of a keyed context of its own.
EVP_CIPHER_CTX *cipherContext()
{
    thread_local std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(
        EVP_CIPHER_CTX_new());
    return context.get();
}

const EVP_CIPHER *cipherOf(std::uint16_t suite)
{
    // Fetched once: fetching by name for every record would cost a lookup
    // in the provider's tables each time.
    static EVP_CIPHER *aes128 = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    static EVP_CIPHER *aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    static EVP_CIPHER *chacha = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    switch (suite) {
    case TlsRecordCipher::Aes128GcmSha256:
        return aes128;
    case TlsRecordCipher::Aes256GcmSha384:
        return aes256;
    case TlsRecordCipher::Chacha20Poly1305Sha256:
        return chacha;
    }
    return nullptr;
}

const char *digestOf(std::uint16_t suite)
{
    return suite == TlsRecordCipher::Aes256GcmSha384 ? "SHA384" : "SHA256";
}

// HKDF-Expand-Label with an empty context, as TLS 1.3 derives its traffic
// keys, nonces and next secrets.
bool expandLabel(std::uint16_t suite, const std::uint8_t *secret, std::size_t secretSize,
                 const char *label, std::uint8_t *out, std::size_t outSize)
{
    const std::string fullLabel = std::string("tls13 ") + label;
    std::uint8_t info[2 + 1 + 255 + 1];
    std::size_t infoSize = 0;
    info[infoSize++] = static_cast<std::uint8_t>(outSize >> 8);
    info[infoSize++] = static_cast<std::uint8_t>(outSize);
    info[infoSize++] = static_cast<std::uint8_t>(fullLabel.size());
    std::memcpy(info + infoSize, fullLabel.data(), fullLabel.size());
    infoSize += fullLabel.size();
    info[infoSize++] = 0; // no context

    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    EVP_KDF_CTX *context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!context)
        return false;
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(digestOf(suite)),
                                         0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t *>(secret),
                                          secretSize),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info, infoSize),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = EVP_KDF_derive(context, out, outSize, params) == 1;
    EVP_KDF_CTX_free(context);
    return derived;
}

} // namespace

bool TlsRecordCipher::supports(std::uint16_t suite)
{
    return suite == Aes128GcmSha256 || suite == Aes256GcmSha384 || suite == Chacha20Poly1305Sha256;
}

TlsRecordCipher::TlsRecordCipher(std::uint16_t suite, const std::uint8_t *secret, std::size_t size,
                                 std::uint64_t sequence)
    : suite(suite), sequence(sequence)
{
    const std::size_t expected = suite == Aes256GcmSha384 ? 48 : 32;
    if (!secret || !supports(suite) || !cipherOf(suite) || size != expected)
        return;
    std::memcpy(this->secret, secret, size);
    secretSize = static_cast<std::uint8_t>(size);
    if (!deriveKeys())
        secretSize = 0;
}

TlsRecordCipher::~TlsRecordCipher()
{
    OPENSSL_cleanse(secret, sizeof secret);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(iv, sizeof iv);
}

std::size_t TlsRecordCipher::keySize() const
{
    return suite == Aes128GcmSha256 ? 16 : 32;
}

bool TlsRecordCipher::deriveKeys()
{
    return expandLabel(suite, secret, secretSize, "key", key, keySize()) &&
           expandLabel(suite, secret, secretSize, "iv", iv, sizeof iv);
}

void TlsRecordCipher::nonce(std::uint8_t *out) const
{
    std::memcpy(out, iv, sizeof iv);
    for (int i = 0; i < 8; ++i)
        out[sizeof iv - 1 - i] ^= static_cast<std::uint8_t>(sequence >> (8 * i));
}

std::optional<std::size_t> TlsRecordCipher::bodySize(const std::uint8_t *header)
{
    // The version field is to be ignored; every protected record claims to
    // be application data.
    if (header[0] != ApplicationData)
        return std::nullopt;
    const std::size_t size = (std::size_t(header[3]) << 8) | header[4];
    if (size < tagSize + 1 || size > largestCiphertext)
        return std::nullopt;
    return size;
}

bool TlsRecordCipher::seal(std::uint8_t type, const std::uint8_t *data, std::size_t size,
                           std::vector<std::uint8_t> &out)
{
    // Type 0 would leave the record without a content type: the peer would
    // take the last non-zero byte of the data for one. Only application data
    // may be empty; a peer ends the connection over an empty handshake or
    // alert record.
    if (!valid() || type == 0 || (size == 0 && type != ApplicationData) ||
        size > largestPlaintext || sequence == std::numeric_limits<std::uint64_t>::max())
        return false;
    const std::size_t bodySize = size + 1 + tagSize;
    const std::size_t start = out.size();
    out.resize(start + headerSize + bodySize);
    std::uint8_t *record = out.data() + start;
    record[0] = ApplicationData;
    record[1] = 0x03;
    record[2] = 0x03;
    record[3] = static_cast<std::uint8_t>(bodySize >> 8);
    record[4] = static_cast<std::uint8_t>(bodySize);
    std::uint8_t *body = record + headerSize;
    if (size)
        std::memcpy(body, data, size);
    body[size] = type;

    std::uint8_t recordNonce[sizeof iv];
    nonce(recordNonce);
    EVP_CIPHER_CTX *context = cipherContext();
    int length = 0;
    const bool sealed =
        context && EVP_EncryptInit_ex2(context, cipherOf(suite), key, recordNonce, nullptr) == 1 &&
        EVP_EncryptUpdate(context, nullptr, &length, record, int(headerSize)) == 1 &&
        EVP_EncryptUpdate(context, body, &length, body, int(size + 1)) == 1 &&
        EVP_EncryptFinal_ex(context, body + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, int(tagSize), body + size + 1) == 1;
    if (!sealed) {
        out.resize(start);
        return false;
    }
    ++sequence;
    return true;
}

std::optional<TlsRecordCipher::Opened> TlsRecordCipher::open(std::uint8_t *record, std::size_t size)
{
    if (!valid() || size < headerSize || sequence == std::numeric_limits<std::uint64_t>::max())
        return std::nullopt;
    const auto announced = bodySize(record);
    if (!announced || *announced != size - headerSize)
        return std::nullopt;
    std::uint8_t *body = record + headerSize;
    const std::size_t cipherSize = *announced - tagSize;
    // Padding counts against the size limit: the whole inner plaintext,
    // zeros included, carries at most the largest plaintext and its type.
    if (cipherSize > largestPlaintext + 1)
        return std::nullopt;

    std::uint8_t recordNonce[sizeof iv];
    nonce(recordNonce);
    EVP_CIPHER_CTX *context = cipherContext();
    int length = 0;
    const bool opened =
        context && EVP_DecryptInit_ex2(context, cipherOf(suite), key, recordNonce, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, int(tagSize), body + cipherSize) == 1 &&
        EVP_DecryptUpdate(context, nullptr, &length, record, int(headerSize)) == 1 &&
        EVP_DecryptUpdate(context, body, &length, body, int(cipherSize)) == 1 &&
        EVP_DecryptFinal_ex(context, body + length, &length) == 1;
    if (!opened)
        return std::nullopt;
    ++sequence;

    // The content type is the last byte that is not padding.
    std::size_t end = cipherSize;
    while (end > 0 && body[end - 1] == 0)
        --end;
    if (end == 0)
        return std::nullopt;
    const std::uint8_t type = body[end - 1];
    if (end == 1 && type != ApplicationData)
        return std::nullopt;
    return Opened{type, end - 1};
}

bool TlsRecordCipher::update()
{
    if (!valid())
        return false;
    std::uint8_t next[sizeof secret];
    // A cipher that failed to move on must not go on with the old keys.
    const bool expanded = expandLabel(suite, secret, secretSize, "traffic upd", next, secretSize);
    std::memcpy(secret, next, secretSize);
    OPENSSL_cleanse(next, sizeof next);
    sequence = 0;
    if (!expanded || !deriveKeys())
        secretSize = 0;
    return valid();
}

} // namespace Cloud
