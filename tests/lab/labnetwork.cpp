/*
 * Runs scenarios in named network namespaces that lab.sh builds and tears down, driving it and the
 * ip tool as child processes. up() has to succeed before the calls that take a host, since those
 * reach a namespace by the name that namespaceName() builds. Started processes, written folders
 * and the original namespace are recorded as they arise, and the destructor works through these
 * records.
 */
#include "labnetwork.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

LabNetwork::LabNetwork(const QString &name, Options options) : name(name), options(options)
{
    originalNamespace = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
}

// The thread goes back to its first namespace before the script removes the lab, because the
// script inherits the namespace of the thread that starts it. This must therefore run on the
// thread that called enter().
LabNetwork::~LabNetwork()
{
    stopAll();
    if (originalNamespace >= 0) {
        ::setns(originalNamespace, CLONE_NEWNET);
        ::close(originalNamespace);
    }
    for (const QString &folder : qAsConst(etcFolders))
        QDir(folder).removeRecursively();
    if (isUp)
        QProcess::execute(QStringLiteral("bash"),
                          {QStringLiteral(QOVA_LAB_SCRIPT), QStringLiteral("down"), name});
}

bool LabNetwork::available()
{
    if (::geteuid() != 0)
        return false;
    return QProcess::execute(QStringLiteral("ip"),
                             {QStringLiteral("netns"), QStringLiteral("list")}) == 0;
}

bool LabNetwork::up()
{
    QStringList arguments{QStringLiteral(QOVA_LAB_SCRIPT), QStringLiteral("up"), name,
                          QStringLiteral("--routers"), QString::number(options.routers)};
    if (!options.nat)
        arguments << QStringLiteral("--no-nat");
    // Set before the script runs, so that a setup that fails halfway is still taken down by the
    // destructor.
    isUp = true;
    return QProcess::execute(QStringLiteral("bash"), arguments) == 0;
}

QString LabNetwork::namespaceName(const QString &host) const
{
    return name + QLatin1Char('-') + host;
}

bool LabNetwork::writeEtcFile(const QString &host, const QString &fileName,
                              const QByteArray &content)
{
    const QString folder = QStringLiteral("/etc/netns/") + namespaceName(host);
    if (!QDir().mkpath(folder))
        return false;
    // Several files for one host share a folder, which is recorded once for removal.
    if (!etcFolders.contains(folder))
        etcFolders << folder;
    QFile file(QDir(folder).filePath(fileName));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size();
}

bool LabNetwork::enter(const QString &host)
{
    const QByteArray path =
        QFile::encodeName(QStringLiteral("/var/run/netns/") + namespaceName(host));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only the calling thread moves, and sockets it opened earlier stay in their old namespace.
    // The descriptor is not needed after the switch.
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

QProcess *LabNetwork::start(const QString &host, const QString &program,
                            const QStringList &arguments)
{
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(
        QStringLiteral("ip"),
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), namespaceName(host), program} +
            arguments);
    // This waits for ip to start, not for the program to be ready to serve. The lab keeps
    // ownership of the returned process and deletes it in stopAll().
    process->waitForStarted();
    processes << process;
    return process;
}

bool LabNetwork::run(const QString &host, const QStringList &command, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ip"), QStringList{QStringLiteral("netns"), QStringLiteral("exec"),
                                                    namespaceName(host)} +
                                            command);
    // After 60 seconds without an end the command counts as failed, but the output read so far is
    // still handed over.
    const bool finished = process.waitForFinished(60000);
    if (output)
        *output = process.readAll();
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QHostAddress LabNetwork::publicAddress() const
{
    if (!options.nat)
        return probeAddress();
    return QHostAddress(options.routers == 2 ? QStringLiteral("198.18.3.1")
                                             : QStringLiteral("198.18.2.1"));
}

void LabNetwork::stopAll()
{
    for (QProcess *process : qAsConst(processes)) {
        if (process->state() != QProcess::NotRunning) {
            // "ip netns exec" replaces itself with the program, so this PID is
            // the program's own.
            process->terminate();
            // Each process gets three seconds to end by itself before it is killed.
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
        delete process;
    }
    processes.clear();
}
