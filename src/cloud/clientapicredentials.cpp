#include "clientapicredentials.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace {
// Far above the 32 characters a password has; a larger file is not one.
constexpr qint64 maxPasswordFileSize = 4096;
} // namespace

ClientApiCredentials::ClientApiCredentials(const QSettings *settings,
                                           const QString &credentialsDirectory)
    : settings(settings), credentialsDirectory(credentialsDirectory)
{
}

QString ClientApiCredentials::user() const
{
    return settings->value(QStringLiteral("client_api_user"), QStringLiteral("zlk")).toString();
}

QString ClientApiCredentials::password() const
{
    const QString stored = settings->value(QStringLiteral("client_api_password")).toString();
    if (!stored.isEmpty() || credentialsDirectory.isEmpty())
        return stored;
    QFile file(QDir(credentialsDirectory).filePath(QLatin1String(passwordFileName)));
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxPasswordFileSize)
        return {};
    QByteArray password = file.read(maxPasswordFileSize);
    // Written with echo or a prompt, the file ends with a line break that is
    // not part of the password.
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    return QString::fromUtf8(password);
}
