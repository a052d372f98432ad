#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/mount.h>

// Gives the calling thread, and every thread and process it starts from then
// on, a mount namespace of its own in which files such as /etc/resolv.conf
// and /etc/hosts can be replaced. The C library's resolver reads those files
// by fixed paths, so this is how a test points the system's name resolution
// at its own lab name server, and keeps reverse lookups of lab addresses off
// the machine's real resolver.
class PrivateEtcFiles
{
public:
    PrivateEtcFiles()
    {
        // Slave: the host's mounts still show, ours never leave.
        ok = ::unshare(CLONE_NEWNS) == 0 &&
             ::mount(nullptr, "/", nullptr, MS_REC | MS_SLAVE, nullptr) == 0 && folder.isValid();
    }

    bool isValid() const { return ok; }

    bool replace(const QString &path, const QByteArray &contents)
    {
        if (!ok)
            return false;
        QFile file(folder.filePath(QString::number(count++)));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return false;
        file.close();
        return ::mount(QFile::encodeName(file.fileName()).constData(),
                       QFile::encodeName(path).constData(), nullptr, MS_BIND, nullptr) == 0;
    }

private:
    bool ok = false;
    int count = 0;
    QTemporaryDir folder;
};
