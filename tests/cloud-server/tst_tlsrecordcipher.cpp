// The record cipher the server keeps for each kept-alive TLS 1.3 connection
// once OpenSSL's connection object is gone: pinned to the published traces
// of RFC 8448, cross-checked against OpenSSL's own TLS 1.3 key schedule for
// the suites and KeyUpdates those traces do not show, run against a real
// OpenSSL client, and fed every way a record can be altered, replayed,
// padded or oversized.
#include "http/tlsrecordcipher.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QTest>

#include <memory>
#include <vector>

using Cloud::TlsRecordCipher;

namespace {

const auto *bytes(const QByteArray &array)
{
    return reinterpret_cast<const std::uint8_t *>(array.constData());
}

QByteArray toByteArray(const std::vector<std::uint8_t> &vector)
{
    return QByteArray(reinterpret_cast<const char *>(vector.data()), int(vector.size()));
}

std::unique_ptr<TlsRecordCipher> cipherFrom(quint16 suite, const QByteArray &secret)
{
    return std::make_unique<TlsRecordCipher>(suite, bytes(secret), std::size_t(secret.size()));
}

// Seals one record with libcrypto alone, from a key and IV the test names
// itself, so that the padding and the inner plaintexts the cipher never
// writes can be put in front of it.
QByteArray sealByHand(const char *cipherName, const QByteArray &key, const QByteArray &iv,
                      quint64 sequence, const QByteArray &innerPlaintext)
{
    QByteArray nonce = iv;
    for (int i = 0; i < 8; ++i)
        nonce[nonce.size() - 1 - i] = char(nonce[nonce.size() - 1 - i] ^ char(sequence >> (8 * i)));
    const int bodySize = innerPlaintext.size() + 16;
    QByteArray record = QByteArray::fromHex("170303");
    record.append(char(bodySize >> 8)).append(char(bodySize & 0xff));
    record.append(innerPlaintext);
    record.append(QByteArray(16, '\0'));
    auto *body = reinterpret_cast<unsigned char *>(record.data()) + 5;

    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int length = 0;
    const bool sealed =
        cipher && context &&
        EVP_EncryptInit_ex2(context, cipher, bytes(key), bytes(nonce), nullptr) == 1 &&
        EVP_EncryptUpdate(context, nullptr, &length, bytes(record), 5) == 1 &&
        EVP_EncryptUpdate(context, body, &length, body, innerPlaintext.size()) == 1 &&
        EVP_EncryptFinal_ex(context, body + length, &length) == 1 &&
        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, body + innerPlaintext.size()) == 1;
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
    return sealed ? record : QByteArray();
}

