/*
 * Makes the certificates by running openssl and hands them out as Qt objects read back from the
 * files. generate() has to succeed before the certificate and key getters are of use, as these
 * only load what lies in the directory. The constructor settles that directory, and the file
 * paths, the signing steps and the getters all work from it.
 */
#include "testcertificates.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>

namespace {

constexpr int opensslTimeoutMs = 30000;

// An unreadable file gives empty bytes, from which Qt builds a null certificate or key, so a
// caller notices the failure only by checking isNull().
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each key is a fresh P-256 key. -nodes leaves it unencrypted, so that openssl asks for no
// passphrase and QSslKey needs none.
const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

} // namespace

// QOVA_TEST_CERTIFICATES names a folder of certificates made beforehand, for
// a platform that cannot run openssl from a suite (Wine starts the native
// command but never sees it end). They are valid for the loopback names only.
TestCertificates::TestCertificates(const QString &directory, const QStringList &extraNames)
    : directory(qEnvironmentVariableIsSet("QOVA_TEST_CERTIFICATES") && extraNames.isEmpty()
                    ? qEnvironmentVariable("QOVA_TEST_CERTIFICATES")
                    : directory),
      extraNames(extraNames)
{
}

QString TestCertificates::subjectAltNames() const
{
    QStringList names{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1")};
    for (const QString &name : extraNames) {
        const bool address = !QHostAddress(name).isNull();
        names.append((address ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name);
    }
    return QStringLiteral("subjectAltName=") + names.join(QLatin1Char(','));
}

bool TestCertificates::generate()
{
    // Reuse needs the full set. With one file missing everything is made anew from the CA down, as
    // the server certificate has to match the CA that signed it.
    if (QFile::exists(caFile()) && QFile::exists(certificateFile()) && QFile::exists(keyFile()) &&
        QFile::exists(untrustedCertificateFile()) && QFile::exists(untrustedKeyFile()))
        return true;
    if (!QDir().mkpath(directory)) {
        error = QStringLiteral("cannot create %1").arg(directory);
        return false;
    }

    const QString caKey = directory + QStringLiteral("/ca.key");
    const QString request = directory + QStringLiteral("/server.csr");
    const QString extensions = directory + QStringLiteral("/server.ext");
    QFile extensionFile(extensions);
    if (!extensionFile.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write %1").arg(extensions);
        return false;
    }
    extensionFile.write("basicConstraints=critical,CA:FALSE\n"
                        "keyUsage=critical,digitalSignature,keyEncipherment\n"
                        "extendedKeyUsage=serverAuth\n" +
                        subjectAltNames().toUtf8() + "\n");
    // Closed before openssl starts, as the text may still sit in QFile's buffer and the signing
    // step reads this file.
    extensionFile.close();

    // The order matters: the CA's key and certificate, then the server's key and request, then the
    // CA's signature on that request with the extensions from the file, and last the self-signed
    // pair. The chain stops at the first failure, which keeps that step's error text.
    return openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), caFile(),
                               QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=Qova Test CA"),
                               QStringLiteral("-addext"),
                               QStringLiteral("basicConstraints=critical,CA:TRUE"),
                               QStringLiteral("-addext"),
                               QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
           openssl(QStringList{QStringLiteral("req")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"),
                               request, QStringLiteral("-subj"),
                               QStringLiteral("/CN=localhost")}) &&
           openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                    QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), caKey,
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), certificateFile(),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                    extensions}) &&
           openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), untrustedKeyFile(),
                               QStringLiteral("-out"), untrustedCertificateFile(),
                               QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                               QStringLiteral("-addext"),
                               QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1")});
}

bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    // openssl reports its errors on standard error; merging the channels puts them into the
    // readAll() text below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // False covers a program that could not be started as well as one still running after the
    // limit. The error string is taken before kill(), which could change it.
    if (!process.waitForFinished(opensslTimeoutMs)) {
        error = QStringLiteral("openssl %1: %2").arg(arguments.constFirst(), process.errorString());
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("openssl %1: %2")
                    .arg(arguments.constFirst(), QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

QSslCertificate TestCertificates::certificate() const
{
    return QSslCertificate(readAll(certificateFile()), QSsl::Pem);
}

QSslKey TestCertificates::key() const
{
    return QSslKey(readAll(keyFile()), QSsl::Ec, QSsl::Pem);
}

QSslCertificate TestCertificates::untrustedCertificate() const
{
    return QSslCertificate(readAll(untrustedCertificateFile()), QSsl::Pem);
}

QSslKey TestCertificates::untrustedKey() const
{
    return QSslKey(readAll(untrustedKeyFile()), QSsl::Ec, QSsl::Pem);
}
