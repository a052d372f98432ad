#include "app/cloudserver.h"

#include "http/tlscontext.h"

#include <QDateTime>

namespace Cloud {

CloudServer::CloudServer(CloudServerOptions options)
    : options(options), db(options.database), data(db),
      loginThrottle(options.loginFailuresAllowed, options.loginWindow),
      prequalThrottle(30, std::chrono::seconds(600)),
      tenantAuthenticator(data.tenants, loginThrottle),
      lastSeen(db, data.probes, options.lastSeenEvery), registry(data.probes, lastSeen),
      killSwitches(data.killSwitches, options.killSwitchRefresh),
      pendingOrders([this]() { return data.orders.probesWithOpenOrders(); },
                    options.pendingOrdersRefresh),
      resultBatcher(db, data.results, data.probes), readiness(data.results),
      verdicts(data.verdicts, readiness), sessions(data.sessions, options.sessionLifetime),
      charts(data.results),
      probeApi(data, tenantAuthenticator, registry, killSwitches, pendingOrders, resultBatcher,
               prequalThrottle, ProbeApiOptions{options.updateDescriptionFile}),
      operatorApi(data, killSwitches, tenantAuthenticator, readiness, loginThrottle, sessions,
                  charts),
      metrics(
          ServerMetrics::Gauges{[this]() { return std::uint64_t(openConnections()); },
                                [this]() { return std::uint64_t(resultBatcher.queued()); },
                                [this]() { return std::uint64_t(resultBatcher.failedBatches()); },
                                [this]() { return std::uint64_t(db.failedStatements()); }}),
      service(probeApi, operatorApi, metrics), dashboard(operatorApi, sessions, data, loginThrottle)
{
    lastSeen.setGoneListener([this](const QString &code) { registry.forget(code); });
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
    resultBatcher.start();
    lastSeen.start();
    data.orders.setOpenedListener([this](const QString &code) { pendingOrders.opened(code); });
    if (db.isPostgreSQL()) {
        // What the other instances write reaches this one as it commits.
        listener = std::make_unique<NotificationListener>(
            db,
            QStringList{OrderStore::notificationChannel(), KillSwitchStore::notificationChannel()},
            [this](const QString &channel, const QString &payload) {
                if (channel == OrderStore::notificationChannel())
                    pendingOrders.opened(payload);
                else
                    killSwitches.invalidate();
            },
            [this]() {
                pendingOrders.expire();
                killSwitches.invalidate();
            });
        listener->start();
    }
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
    if (options.metricsPort >= 0) {
        metricsEndpoint = std::make_unique<MetricsEndpoint>([this]() { return metrics.render(); });
        if (!metricsEndpoint->listen(options.metricsAddress,
                                     static_cast<unsigned short>(options.metricsPort), &reason)) {
            *error = QStringLiteral("cannot listen for metrics on %1 port %2: %3")
                         .arg(QString::fromStdString(options.metricsAddress))
                         .arg(options.metricsPort)
                         .arg(QString::fromStdString(reason));
            metricsEndpoint.reset();
            return false;
        }
        metricsEndpoint->start();
    }
    return true;
}

void CloudServer::stop()
{
    if (dashboardHttp)
        dashboardHttp->stop();
    if (metricsEndpoint)
        metricsEndpoint->stop();
    if (http)
        http->stop();
    // After the front: the posts it still had are written and answered.
    resultBatcher.stop();
    // Also after the front, so that the last polls' sightings are kept.
    lastSeen.stop();
    if (listener)
        listener->stop();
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
