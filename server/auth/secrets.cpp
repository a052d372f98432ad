#include "auth/secrets.h"

#include <sodium.h>

#include <mutex>

namespace Cloud {

namespace Secrets {

namespace {
unsigned char processKey[crypto_generichash_KEYBYTES];
std::once_flag keyOnce;
} // namespace

bool initialise()
{
    if (sodium_init() < 0)
        return false;
    std::call_once(keyOnce, []() { randombytes_buf(processKey, sizeof processKey); });
    return true;
}

QString hashPassword(const QByteArray &password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(
            out, password.constData(), static_cast<unsigned long long>(password.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &hash, const QByteArray &password)
{
    const QByteArray stored = hash.toLatin1();
    if (stored.isEmpty() || stored.size() >= int(crypto_pwhash_STRBYTES))
        return false;
    return crypto_pwhash_str_verify(stored.constData(), password.constData(),
                                    static_cast<unsigned long long>(password.size())) == 0;
}

QString randomText(int bytes)
{
    QByteArray raw(bytes, '\0');
    randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenHash(const QByteArray &token)
{
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(token.constData()),
                       static_cast<unsigned long long>(token.size()), nullptr, 0);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex());
}

QByteArray cacheKey(const QByteArray &material)
{
    unsigned char out[32];
    crypto_generichash(
        out, sizeof out, reinterpret_cast<const unsigned char *>(material.constData()),
        static_cast<unsigned long long>(material.size()), processKey, sizeof processKey);
    return QByteArray(reinterpret_cast<const char *>(out), sizeof out);
}

bool equal(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() &&
           sodium_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

} // namespace Secrets

} // namespace Cloud