// HKDF-Expand-Label by OpenSSL's own TLS 1.3 key schedule rather than the
// cipher's, for the suites the published traces do not cover.
QByteArray expandLabel(const char *digest, const QByteArray &secret, const QByteArray &label,
                       int size)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_TLS1_3_KDF, nullptr);
    EVP_KDF_CTX *context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_free(kdf);
    if (!context)
        return {};
    int mode = EVP_KDF_HKDF_MODE_EXPAND_ONLY;
    QByteArray prefix("tls13 ");
    QByteArray secretCopy = secret;
    QByteArray labelCopy = label;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char *>(digest), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, secretCopy.data(),
                                          std::size_t(secretCopy.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PREFIX, prefix.data(),
                                          std::size_t(prefix.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_LABEL, labelCopy.data(),
                                          std::size_t(labelCopy.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(size, '\0');
    const bool derived = EVP_KDF_derive(context, reinterpret_cast<unsigned char *>(out.data()),
                                        std::size_t(size), params) == 1;
    EVP_KDF_CTX_free(context);
    return derived ? out : QByteArray();
}

struct SuiteInfo
{
    const char *cipher;
    const char *digest;
    int secretSize;
    int keySize;
};

SuiteInfo infoOf(quint16 suite)
{
    switch (suite) {
    case TlsRecordCipher::Aes256GcmSha384:
        return {"AES-256-GCM", "SHA384", 48, 32};
    case TlsRecordCipher::Chacha20Poly1305Sha256:
        return {"ChaCha20-Poly1305", "SHA256", 32, 32};
    default:
        return {"AES-128-GCM", "SHA256", 32, 16};
    }
}

QByteArray secretFor(quint16 suite)
{
    QByteArray secret(infoOf(suite).secretSize, '\0');
    for (int i = 0; i < secret.size(); ++i)
        secret[i] = char(0xa0 + i);
    return secret;
}

QByteArray payloadOf(int size)
{
    QByteArray payload(size, '\0');
    for (int i = 0; i < size; ++i)
        payload[i] = char(i * 7 + 1);
    return payload;
}

// RFC 8448, section 3 (Simple 1-RTT Handshake), TLS_AES_128_GCM_SHA256:
// {server} derive secret "tls13 c ap traffic", expanded (32 octets).
const QByteArray clientSecret =
    QByteArray::fromHex("9e 40 64 6c e7 9a 7f 9d c0 5a f8 88 9b ce 65 52 87 5a fa 0b 06 df 00 87 "
                        "f7 92 eb b7 c1 75 04 a5");
// RFC 8448, section 3: {client} derive write traffic keys for application data.
const QByteArray clientKey = QByteArray::fromHex("17 42 2d da 59 6e d5 d9 ac d8 90 e3 c6 3f 50 51");
const QByteArray clientIv = QByteArray::fromHex("5b 78 92 3d ee 08 57 90 33 e5 23 d9");
// RFC 8448, section 3: {server} derive secret "tls13 s ap traffic", expanded (32 octets).
const QByteArray serverSecret =
    QByteArray::fromHex("a1 1a f9 f0 55 31 f8 56 ad 47 11 6b 45 a9 50 32 82 04 b4 f4 4b fb 6b 3a "
                        "4b 4f 1f 3f cb 63 16 43");
// RFC 8448, section 3: {server} derive write traffic keys for application data.
const QByteArray serverKey = QByteArray::fromHex("9f 02 28 3b 6c 9c 07 ef c2 6b b9 f2 ac 92 e3 56");
const QByteArray serverIv = QByteArray::fromHex("cf 78 2b 88 dd 83 54 9a ad f1 e9 84");

// RFC 8448, section 3: {server} construct a NewSessionTicket handshake
// message (205 octets), the server's first record under its application
// traffic key.
const QByteArray newSessionTicket = QByteArray::fromHex(
    "04 00 00 c9 00 00 00 1e fa d6 aa c5 02 00 00 00 b2 2c 03 5d 82 93 59 ee 5f f7 af 4e c9 00 00"
    "00 00 26 2a 64 94 dc 48 6d 2c 8a 34 cb 33 fa 90 bf 1b 00 70 ad 3c 49 88 83 c9 36 7c 09 a2 be"
    "78 5a bc 55 cd 22 60 97 a3 a9 82 11 72 83 f8 2a 03 a1 43 ef d3 ff 5d d3 6d 64 e8 61 be 7f d6"
    "1d 28 27 db 27 9c ce 14 50 77 d4 54 a3 66 4d 4e 6d a4 d2 9e e0 37 25 a6 a4 da fc d0 fc 67 d2"
    "ae a7 05 29 51 3e 3d a2 67 7f a5 90 6c 5b 3f 7d 8f 92 f2 28 bd a4 0d da 72 14 70 f9 fb f2 97"
    "b5 ae a6 17 64 6f ac 5c 03 27 2e 97 07 27 c6 21 a7 91 41 ef 5f 7d e6 50 5e 5b fb c3 88 e9 33"
    "43 69 40 93 93 4a e4 d3 57 00 08 00 2a 00 04 00 00 04 00");
// RFC 8448, section 3: {server} send handshake record, complete record (227 octets).
const QByteArray newSessionTicketRecord = QByteArray::fromHex(
    "17 03 03 00 de 3a 6b 8f 90 41 4a 97 d6 95 9c 34 87 68 0d e5 13 4a 2b 24 0e 6c ff ac 11 6e 95"
    "d4 1d 6a f8 f6 b5 80 dc f3 d1 1d 63 c7 58 db 28 9a 01 59 40 25 2f 55 71 3e 06 1d c1 3e 07 88"
    "91 a3 8e fb cf 57 53 ad 8e f1 70 ad 3c 73 53 d1 6d 9d a7 73 b9 ca 7f 2b 9f a1 b6 c0 d4 a3 d0"
    "3f 75 e0 9c 30 ba 1e 62 97 2a c4 6f 75 f7 b9 81 be 63 43 9b 29 99 ce 13 06 46 15 13 98 91 d5"
    "e4 c5 b4 06 f1 6e 3f c1 81 a7 7c a4 75 84 00 25 db 2f 0a 77 f8 1b 5a b0 5b 94 c0 13 46 75 5f"
    "69 23 2c 86 51 9d 86 cb ee ac 87 aa c3 47 d1 43 f9 60 5d 64 f6 50 db 4d 02 3e 70 e9 52 ca 49"
    "fe 51 37 12 1c 74 bc 26 97 68 7e 24 87 46 d6 df 35 30 05 f3 bc e1 86 96 12 9c 81 53 55 6b 3b"
    "6c 67 79 b3 7b f1 59 85 68 4f");
// RFC 8448, section 3: {client} and {server} send application_data record,
// payload (50 octets).
const QByteArray applicationPayload = QByteArray::fromHex(
    "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 18 19 1a 1b 1c 1d 1e"
    "1f 20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f 30 31");
// RFC 8448, section 3: {client} send application_data record, complete record (72 octets).
const QByteArray clientApplicationRecord = QByteArray::fromHex(
    "17 03 03 00 43 a2 3f 70 54 b6 2c 94 d0 af fa fe 82 28 ba 55 cb ef ac ea 42 f9 14 aa 66 bc ab"
    "3f 2b 98 19 a8 a5 b4 6b 39 5b d5 4a 9a 20 44 1e 2b 62 97 4e 1f 5a 62 92 a2 97 70 14 bd 1e 3d"
    "ea e6 3a ee bb 21 69 49 15 e4");
// RFC 8448, section 3: {server} send application_data record, complete record (72 octets).
const QByteArray serverApplicationRecord = QByteArray::fromHex(
    "17 03 03 00 43 2e 93 7e 11 ef 4a c7 40 e5 38 ad 36 00 5f c4 a4 69 32 fc 32 25 d0 5f 82 aa 1b"
    "36 e3 0e fa f9 7d 90 e6 df fc 60 2d cb 50 1a 59 a8 fc c4 9c 4b f2 e5 f0 a2 1c 00 47 c2 ab f3"
    "32 54 0d d0 32 e1 67 c2 95 5d");
// RFC 8448, section 3: {client} and {server} send alert record, payload
// (2 octets), a close_notify.
const QByteArray closeNotify = QByteArray::fromHex("01 00");
// RFC 8448, section 3: {client} send alert record, complete record (24 octets).
const QByteArray clientAlertRecord =
    QByteArray::fromHex("17 03 03 00 13 c9 87 27 60 65 56 66 b7 4d 7f f1 15 3e fd 6d b6 d0 b0 e3");
// RFC 8448, section 3: {server} send alert record, complete record (24 octets).
const QByteArray serverAlertRecord =
    QByteArray::fromHex("17 03 03 00 13 b5 8f d6 71 66 eb f5 99 d2 47 20 cf be 7e fa 7a 88 64 a9");

// A TLS 1.3 connection between two OpenSSL endpoints over a BIO pair in
// memory, the way the server starts every connection before it hands the
// traffic secrets to the record cipher and frees its side. The client side
// stays a real OpenSSL peer, checking the server's certificate.
class OpensslConnection
{
public:
    explicit OpensslConnection(const char *suiteName)
    {
        key = EVP_EC_gen("P-256");
        certificate = X509_new();
        if (!key || !certificate)
            return;
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME *name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char *>("localhost"), -1, -1, 0);
        X509_set_issuer_name(certificate, name);
        X509V3_CTX extensionContext;
        X509V3_set_ctx_nodb(&extensionContext);
        X509V3_set_ctx(&extensionContext, certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION *altNames =
            X509V3_EXT_conf_nid(nullptr, &extensionContext, NID_subject_alt_name, "DNS:localhost");
        X509_add_ext(certificate, altNames, -1);
        X509_EXTENSION_free(altNames);
        X509_sign(certificate, key, EVP_sha256());

        serverContext = SSL_CTX_new(TLS_server_method());
        clientContext = SSL_CTX_new(TLS_client_method());
        for (SSL_CTX *context : {serverContext, clientContext}) {
            SSL_CTX_set_min_proto_version(context, TLS1_3_VERSION);
            SSL_CTX_set_ciphersuites(context, suiteName);
        }
        SSL_CTX_use_certificate(serverContext, certificate);
        SSL_CTX_use_PrivateKey(serverContext, key);
        // No tickets: the server's first record under its traffic secret is
        // then the test's own.
        SSL_CTX_set_num_tickets(serverContext, 0);
        SSL_CTX_set_app_data(serverContext, &keyLog);
        SSL_CTX_set_keylog_callback(serverContext, [](const SSL *ssl, const char *line) {
            static_cast<QByteArrayList *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)))->append(line);
        });
        X509_STORE_add_cert(SSL_CTX_get_cert_store(clientContext), certificate);
        SSL_CTX_set_verify(clientContext, SSL_VERIFY_PEER, nullptr);

        server = SSL_new(serverContext);
        client = SSL_new(clientContext);
        BIO *clientBio = nullptr;
        // Room for two full records at once each way.
        BIO_new_bio_pair(&clientBio, 65536, &serverBio, 65536);
        SSL_set_bio(client, clientBio, clientBio);
        SSL_set_bio(server, serverBio, serverBio);
        SSL_set_connect_state(client);
        SSL_set_accept_state(server);
        SSL_set1_host(client, "localhost");
    }
    ~OpensslConnection()
    {
        SSL_free(client);
        SSL_free(server);
        SSL_CTX_free(clientContext);
        SSL_CTX_free(serverContext);
        X509_free(certificate);
        EVP_PKEY_free(key);
    }
    OpensslConnection(const OpensslConnection &) = delete;
    OpensslConnection &operator=(const OpensslConnection &) = delete;

    bool handshake()
    {
        if (!client || !server)
            return false;
        for (int round = 0; round < 10; ++round) {
            const int clientDone = SSL_do_handshake(client);
            const int serverDone = SSL_do_handshake(server);
            if (clientDone == 1 && serverDone == 1)
                return SSL_get_verify_result(client) == X509_V_OK;
        }
        return false;
    }

    // From the server's key log: "CLIENT_TRAFFIC_SECRET_0" or
    // "SERVER_TRAFFIC_SECRET_0".
    QByteArray secret(const QByteArray &label) const
    {
        for (const QByteArray &line : keyLog) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() == 3 && fields[0] == label)
                return QByteArray::fromHex(fields[2]);
        }
        return {};
    }

    // What the client sent, as raw records on the server's side of the wire.
    QByteArray takeFromClient()
    {
        QByteArray wire;
        char buffer[4096];
        for (int reads = 0; reads < 16; ++reads) {
            const int got = BIO_read(serverBio, buffer, sizeof buffer);
            if (got <= 0)
                break;
            wire.append(buffer, got);
        }
        return wire;
    }
    bool giveToClient(const std::vector<std::uint8_t> &wire)
    {
        return BIO_write(serverBio, wire.data(), int(wire.size())) == int(wire.size());
    }

    SSL *client = nullptr;

