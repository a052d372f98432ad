// qova-cloud: the provider's server for a fleet of probes.
#include "app/admincommand.h"
#include "app/cloudserver.h"
#include "auth/secrets.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <thread>

using namespace Cloud;

namespace {

// A secret handed over by systemd's LoadCredential=, when there is one.
QString credential(const QString &name)
{
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(name);
    return QFile::exists(path) ? path : QString();
}

std::optional<DatabaseLocation> databaseOf(const QCommandLineParser &parser, QString *error)
{
    if (parser.isSet(QStringLiteral("database"))) {
        auto location = DatabaseLocation::parse(parser.value(QStringLiteral("database")), error);
        if (location && location->engine == DatabaseLocation::Engine::PostgreSQL &&
            location->password.isEmpty()) {
            // Without a credential the server connects without a password
            // (libpq may still find one in PGPASSWORD or ~/.pgpass).
            const QString path = credential(QStringLiteral("database_password"));
            QFile file(path);
            if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
                location->password = QString::fromUtf8(file.readAll()).trimmed();
        }
        return location;
    }
    const QString data = parser.value(QStringLiteral("data"));
    if (data.isEmpty()) {
        *error = QStringLiteral("name --data DIR or --database URL");
        return std::nullopt;
    }
    if (!QDir().mkpath(data)) {
        *error = QStringLiteral("cannot create ") + data;
        return std::nullopt;
    }
    return DatabaseLocation::inDataDirectory(data);
}

void addDatabaseOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("data"),
                      QStringLiteral("Folder of the embedded SQLite database."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("postgresql://user@host:port/name (or sqlite:FILE)."),
                      QStringLiteral("URL")});
}

int admin(QStringList arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The database options come first; the rest is the command.
    QStringList own{arguments.takeFirst()};
    while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
        own << arguments.takeFirst();
        if (!own.last().contains(QLatin1Char('=')) && !arguments.isEmpty())
            own << arguments.takeFirst();
    }
    QCommandLineParser parser;
    addDatabaseOptions(parser);
    if (!parser.parse(own)) {
        err << parser.errorText() << "\n" << AdminCommand::usage();
        return 2;
    }
    QString error;
    const auto location = databaseOf(parser, &error);
    if (!location) {
        err << error << "\n" << AdminCommand::usage();
        return 2;
    }
    Database database(*location);
    if (!database.open(&error)) {
        err << error << "\n";
        return 1;
    }
    Stores stores(database);
    return AdminCommand(stores, out, err).run(arguments);
}

