#pragma once

#include <QString>

class QSettings;

// The user name and password the client API's HTTP authentication asks for.
// They live in the settings; a service manager may instead hand the daemon
// the password as a credential file, which is read when the settings hold
// none, so the password never has to sit in the daemon's own settings file.
class ClientApiCredentials
{
public:
    // credentialsDirectory: the service manager's folder of credential files
    // ($CREDENTIALS_DIRECTORY), empty when there is none.
    ClientApiCredentials(const QSettings *settings, const QString &credentialsDirectory);

    QString user() const;
    // Empty when neither place holds one.
    QString password() const;

    static constexpr const char *passwordFileName = "client_api_password";

private:
    const QSettings *settings;
    QString credentialsDirectory;
};
