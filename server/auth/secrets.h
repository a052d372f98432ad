#pragma once

#include <QByteArray>
#include <QString>

namespace Cloud {

// The server's handling of secrets, all through libsodium.
namespace Secrets {

// Once, before any other call.
bool initialise();

// Argon2id in libsodium's self-describing string form (the interactive
// limits: about 64 MiB and a few tens of milliseconds per check).
QString hashPassword(const QByteArray &password);
bool verifyPassword(const QString &hash, const QByteArray &password);

// A fresh random secret of that many bytes, URL-safe Base64 without padding.
QString randomText(int bytes);

// A token is random and long, so a fast keyed-free hash is enough to store
// it: nobody can search 256 bits. Hex text.
QString tokenHash(const QByteArray &token);

// A keyed hash under a key made at start-up, for in-memory cache keys that
// must not hold a password.
QByteArray cacheKey(const QByteArray &material);

// Constant-time comparison of two texts of equal length.
bool equal(const QByteArray &a, const QByteArray &b);

} // namespace Secrets

} // namespace Cloud