private:
    EVP_PKEY *key = nullptr;
    X509 *certificate = nullptr;
    SSL_CTX *serverContext = nullptr;
    SSL_CTX *clientContext = nullptr;
    SSL *server = nullptr;
    BIO *serverBio = nullptr;
    QByteArrayList keyLog;
};

// Splits raw wire bytes into whole records.
QByteArrayList recordsOf(const QByteArray &wire)
{
    QByteArrayList records;
    int at = 0;
    while (wire.size() - at >= 5) {
        const int size = 5 + ((quint8(wire[at + 3]) << 8) | quint8(wire[at + 4]));
        if (wire.size() - at < size)
            break;
        records.append(wire.mid(at, size));
        at += size;
    }
    return records;
}

} // namespace

class TestTlsRecordCipher : public QObject
{
    Q_OBJECT

private:
    // The suites the cipher knows, named as OpenSSL names them.
    void suites()
    {
        QTest::addColumn<quint16>("suite");
        QTest::newRow("TLS_AES_128_GCM_SHA256") << quint16(TlsRecordCipher::Aes128GcmSha256);
        QTest::newRow("TLS_AES_256_GCM_SHA384") << quint16(TlsRecordCipher::Aes256GcmSha384);
        QTest::newRow("TLS_CHACHA20_POLY1305_SHA256")
            << quint16(TlsRecordCipher::Chacha20Poly1305Sha256);
    }

