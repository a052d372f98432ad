#include "app/cloudserver.h"

#include "http/tlscontext.h"

#include <QDateTime>

namespace Cloud {

CloudServer::CloudServer(CloudServerOptions options)
    : options(options), db(options.database), data(db),
      loginThrottle(options.loginFailuresAllowed, options.loginWindow),
      prequalThrottle(30, std::chrono::seconds(600)),
      tenantAuthenticator(data.tenants, loginThrottle), registry(data.probes),
      killSwitches(data.killSwitches, options.killSwitchRefresh), readiness(data.results),
      verdicts(data.verdicts, readiness), sessions(data.sessions, options.sessionLifetime),
      charts(data.results),
      probeApi(data, tenantAuthenticator, registry, killSwitches, prequalThrottle,
               ProbeApiOptions{options.updateDescriptionFile}),
      operatorApi(data, killSwitches, tenantAuthenticator, readiness, loginThrottle, sessions,
                  charts),
      service(probeApi, operatorApi), dashboard(operatorApi, sessions, data, loginThrottle)
{
}

CloudServer::~CloudServer()
{
    stop();
}

bool CloudServer::start(QString *error)
{
    if (!db.open(error))
        return false;
    sweep();
    std::string reason;
    tls = makeServerTlsContext(options.certificateFile.toStdString(), options.keyFile.toStdString(),
                               &reason);
    if (!tls) {
        *error = QStringLiteral("TLS certificate or key: ") + QString::fromStdString(reason);
        return false;
    }
    http = std::make_unique<HttpServer>(service, *tls, options.limits, options.ioThreads,
                                        options.workerThreads);
    if (!http->listen(options.listenAddress, options.port, &reason)) {
        *error = QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(QString::fromStdString(options.listenAddress))
                     .arg(options.port)
                     .arg(QString::fromStdString(reason));
        http.reset();
        return false;
    }
    if (options.dashboardPort) {
        // A browser's few connections need little: one I/O thread, and two
        // workers so that a slow page never waits behind another.
        dashboardHttp = std::make_unique<HttpServer>(dashboard, *tls, options.limits, 1, 2);
        if (!dashboardHttp->listen(options.dashboardAddress, *options.dashboardPort, &reason)) {
            *error = QStringLiteral("cannot listen for the dashboard on %1 port %2: %3")
                         .arg(QString::fromStdString(options.dashboardAddress))
                         .arg(*options.dashboardPort)
                         .arg(QString::fromStdString(reason));
            dashboardHttp.reset();
            http.reset();
            return false;
        }
        dashboardHttp->start();
    }
    http->start();
    return true;
}

void CloudServer::stop()
{
    if (dashboardHttp)
        dashboardHttp->stop();
    if (http)
        http->stop();
}

int CloudServer::refreshVerdicts()
{
    return verdicts.refresh(QDateTime::currentMSecsSinceEpoch());
}

int CloudServer::sweep()
{
    return data.results.sweep(QDateTime::currentMSecsSinceEpoch(), options.retentionDays);
}

} // namespace Cloud
