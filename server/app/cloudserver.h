#pragma once

#include "api/cloudservice.h"
#include "api/killswitchcache.h"
#include "api/operatorapi.h"
#include "api/pendingorders.h"
#include "api/probeapi.h"
#include "api/probecharts.h"
#include "api/probereadiness.h"
#include "api/proberegistry.h"
#include "api/servermetrics.h"
#include "api/verdictrefresher.h"
#include "auth/loginthrottle.h"
#include "auth/operatorsessions.h"
#include "auth/tenantauthenticator.h"
#include "dashboard/dashboardservice.h"
#include "http/httplimits.h"
#include "http/httpserver.h"
#include "http/metricsendpoint.h"
#include "storage/database.h"
#include "storage/lastseenwriter.h"
#include "storage/notificationlistener.h"
#include "storage/resultbatcher.h"
#include "storage/stores.h"

#include <boost/asio/ssl/context.hpp>

#include <QString>

#include <memory>
#include <optional>

namespace Cloud {

struct CloudServerOptions
{
    DatabaseLocation database;
    QString certificateFile;
    QString keyFile;
    std::string listenAddress = "0.0.0.0";
    unsigned short port = 443;
    QString updateDescriptionFile;
    int retentionDays = 90;
    unsigned ioThreads = 2;
    unsigned workerThreads = 8;
    HttpLimits limits;
    int loginFailuresAllowed = 20;
    std::chrono::seconds loginWindow{300};
    std::chrono::milliseconds killSwitchRefresh{2000};
    // A dashboard sign-in lasts a working day; then the operator signs in again.
    std::chrono::seconds sessionLifetime{8 * 3600};
    // The dashboard's own HTTPS port (0: a free one), on the same certificate;
    // none without it.
    std::optional<unsigned short> dashboardPort;
    std::string dashboardAddress = "0.0.0.0";
    // How often the set of probes with orders is reread in full: the bound
    // for an order written behind the server's back (on PostgreSQL the
    // instances tell each other at once).
    std::chrono::milliseconds pendingOrdersRefresh{5000};
    // Prometheus text on plain HTTP; off when negative, a free port when 0.
    int metricsPort = -1;
    // How often "last seen" is written for all probes heard of since: what
    // the dashboard's "last seen" may lag behind.
    std::chrono::milliseconds lastSeenEvery{5000};
    std::string metricsAddress = "127.0.0.1";
};

// The whole server wired together: database and stores, authentication,
// the two APIs and the HTTPS front. The program runs one; tests run one
// in-process on a free port.
class CloudServer
{
public:
    explicit CloudServer(CloudServerOptions options);
    ~CloudServer();

    // Opens and migrates the database, loads the certificate and listens.
    bool start(QString *error);
    void stop();
    unsigned short port() const { return http ? http->port() : 0; }
    std::size_t openConnections() const { return http ? http->openConnections() : 0; }
    unsigned short dashboardPort() const { return dashboardHttp ? dashboardHttp->port() : 0; }
    std::size_t pendingResultWrites() const { return resultBatcher.queued(); }
    // Writes the recorded "last seen" times now instead of at the next turn.
    bool flushLastSeen() { return lastSeen.flush(); }
    unsigned short metricsPort() const { return metricsEndpoint ? metricsEndpoint->port() : 0; }
    Database &database() { return db; }
    Stores &stores() { return data; }
    // Removes results past retention and prepares the coming days'
    // partitions; the program calls it hourly.
    int sweep();
    // Works out the worst readiness level of the probes that posted or are
    // due again, for the fleet's sorting; the program calls it every minute.
    int refreshVerdicts();

private:
    CloudServerOptions options;
    Database db;
    Stores data;
    LoginThrottle loginThrottle;
    LoginThrottle prequalThrottle;
    TenantAuthenticator tenantAuthenticator;
    LastSeenWriter lastSeen;
    ProbeRegistry registry;
    KillSwitchCache killSwitches;
    PendingOrders pendingOrders;
    ResultBatcher resultBatcher;
    ProbeReadiness readiness;
    VerdictRefresher verdicts;
    OperatorSessions sessions;
    ProbeCharts charts;
    ProbeApi probeApi;
    OperatorApi operatorApi;
    ServerMetrics metrics;
    CloudService service;
    DashboardService dashboard;
    std::unique_ptr<boost::asio::ssl::context> tls;
    std::unique_ptr<HttpServer> http;
    std::unique_ptr<HttpServer> dashboardHttp;
    std::unique_ptr<NotificationListener> listener;
    std::unique_ptr<MetricsEndpoint> metricsEndpoint;
};

} // namespace Cloud