    // Each side's records in the order the trace sends them, all under the
    // side's first application traffic secret.
    void publishedRecords()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QByteArrayList>("records");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QByteArrayList>("plaintexts");
        QTest::newRow("client") << clientSecret
                                << QByteArrayList{clientApplicationRecord, clientAlertRecord}
                                << QList<int>{23, 21}
                                << QByteArrayList{applicationPayload, closeNotify};
        QTest::newRow("server") << serverSecret
                                << QByteArrayList{newSessionTicketRecord, serverApplicationRecord,
                                                  serverAlertRecord}
                                << QList<int>{22, 23, 21}
                                << QByteArrayList{newSessionTicket, applicationPayload,
                                                  closeNotify};
    }

private slots:
    void sealsThePublishedRecords_data() { publishedRecords(); }
    void sealsThePublishedRecords()
    {
        QFETCH(QByteArray, secret);
        QFETCH(QByteArrayList, records);
        QFETCH(QList<int>, types);
        QFETCH(QByteArrayList, plaintexts);

        const auto cipher = cipherFrom(TlsRecordCipher::Aes128GcmSha256, secret);
        QVERIFY(cipher->valid());
        std::vector<std::uint8_t> out;
        for (int i = 0; i < records.size(); ++i) {
            QVERIFY(cipher->seal(std::uint8_t(types[i]), bytes(plaintexts[i]),
                                 std::size_t(plaintexts[i].size()), out));
        }
        // seal() appends, so the side's whole stream comes out as published.
        QCOMPARE(toByteArray(out).toHex(' '), records.join().toHex(' '));
    }

    void opensThePublishedRecords_data() { publishedRecords(); }
    void opensThePublishedRecords()
    {
        QFETCH(QByteArray, secret);
        QFETCH(QByteArrayList, records);
        QFETCH(QList<int>, types);
        QFETCH(QByteArrayList, plaintexts);

        const auto cipher = cipherFrom(TlsRecordCipher::Aes128GcmSha256, secret);
        for (int i = 0; i < records.size(); ++i) {
            QByteArray record = records[i];
            const auto announced = TlsRecordCipher::bodySize(bytes(record));
            QVERIFY(announced);
            QCOMPARE(int(*announced), record.size() - 5);
            const auto opened =
                cipher->open(reinterpret_cast<std::uint8_t *>(record.data()), record.size());
            QVERIFY2(opened, qPrintable(QStringLiteral("record %1").arg(i)));
            QCOMPARE(int(opened->type), types[i]);
            QCOMPARE(record.mid(5, int(opened->size)).toHex(' '), plaintexts[i].toHex(' '));
        }
    }

    // The published key and IV, applied by hand at every sequence number up
    // to past the nonce's lowest byte, give the cipher's records bit for bit.
    void sealsWithThePublishedKeyAndIv_data()
    {
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::newRow("client") << clientSecret << clientKey << clientIv;
        QTest::newRow("server") << serverSecret << serverKey << serverIv;
    }
    void sealsWithThePublishedKeyAndIv()
    {
        QFETCH(QByteArray, secret);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);

        const auto cipher = cipherFrom(TlsRecordCipher::Aes128GcmSha256, secret);
        for (quint64 sequence = 0; sequence < 300; ++sequence) {
            const QByteArray payload = payloadOf(int(sequence % 40));
            std::vector<std::uint8_t> out;
            QVERIFY(cipher->seal(TlsRecordCipher::ApplicationData, bytes(payload),
                                 std::size_t(payload.size()), out));
            const QByteArray expected =
                sealByHand("AES-128-GCM", key, iv, sequence, payload + char(23));
            QVERIFY(!expected.isEmpty());
            QVERIFY2(toByteArray(out) == expected,
                     qPrintable(QStringLiteral("sequence %1").arg(sequence)));
        }
    }

    // No published trace uses the other two suites or a KeyUpdate: their keys,
    // IVs and next secrets come from OpenSSL's own TLS 1.3 key schedule.
    void agreesWithOpensslKeySchedule_data()
    {
        QTest::addColumn<quint16>("suite");
        QTest::addColumn<QByteArray>("secret");
        QTest::newRow("TLS_AES_128_GCM_SHA256")
            << quint16(TlsRecordCipher::Aes128GcmSha256) << serverSecret;
        QTest::newRow("TLS_AES_256_GCM_SHA384") << quint16(TlsRecordCipher::Aes256GcmSha384)
                                                << secretFor(TlsRecordCipher::Aes256GcmSha384);
        QTest::newRow("TLS_CHACHA20_POLY1305_SHA256")
            << quint16(TlsRecordCipher::Chacha20Poly1305Sha256)
            << secretFor(TlsRecordCipher::Chacha20Poly1305Sha256);
    }
    void agreesWithOpensslKeySchedule()
    {
        QFETCH(quint16, suite);
        QFETCH(QByteArray, secret);
        const SuiteInfo info = infoOf(suite);

        const auto cipher = cipherFrom(suite, secret);
        QVERIFY(cipher->valid());
        QByteArray current = secret;
        for (int generation = 0; generation < 3; ++generation) {
            const QByteArray key = expandLabel(info.digest, current, "key", info.keySize);
            const QByteArray iv = expandLabel(info.digest, current, "iv", 12);
            QVERIFY(!key.isEmpty() && !iv.isEmpty());
            for (quint64 sequence = 0; sequence < 3; ++sequence) {
                const QByteArray payload = payloadOf(int(10 + sequence));
                std::vector<std::uint8_t> out;
                QVERIFY(cipher->seal(TlsRecordCipher::Handshake, bytes(payload),
                                     std::size_t(payload.size()), out));
                QCOMPARE(toByteArray(out).toHex(),
                         sealByHand(info.cipher, key, iv, sequence, payload + char(22)).toHex());
            }
            QVERIFY(cipher->update());
            current = expandLabel(info.digest, current, "traffic upd", current.size());
            QVERIFY(!current.isEmpty());
        }
    }

    void bodySize_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("expected"); // -1 for nothing
        QTest::newRow("smallest: content type and tag") << QByteArray::fromHex("1703030011") << 17;
        QTest::newRow("tag alone") << QByteArray::fromHex("1703030010") << -1;
        QTest::newRow("empty") << QByteArray::fromHex("1703030000") << -1;
        QTest::newRow("largest padded") << QByteArray::fromHex("1703034100") << 16640;
        QTest::newRow("one past the largest") << QByteArray::fromHex("1703034101") << -1;
        QTest::newRow("largest length field") << QByteArray::fromHex("170303ffff") << -1;
        QTest::newRow("version ignored") << QByteArray::fromHex("1703010020") << 32;
        QTest::newRow("handshake") << QByteArray::fromHex("1603030020") << -1;
        QTest::newRow("alert") << QByteArray::fromHex("1503030020") << -1;
        QTest::newRow("plain cipher change") << QByteArray::fromHex("1403030020") << -1;
        QTest::newRow("invalid") << QByteArray::fromHex("0003030020") << -1;
    }
    void bodySize()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, expected);
        const auto size = TlsRecordCipher::bodySize(bytes(header));
        QCOMPARE(size ? int(*size) : -1, expected);
    }

    // A record altered anywhere, or whose length does not match its header,
    // opens to nothing.
    void rejectsAlteredRecords_data()
    {
        QTest::addColumn<int>("offset"); // negative: from the end
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("cut"); // bytes taken off the end
        QTest::newRow("header: content type") << 0 << 0x01 << 0;
        QTest::newRow("header: version") << 1 << 0x01 << 0;
        QTest::newRow("header: version low byte") << 2 << 0x80 << 0;
        QTest::newRow("header: length") << 4 << 0x01 << 0;
        QTest::newRow("body: first byte") << 5 << 0x01 << 0;
        QTest::newRow("body: middle") << 20 << 0x40 << 0;
        QTest::newRow("body: content type") << -17 << 0x01 << 0;
        QTest::newRow("tag: first byte") << -16 << 0x01 << 0;
        QTest::newRow("tag: last byte") << -1 << 0x80 << 0;
        QTest::newRow("truncated by one") << 0 << 0 << 1;
        QTest::newRow("header alone") << 0 << 0 << 72 - 5;
        QTest::newRow("part of a header") << 0 << 0 << 72 - 4;
    }
    void rejectsAlteredRecords()
    {
        QFETCH(int, offset);
        QFETCH(int, mask);
        QFETCH(int, cut);
        QByteArray record = clientApplicationRecord;
        const int at = offset < 0 ? record.size() + offset : offset;
        record[at] = char(record[at] ^ mask);
        record.chop(cut);
        const auto cipher = cipherFrom(TlsRecordCipher::Aes128GcmSha256, clientSecret);
        QVERIFY(!cipher->open(reinterpret_cast<std::uint8_t *>(record.data()), record.size()));
    }

    void rejectsAReplayedRecord()
    {
        const auto cipher = cipherFrom(TlsRecordCipher::Aes128GcmSha256, clientSecret);
        QByteArray first = clientApplicationRecord;
        QVERIFY(cipher->open(reinterpret_cast<std::uint8_t *>(first.data()), first.size()));
        QByteArray replayed = clientApplicationRecord;
        QVERIFY(!cipher->open(reinterpret_cast<std::uint8_t *>(replayed.data()), replayed.size()));
        // The replay was refused for its sequence number, not for being
        // mangled: the record that truly comes next still opens.
        QByteArray next = clientAlertRecord;
        const auto opened =
            cipher->open(reinterpret_cast<std::uint8_t *>(next.data()), next.size());
        QVERIFY(opened);
        QCOMPARE(int(opened->type), int(TlsRecordCipher::Alert));
    }

    // Inner plaintexts the cipher never writes itself, sealed by hand with
    // the published client key: padding after the content type, none at all,
    // and more than a record may carry.
    void opensHandSealedInnerPlaintexts_data()
    {
        QTest::addColumn<int>("contentSize");
        QTest::addColumn<int>("type"); // 0: no content type at all
        QTest::addColumn<int>("padding");
        QTest::addColumn<bool>("opens");
        QTest::newRow("empty, unpadded") << 0 << 23 << 0 << true;
        QTest::newRow("empty, padded") << 0 << 23 << 200 << true;
        QTest::newRow("one byte, one zero") << 1 << 21 << 1 << true;
        QTest::newRow("fifty, padded") << 50 << 22 << 77 << true;
        QTest::newRow("largest, unpadded") << 16384 << 23 << 0 << true;
        QTest::newRow("largest less one, one zero") << 16383 << 23 << 1 << true;
        QTest::newRow("empty handshake") << 0 << 22 << 0 << false;
        QTest::newRow("empty alert, padded") << 0 << 21 << 5 << false;
        QTest::newRow("only zeros: one") << 0 << 0 << 1 << false;
        QTest::newRow("only zeros: many") << 0 << 0 << 300 << false;
        // The whole inner plaintext, padding included, is bounded by the
        // largest plaintext and its content type; a peer that pads past it
        // breaks the record size limit however little content it carries.
        QTest::newRow("largest, one zero too many") << 16384 << 23 << 1 << false;
        QTest::newRow("little content, padded past the limit") << 100 << 23 << 16300 << false;
        QTest::newRow("empty, padded to the largest body") << 0 << 23 << 16623 << false;
    }
    void opensHandSealedInnerPlaintexts()
    {
        QFETCH(int, contentSize);
        QFETCH(int, type);
        QFETCH(int, padding);
        QFETCH(bool, opens);

        const QByteArray content = payloadOf(contentSize);
        QByteArray inner = content;
        if (type)
            inner.append(char(type));
        inner.append(QByteArray(padding, '\0'));
        QByteArray record = sealByHand("AES-128-GCM", clientKey, clientIv, 0, inner);
        QVERIFY(TlsRecordCipher::bodySize(bytes(record)));

        const auto cipher = cipherFrom(TlsRecordCipher::Aes128GcmSha256, clientSecret);
        const auto opened =
            cipher->open(reinterpret_cast<std::uint8_t *>(record.data()), record.size());
        QCOMPARE(bool(opened), opens);
        if (opened) {
            QCOMPARE(int(opened->type), type);
            QCOMPARE(int(opened->size), contentSize);
            QVERIFY(record.mid(5, contentSize) == content);
        }
    }

    void roundTrip_data()
    {
        QTest::addColumn<quint16>("suite");
        QTest::addColumn<int>("size");
        const QList<QPair<quint16, const char *>> suites = {
            {quint16(TlsRecordCipher::Aes128GcmSha256), "AES-128-GCM"},
            {quint16(TlsRecordCipher::Aes256GcmSha384), "AES-256-GCM"},
            {quint16(TlsRecordCipher::Chacha20Poly1305Sha256), "ChaCha20-Poly1305"},
        };
        for (const auto &suite : suites) {
            for (int size : {0, 1, 15, 16, 17, 255, 4096, 16383, 16384}) {
                QTest::addRow("%s, %d bytes", suite.second, size) << suite.first << size;
            }
        }
    }
    // Two ciphers from one secret, as the two ends of a connection hold them.
    void roundTrip()
    {
        QFETCH(quint16, suite);
        QFETCH(int, size);
        const QByteArray secret = secretFor(suite);
        const auto sealer = cipherFrom(suite, secret);
        const auto opener = cipherFrom(suite, secret);
        QVERIFY(sealer->valid() && opener->valid());

        const QByteArray payload = payloadOf(size);
        std::vector<std::uint8_t> out;
        for (std::uint8_t type : {std::uint8_t(23), std::uint8_t(22), std::uint8_t(21)}) {
            if (size == 0 && type != TlsRecordCipher::ApplicationData)
                continue; // refused, see sealRefuses
            out.clear();
            QVERIFY(sealer->seal(type, bytes(payload), std::size_t(size), out));
            QCOMPARE(int(out.size()), 5 + size + 1 + 16);
            const auto announced = TlsRecordCipher::bodySize(out.data());
            QVERIFY(announced);
            QCOMPARE(int(*announced), size + 1 + 16);
            const auto opened = opener->open(out.data(), out.size());
            QVERIFY(opened);
            QCOMPARE(int(opened->type), int(type));
            QCOMPARE(int(opened->size), size);
            QVERIFY(QByteArray(reinterpret_cast<const char *>(out.data()) + 5, size) == payload);
        }
    }

    void sealRefuses_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::newRow("one byte over the largest plaintext") << 23 << 16385;
        QTest::newRow("far over") << 23 << 70000;
        QTest::newRow("no content type") << 0 << 10;
        QTest::newRow("empty handshake") << 22 << 0;
        QTest::newRow("empty alert") << 21 << 0;
    }
    // A refused record leaves both the output and the record count alone.
    void sealRefuses()
    {
        QFETCH(int, type);
        QFETCH(int, size);
        const auto sealer = cipherFrom(TlsRecordCipher::Aes128GcmSha256, clientSecret);
        const QByteArray payload = payloadOf(size);
        std::vector<std::uint8_t> out = {1, 2, 3};
        QVERIFY(!sealer->seal(std::uint8_t(type), bytes(payload), std::size_t(size), out));
        QCOMPARE(out, (std::vector<std::uint8_t>{1, 2, 3}));

        out.clear();
        QVERIFY(sealer->seal(TlsRecordCipher::ApplicationData, bytes(applicationPayload),
                             std::size_t(applicationPayload.size()), out));
        QCOMPARE(toByteArray(out).toHex(' '), clientApplicationRecord.toHex(' '));
    }

    void notValid_data()
    {
        QTest::addColumn<quint16>("suite");
        QTest::addColumn<int>("secretSize");
        QTest::newRow("TLS_AES_128_CCM_SHA256") << quint16(0x1304) << 32;
        QTest::newRow("TLS_AES_128_CCM_8_SHA256") << quint16(0x1305) << 32;
        QTest::newRow("no suite") << quint16(0) << 32;
        QTest::newRow("a TLS 1.2 suite") << quint16(0xc02f) << 32;
        QTest::newRow("AES-128 with a SHA-384 secret") << quint16(0x1301) << 48;
        QTest::newRow("AES-256 with a SHA-256 secret") << quint16(0x1302) << 32;
        QTest::newRow("ChaCha20 one byte short") << quint16(0x1303) << 31;
        QTest::newRow("ChaCha20 one byte long") << quint16(0x1303) << 33;
        QTest::newRow("no secret") << quint16(0x1301) << 0;
        QTest::newRow("null secret of the right size") << quint16(0x1301) << -32;
    }
    void notValid()
    {
        QFETCH(quint16, suite);
        QFETCH(int, secretSize);
        // A negative size stands for a null pointer claiming that many bytes.
        const QByteArray secret(qAbs(secretSize), '\x5a');
        TlsRecordCipher cipher(suite, secretSize > 0 ? bytes(secret) : nullptr,
                               std::size_t(qAbs(secretSize)));
        QVERIFY(!cipher.valid());
        QCOMPARE(TlsRecordCipher::supports(suite), suite >= 0x1301 && suite <= 0x1303);

        std::vector<std::uint8_t> out;
        QVERIFY(!cipher.seal(TlsRecordCipher::ApplicationData, bytes(applicationPayload),
                             std::size_t(applicationPayload.size()), out));
        QVERIFY(out.empty());
        QByteArray record = clientApplicationRecord;
        QVERIFY(!cipher.open(reinterpret_cast<std::uint8_t *>(record.data()), record.size()));
        QVERIFY(!cipher.update());
    }

    void update_data() { suites(); }
    // Both ends move to the next secret on a KeyUpdate and still understand
    // each other; a record sealed under the old keys is then refused.
    void update()
    {
        QFETCH(quint16, suite);
        const QByteArray secret = secretFor(suite);
        const auto sealer = cipherFrom(suite, secret);
        const auto opener = cipherFrom(suite, secret);
        const QByteArray payload = payloadOf(33);

        std::vector<std::uint8_t> before;
        QVERIFY(sealer->seal(TlsRecordCipher::ApplicationData, bytes(payload),
                             std::size_t(payload.size()), before));
        std::vector<std::uint8_t> unread;
        QVERIFY(sealer->seal(TlsRecordCipher::ApplicationData, bytes(payload),
                             std::size_t(payload.size()), unread));
        QVERIFY(opener->open(before.data(), before.size()));

        QVERIFY(sealer->update());
        QVERIFY(opener->update());
        QVERIFY2(!opener->open(unread.data(), unread.size()),
                 "a record under the old keys opened after the update");

        for (int i = 0; i < 3; ++i) {
            std::vector<std::uint8_t> after;
            QVERIFY(sealer->seal(TlsRecordCipher::ApplicationData, bytes(payload),
                                 std::size_t(payload.size()), after));
            const auto opened = opener->open(after.data(), after.size());
            QVERIFY(opened);
            QVERIFY(QByteArray(reinterpret_cast<const char *>(after.data()) + 5,
                               int(opened->size)) == payload);
        }
    }
    // The case the cipher exists for: OpenSSL completes the handshake, the
    // server keeps only the two traffic secrets, and a real OpenSSL client
    // goes on talking to it, through a KeyUpdate each way and a close_notify.
    void interoperatesWithOpenssl_data() { suites(); }
    void interoperatesWithOpenssl()
    {
        QFETCH(quint16, suite);
        // The rows are named as OpenSSL names the suites.
        OpensslConnection connection(QTest::currentDataTag());
        QVERIFY(connection.handshake());
        const auto toClient = cipherFrom(suite, connection.secret("SERVER_TRAFFIC_SECRET_0"));
        const auto fromClient = cipherFrom(suite, connection.secret("CLIENT_TRAFFIC_SECRET_0"));
        QVERIFY(toClient->valid() && fromClient->valid());

        const auto openAll = [&](const QByteArray &wire) {
            QList<QPair<int, QByteArray>> opened;
            for (QByteArray record : recordsOf(wire)) {
                const auto result = fromClient->open(
                    reinterpret_cast<std::uint8_t *>(record.data()), std::size_t(record.size()));
                if (!result)
                    break;
                opened.append({result->type, record.mid(5, int(result->size))});
            }
            return opened;
        };
        const auto clientReads = [&](const QByteArray &expected) {
            QByteArray buffer(expected.size() + 16, '\0');
            const int got = SSL_read(connection.client, buffer.data(), buffer.size());
            return got > 0 && buffer.left(got) == expected;
        };

        const QByteArray request("GET /v1/probe HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QCOMPARE(SSL_write(connection.client, request.constData(), request.size()), request.size());
        auto opened = openAll(connection.takeFromClient());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].first, 23);
        QCOMPARE(opened[0].second, request);

        const QByteArray response = payloadOf(20000); // two records
        std::vector<std::uint8_t> wire;
        QVERIFY(toClient->seal(TlsRecordCipher::ApplicationData, bytes(response), 16384, wire));
        QVERIFY(toClient->seal(TlsRecordCipher::ApplicationData, bytes(response) + 16384,
                               20000 - 16384, wire));
        QVERIFY(connection.giveToClient(wire));
        QVERIFY(clientReads(response.left(16384)));
        QVERIFY(clientReads(response.mid(16384)));

        // The client's KeyUpdate: a handshake record under the old keys,
        // then its data under the next ones.
        const QByteArray keyUpdate = QByteArray::fromHex("1800000100");
        QCOMPARE(SSL_key_update(connection.client, SSL_KEY_UPDATE_NOT_REQUESTED), 1);
        QCOMPARE(SSL_write(connection.client, request.constData(), request.size()), request.size());
        const QByteArrayList records = recordsOf(connection.takeFromClient());
        QCOMPARE(records.size(), 2);
        opened = openAll(records[0]);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].first, 22);
        QCOMPARE(opened[0].second.toHex(), keyUpdate.toHex());
        QByteArray stale = records[1];
        QVERIFY(!fromClient->open(reinterpret_cast<std::uint8_t *>(stale.data()),
                                  std::size_t(stale.size())));
        QVERIFY(fromClient->update());
        opened = openAll(records[1]);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].second, request);

        // The server's own KeyUpdate, which the client follows.
        wire.clear();
        QVERIFY(toClient->seal(TlsRecordCipher::Handshake, bytes(keyUpdate), 5, wire));
        QVERIFY(toClient->update());
        QVERIFY(toClient->seal(TlsRecordCipher::ApplicationData, bytes(response), 100, wire));
        QVERIFY(connection.giveToClient(wire));
        QVERIFY(clientReads(response.left(100)));

        QVERIFY(SSL_shutdown(connection.client) >= 0);
        opened = openAll(connection.takeFromClient());
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].first, 21);
        QCOMPARE(opened[0].second.toHex(), QByteArray("0100"));
    }
};

QTEST_GUILESS_MAIN(TestTlsRecordCipher)
#include "tst_tlsrecordcipher.moc"
