#include "platform/privileges.h"

#include <QFile>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

bool dropInheritedCapabilities()
{
    // The service manager grants CAP_NET_RAW as an ambient capability, which
    // every program exec'd from here would otherwise receive too. The set is
    // per thread; a child forked from this thread starts with it empty.
    return ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
}

bool isGuardedFile(const QString &path)
{
    // lstat: a link is judged as a link; callers resolve paths first.
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    const bool trustedOwner = status.st_uid == 0 || status.st_uid == ::geteuid();
    return trustedOwner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace Platform
