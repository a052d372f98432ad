#include "platform/checkedprogram.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace Platform {

struct CheckedProgram::Handles
{
    int folder = -1; // the folder the program lies in: its working directory
    int file = -1;   // the program itself, opened without following a link
    ~Handles()
    {
        if (folder >= 0)
            ::close(folder);
        if (file >= 0)
            ::close(file);
    }
};

namespace {

bool isGuarded(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        return false;
    const bool trustedOwner = status.st_uid == 0 || status.st_uid == ::geteuid();
    return trustedOwner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Why a component could not be opened without following a link.
QString openFailure(int parent, const QByteArray &name, const QString &path)
{
    const int error = errno;
    struct stat status
    {
    };
    if (::fstatat(parent, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (error == ENOENT)
        return QStringLiteral("it does not exist");
    if (error == ENOTDIR)
        return QStringLiteral("%1 is not a folder").arg(path);
    return QStringLiteral("%1 cannot be opened (error %2)").arg(path).arg(error);
}

// What the child writes back through the pipe: the updater's process id, or
// the error that kept it from starting.
struct Report
{
    char kind; // 'p' process id, 'e' errno
    int value;
};

void report(int fd, char kind, int value)
{
    const Report message{kind, value};
    while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
    }
}

} // namespace

CheckedProgram::CheckedProgram(const QString &trustedFolder, const QString &relativePath)
    : handles(std::make_unique<Handles>()), path(QDir(trustedFolder).filePath(relativePath))
{
    const QStringList above = trustedFolder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList below = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!trustedFolder.startsWith(QLatin1Char('/')) || below.isEmpty()) {
        why = QStringLiteral("it lies outside the program's folder");
        return;
    }
    for (const QString &part : above + below)
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            why = QStringLiteral("it lies outside the program's folder");
            return;
        }

    // Walk down from the root one component at a time, never following a
    // link; from the trusted folder on, each folder must be guarded.
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    QString walked;
    const QStringList folders = above + below.mid(0, below.size() - 1);
    for (int i = 0; i < folders.size() && folder >= 0; ++i) {
        const QByteArray name = QFile::encodeName(folders.at(i));
        walked += QLatin1Char('/') + folders.at(i);
        const int next =
            ::openat(folder, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            why = openFailure(folder, name, walked);
        ::close(folder);
        folder = next;
        if (folder >= 0 && i >= above.size() - 1 && !isGuarded(folder))
            why = QStringLiteral("%1 may be changed by another user").arg(walked);
        if (!why.isEmpty())
            break;
    }
    if (folder < 0 || !why.isEmpty()) {
        if (folder >= 0)
            ::close(folder);
        if (why.isEmpty())
            why = QStringLiteral("it does not exist");
        return;
    }
    handles->folder = folder;

    const QByteArray name = QFile::encodeName(below.last());
    handles->file = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (handles->file < 0) {
        why = openFailure(folder, name, path);
        return;
    }
    struct stat status
    {
    };
    if (::fstat(handles->file, &status) != 0 || S_ISLNK(status.st_mode))
        why = QStringLiteral("%1 is a symbolic link").arg(path);
    else if (!S_ISREG(status.st_mode))
        why = QStringLiteral("it is not a file");
    else if (!isGuarded(handles->file))
        why = QStringLiteral("%1 may be changed by another user").arg(path);
}

CheckedProgram::~CheckedProgram() = default;

bool CheckedProgram::startDetached(const QStringList &arguments,
                                   const QProcessEnvironment &environment, qint64 *pid)
{
    if (!why.isEmpty())
        return false;
    // Everything the child needs is built before the fork: between fork and
    // exec only async-signal-safe calls are made.
    std::vector<QByteArray> argumentBytes{QFile::encodeName(path)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentBytes;
    for (const QString &variable : environment.toStringList())
        environmentBytes.push_back(variable.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (QByteArray &bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return false;
    const int folder = handles->folder;
    const int file = handles->file;
    const pid_t middle = ::fork();
    if (middle == 0) {
        // Detached as by a double fork: the updater is reparented and never
        // waited for; it outlives this process.
        ::close(channel[0]);
        ::setsid();
        const pid_t updater = ::fork();
        if (updater == 0) {
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            struct sigaction defaults
            {
            };
            defaults.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &defaults, nullptr);
            if (::fchdir(folder) != 0) {
                report(channel[1], 'e', errno);
                ::_exit(127);
            }
            // A script's interpreter reopens the file through /dev/fd: it
            // must survive the exec.
            ::fcntl(file, F_SETFD, 0);
            ::syscall(SYS_execveat, file, "", argv.data(), envp.data(), AT_EMPTY_PATH);
            report(channel[1], 'e', errno);
            ::_exit(127);
        }
        report(channel[1], updater > 0 ? 'p' : 'e', updater > 0 ? int(updater) : errno);
        ::_exit(0);
    }
    ::close(channel[1]);
    if (middle < 0) {
        ::close(channel[0]);
        return false;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Read until the updater's exec closes the last write end.
    qint64 started = 0;
    bool failed = false;
    Report message{};
    for (;;) {
        const ssize_t size = ::read(channel[0], &message, sizeof message);
        if (size < 0 && errno == EINTR)
            continue;
        if (size != ssize_t(sizeof message))
            break;
        if (message.kind == 'p')
            started = message.value;
        else
            failed = true;
    }
    ::close(channel[0]);
    if (failed || started <= 0)
        return false;
    if (pid)
        *pid = started;
    return true;
}

} // namespace Platform
