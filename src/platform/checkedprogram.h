#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace Platform {

// A program this process is about to run from outside its own code (the
// provider's updater), opened once and checked through what was opened, then
// started from that same open file: nothing can swap the file or a folder on
// its way between the check and the start.
//
// The path may hold no symbolic link in any of its components; the file and
// every folder from the trusted folder down to it must be guarded (only the
// administrator or this user may change them).
class CheckedProgram
{
public:
    // trustedFolder is absolute; relativePath names the program below it.
    CheckedProgram(const QString &trustedFolder, const QString &relativePath);
    ~CheckedProgram();
    CheckedProgram(const CheckedProgram &) = delete;
    CheckedProgram &operator=(const CheckedProgram &) = delete;

    // Empty when the program may run; otherwise why not, in a few words.
    QString refusal() const { return why; }

    // Starts the checked file detached, in its own folder, with exactly these
    // arguments and this environment; *pid receives its process id. False
    // when it was refused or could not be started.
    bool startDetached(const QStringList &arguments, const QProcessEnvironment &environment,
                       qint64 *pid = nullptr);

private:
    struct Handles;
    std::unique_ptr<Handles> handles;
    QString path;
    QString why;
};

} // namespace Platform
