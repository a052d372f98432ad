#pragma once

#include <QByteArray>
#include <QString>

namespace Readiness {

// Writes a report where the user asked for it without following links:
// qova-readiness often runs as root (the service's history is root's to
// read) and may be told to write into a folder others can write, such as
// /tmp, where a planted symbolic link, a hard link to another file, a FIFO
// or a device would turn the report into a write to something else. An
// existing target must be a regular file with no other links; the last
// path component is opened without following a link.
class ReportFile
{
public:
    static bool write(const QString &path, const QByteArray &contents, QString *error);
};

} // namespace Readiness
