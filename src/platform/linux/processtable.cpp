#include "platform/processtable.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// The executable's own file name: the kernel's short command name is cut at
// 15 characters, so "launch-autoupdate-windows.exe" would never match it.
QString executableName(const QString &pid)
{
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // A binary replaced on disk while it runs still names its old file.
    const QString deleted = QStringLiteral(" (deleted)");
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return QFileInfo(target).fileName();
}

} // namespace

namespace Platform {

int terminateProcessesNamed(const QStringList &names)
{
    const QString self = QString::number(::getpid());
    int ended = 0;
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        bool numeric = false;
        const pid_t id = pid.toInt(&numeric);
        if (!numeric || pid == self || !names.contains(executableName(pid)))
            continue;
        // SIGKILL is signal 9, the exit code the updater has always been
        // ended with.
        if (::kill(id, SIGKILL) == 0)
            ++ended;
        else
            qDebug() << "Could not end updater process" << id << "error" << errno;
    }
    return ended;
}

} // namespace Platform
