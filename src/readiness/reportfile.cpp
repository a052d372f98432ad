#include "readiness/reportfile.h"

#include <QCoreApplication>
#include <QFile>

#ifdef Q_OS_WIN
#include <QFileInfo>
#include <QSaveFile>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Readiness {

namespace {
QString refusal(const char *why)
{
    return QCoreApplication::translate("Readiness", why);
}
} // namespace

#ifdef Q_OS_WIN

bool ReportFile::write(const QString &path, const QByteArray &contents, QString *error)
{
    const QFileInfo target(path);
    if (target.isSymLink() || target.isJunction() || (target.exists() && !target.isFile())) {
        *error = refusal(QT_TRANSLATE_NOOP("Readiness", "it is a link or not a regular file"));
        return false;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() ||
        !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

#else

namespace {
QString refusalOf(const struct stat &status)
{
    if (S_ISLNK(status.st_mode))
        return refusal(QT_TRANSLATE_NOOP("Readiness", "it is a symbolic link"));
    if (!S_ISREG(status.st_mode))
        return refusal(QT_TRANSLATE_NOOP("Readiness", "it is not a regular file"));
    if (status.st_nlink > 1)
        return refusal(QT_TRANSLATE_NOOP("Readiness", "it has other hard links"));
    return QString();
}
} // namespace

bool ReportFile::write(const QString &path, const QByteArray &contents, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::lstat(name.constData(), &status) == 0) {
        *error = refusalOf(status);
        if (!error->isEmpty())
            return false;
    } else if (errno != ENOENT) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Non-blocking, so that a FIFO planted after the check cannot hold the
    // open; it is refused below.
    const int fd =
        ::open(name.constData(),
               O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno == ELOOP ? refusal(QT_TRANSLATE_NOOP("Readiness", "it is a symbolic link"))
                                : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Checked again on what was opened: the name may have changed since.
    bool written = ::fstat(fd, &status) == 0;
    if (!written) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        *error = refusalOf(status);
        written = error->isEmpty();
    }
    if (written && ::ftruncate(fd, 0) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        written = false;
    }
    qint64 done = 0;
    while (written && done < contents.size()) {
        const ssize_t n = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            written = false;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && written) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        written = false;
    }
    return written;
}

#endif

} // namespace Readiness