int serve(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The provider's server for Qova Network Test probes."));
    parser.addHelpOption();
    addDatabaseOptions(parser);
    parser.addOption({QStringLiteral("cert"), QStringLiteral("Server certificate chain (PEM)."),
                      QStringLiteral("FILE")});
    parser.addOption(
        {QStringLiteral("key"), QStringLiteral("Private key (PEM)."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                      QStringLiteral("ADDRESS"), QStringLiteral("0.0.0.0")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("HTTPS port."), QStringLiteral("PORT"),
                      QStringLiteral("443")});
    parser.addOption({QStringLiteral("update-description"),
                      QStringLiteral("File served as auto-update.xml."), QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("retention-days"), QStringLiteral("Days results are kept."),
                      QStringLiteral("DAYS"), QStringLiteral("90")});
    parser.addOption({QStringLiteral("io-threads"), QStringLiteral("I/O threads (default: cores)."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("workers"), QStringLiteral("Worker threads for requests."),
                      QStringLiteral("N"), QStringLiteral("8")});
    parser.addOption({QStringLiteral("connections-per-address"),
                      QStringLiteral("Open connections one address may hold."), QStringLiteral("N"),
                      QStringLiteral("64")});
    parser.addOption({QStringLiteral("dashboard-port"),
                      QStringLiteral("HTTPS port of the web dashboard (none without it)."),
                      QStringLiteral("PORT")});
    parser.addOption({QStringLiteral("dashboard-listen"),
                      QStringLiteral("Address the dashboard listens on (default: --listen's)."),
                      QStringLiteral("ADDRESS")});
    parser.addOption({QStringLiteral("metrics-port"),
                      QStringLiteral("Port of the Prometheus metrics (plain HTTP; off if unset)."),
                      QStringLiteral("PORT")});
    parser.addOption({QStringLiteral("metrics-listen"),
                      QStringLiteral("Address of the metrics port: one only monitoring reaches."),
                      QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")});
    parser.process(arguments);

    QString error;
    const auto location = databaseOf(parser, &error);
    if (!location) {
        qCritical().noquote() << error;
        return 2;
    }
    CloudServerOptions options;
    options.database = *location;
    options.certificateFile = parser.value(QStringLiteral("cert"));
    options.keyFile = parser.isSet(QStringLiteral("key")) ? parser.value(QStringLiteral("key"))
                                                          : credential(QStringLiteral("tls.key"));
    if (options.certificateFile.isEmpty())
        options.certificateFile = credential(QStringLiteral("tls.crt"));
    options.listenAddress = parser.value(QStringLiteral("listen")).toStdString();
    options.port = static_cast<unsigned short>(parser.value(QStringLiteral("port")).toUInt());
    if (parser.isSet(QStringLiteral("dashboard-port")))
        options.dashboardPort =
            static_cast<unsigned short>(parser.value(QStringLiteral("dashboard-port")).toUInt());
    options.dashboardAddress = parser.isSet(QStringLiteral("dashboard-listen"))
                                   ? parser.value(QStringLiteral("dashboard-listen")).toStdString()
                                   : options.listenAddress;
    options.updateDescriptionFile = parser.value(QStringLiteral("update-description"));
    options.retentionDays = qMax(1, parser.value(QStringLiteral("retention-days")).toInt());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    options.ioThreads = parser.isSet(QStringLiteral("io-threads"))
                            ? parser.value(QStringLiteral("io-threads")).toUInt()
                            : cores;
    options.workerThreads = qMax(1u, parser.value(QStringLiteral("workers")).toUInt());
    options.limits.connectionsPerAddress =
        qMax(1u, parser.value(QStringLiteral("connections-per-address")).toUInt());

    if (parser.isSet(QStringLiteral("metrics-port")))
        options.metricsPort = parser.value(QStringLiteral("metrics-port")).toInt();
    options.metricsAddress = parser.value(QStringLiteral("metrics-listen")).toStdString();

    CloudServer server(options);
    if (!server.start(&error)) {
        qCritical().noquote() << "qova-cloud cannot start:" << error;
        return 1;
    }
    qInfo().noquote() << "qova-cloud listening on port" << server.port() << "with"
                      << location->describe();
    if (server.dashboardPort())
        qInfo().noquote() << "qova-cloud dashboard on port" << server.dashboardPort();

    boost::asio::io_context control;
    boost::asio::signal_set stopSignals(control, SIGINT, SIGTERM);
    stopSignals.async_wait([&](const boost::system::error_code &, int signal) {
        qInfo().noquote() << "qova-cloud stopping on signal" << signal;
        control.stop();
    });
    boost::asio::steady_timer sweepTimer(control);
    std::function<void()> scheduleSweep = [&]() {
        sweepTimer.expires_after(std::chrono::hours(1));
        sweepTimer.async_wait([&](const boost::system::error_code &error) {
            if (error)
                return;
            const int removed = server.sweep();
            if (removed > 0)
                qInfo().noquote() << "Retention removed" << removed << "(rows or day partitions)";
            scheduleSweep();
        });
    };
    scheduleSweep();
    boost::asio::steady_timer verdictTimer(control);
    std::function<void()> scheduleVerdicts = [&]() {
        verdictTimer.expires_after(std::chrono::minutes(1));
        verdictTimer.async_wait([&](const boost::system::error_code &error) {
            if (error)
                return;
            server.refreshVerdicts();
            scheduleVerdicts();
        });
    };
    scheduleVerdicts();
    control.run();
    server.stop();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qova-cloud"));
    if (!Secrets::initialise()) {
        qCritical("libsodium cannot start");
        return 1;
    }
    QStringList arguments = app.arguments();
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("admin")) {
        arguments.removeAt(1);
        return admin(arguments);
    }
    if (arguments.size() >= 2 && arguments[1] == QLatin1String("serve"))
        arguments.removeAt(1);
    return serve(arguments);
}
