#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

// A throw-away certificate authority and a server certificate for localhost
// and 127.0.0.1 signed by it, made with the openssl command line at test time,
// so that the probe talks to the test cloud with certificate checks on.
// A second, self-signed server certificate is one no client trusts.
class TestCertificates
{
public:
    // extraNames: more host names or addresses the server certificate is
    // valid for, such as the provider's host names that a lab resolves to a
    // server of its own.
    explicit TestCertificates(const QString &directory, const QStringList &extraNames = {});

    // Creates the files unless they are already there (whatever names they
    // were made for); false with a reason in
    // errorString() when openssl failed.
    bool generate();
    QString errorString() const { return error; }

    QString caFile() const { return directory + QStringLiteral("/ca.crt"); }
    QString certificateFile() const { return directory + QStringLiteral("/server.crt"); }
    QString keyFile() const { return directory + QStringLiteral("/server.key"); }
    QString untrustedCertificateFile() const
    {
        return directory + QStringLiteral("/untrusted.crt");
    }
    QString untrustedKeyFile() const { return directory + QStringLiteral("/untrusted.key"); }

    QSslCertificate certificate() const;
    QSslKey key() const;
    QSslCertificate untrustedCertificate() const;
    QSslKey untrustedKey() const;

private:
    bool openssl(const QStringList &arguments);
    QString subjectAltNames() const;

    QString directory;
    QStringList extraNames;
    QString error;
};
