#pragma once

#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// A namespace lab for one test case: a probe host behind one or two routers
// and a server host (see lab.sh for the addresses). The test process can move
// its own main thread into the probe host, so that the sockets it opens from
// then on live there, and it can start the reference servers on the server
// host. Everything it started is stopped, and the namespaces are removed, when
// the object goes.
class LabNetwork
{
public:
    struct Options
    {
        int routers = 1;
        bool nat = true;
    };

    // Short names only: they prefix the namespace names.
    explicit LabNetwork(const QString &name, Options options);
    LabNetwork(const QString &name) : LabNetwork(name, Options()) {}
    ~LabNetwork();
    LabNetwork(const LabNetwork &) = delete;
    LabNetwork &operator=(const LabNetwork &) = delete;

    // Root and network namespaces are needed; tests skip without them.
    static bool available();

    bool up();
    // Moves the calling thread into one of the hosts: "probe", "r1", "r2" or
    // "server". The destructor moves it back.
    bool enter(const QString &host);
    // Starts a program on a host; the lab stops it by its PID.
    QProcess *start(const QString &host, const QString &program, const QStringList &arguments);
    // Runs a command on a host to its end; true when it exits with status 0.
    bool run(const QString &host, const QStringList &command, QByteArray *output = nullptr);
    QString namespaceName(const QString &host) const;
    // Gives the programs started on a host (through "ip netns exec", which
    // mounts /etc/netns/<namespace>/<file> over /etc/<file>) a file of their
    // own, such as hosts or resolv.conf. Removed with the lab.
    bool writeEtcFile(const QString &host, const QString &fileName, const QByteArray &content);

    static QHostAddress probeAddress() { return QHostAddress(QStringLiteral("198.18.1.2")); }
    static QHostAddress gatewayAddress() { return QHostAddress(QStringLiteral("198.18.1.1")); }
    static QHostAddress serverAddress() { return QHostAddress(QStringLiteral("198.18.2.2")); }
    // Where the server sees the probe come from behind the NAT.
    QHostAddress publicAddress() const;

private:
    void stopAll();

    QString name;
    Options options;
    int originalNamespace = -1;
    bool isUp = false;
    QList<QProcess *> processes;
    QStringList etcFolders;
};
