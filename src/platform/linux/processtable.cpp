#include "platform/processtable.h"

#include "platform/processhandle.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The executable's full path: the kernel's short command name is cut at 15
// characters, so "launch-autoupdate-windows.exe" would never match it.
QString executablePath(const QString &pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // A binary replaced on disk while it runs still names its old file.
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}

bool matches(const QString &executable, const QStringList &wanted)
{
    for (const QString &entry : wanted) {
        const bool isPath = entry.contains(QLatin1Char('/'));
        if (isPath ? executable == entry : QFileInfo(executable).fileName() == entry)
            return true;
    }
    return false;
}

bool belongsToThisUser(const QString &pid)
{
    struct stat status
    {
    };
    return ::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &status) == 0 &&
           status.st_uid == ::geteuid();
}

} // namespace

namespace Platform {

int terminateProcessesNamed(const QStringList &executables)
{
    const QString self = QString::number(::getpid());
    int ended = 0;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        bool numeric = false;
        const qint64 id = pid.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        // The handle comes first: what is read about the process afterwards
        // belongs either to the process it holds or to a newcomer it can no
        // longer signal.
        const ProcessHandle process(id);
        if (!process.isValid() || !belongsToThisUser(pid) ||
            !matches(executablePath(pid), executables))
            continue;
        int error = 0;
        if (process.terminate(&error))
            ++ended;
        else
            qDebug() << "Could not end updater process" << id << "error" << error;
    }
    return ended;
}

} // namespace Platform
