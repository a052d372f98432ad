#pragma once

#include "engine/commandrequest.h"
#include "engine/pollreply.h"
#include "platform/processhandle.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QHash>
#include <QHostInfo>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSharedPointer>
#include <QSslError>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVector>

#include <functional>
#include <memory>

class QNetworkAccessManager;
class QSettings;
class QTimer;
class PortPool;

// Test objects are known here by name only: each type's handler file
// (zelk<type>.cpp) includes the class it creates, so that adding a test
// family touches one file of the engine.
class NetInfo;
class UDPPing;
class DNS;
class NatBindingTimeout;
class NatBindingStress;
class SipAlg;
class UdpStream;
class Bandwidth;
class ReverseTraceroute;
class TCP;
class ScheduledTest;
namespace Traceroute {
class IService;
}
namespace ICMPPing {
class IService;
}

// The engine: takes test orders, runs them under the cost limit and reports
// their results to the provider's cloud.
class Zelk : public QObject
{
    Q_OBJECT
public:
    // Starts the test of one admitted request; false when it did not start.
    using TestHandler = std::function<bool(const CommandRequest &request)>;
    // A test destination: name, then ip.
    using TestDestination = QPair<QString, QString>;

    // What one cloud reply can make the probe hold. A poll body of 4 MiB
    // carries some 15,000 items; these keep the work, the queue and the
    // settings file of even such a reply small.
    static constexpr int maxNewRequestsPerPoll = 100;
    static constexpr int maxWaitingTests = 100;
    static constexpr int maxArgumentsLength = 1024;
    // The longest DNS name there is, and room for its few companions.
    static constexpr int maxDnsNameLength = 253;
    static constexpr int maxParametersSize = 1024;
    static constexpr int maxLastSuccessKeys = 500;
    // A NAT binding timeout test costs nothing against the limit because it
    // mostly waits, but each holds a socket, an identifier and a timer for up
    // to several minutes.
    static constexpr int maxRunningNatBindingTimeouts = 4;

    explicit Zelk(QSettings *settings, QObject *parent = nullptr);
    ~Zelk() override;

    bool init();

    QUuid enqueueTestRequest(CommandRequest &request);
    QUuid enqueueNewTestRequest(const QString &request, const QString &arguments,
                                const QString &testNote, const QJsonObject &parameters,
                                int priority, const QString &origin = QString());
    bool executeTestRequest(const CommandRequest &request);
    int runningTestsCost() const;
    bool isTestEnqueuedOrRunning(const QString &type, const QString &arguments) const;
    void acknowledgeRequest(CommandRequest &request, bool accepted);

    // The handler that starts a type's test. The lab and the queue's own
    // tests put theirs in place to run requests whose end they control.
    void replaceTestHandler(const QString &typeCode, TestHandler handler);

    QVector<TestDestination> getTestDestinations() const { return testDestinations; }
    void setTestDestinations(const QVector<TestDestination> &destinations);
    void addDestinationName(QJsonObject &data) const;

    // Where results go: ZEZAVIVE_RESULT_INGESTER_URL, else the API host.
    static QUrl resultIngesterBase();
    // Client API base: ZEZAVIVE_API_URL, else the API host.
    static QUrl clientApiBase();

    // The cloud's timers and scheduled commands, read by the status window and
    // by tests that drive the cycles through their slots instead of waiting.
    const QTimer *controlChannelCheckTimer() const { return controlChannelTimer; }
    const QTimer *periodicTestingTimer() const { return periodicTimer; }
    const QTimer *inDepthCheckTimer() const { return inDepthTimer; }
    const QTimer *testDestinationsTimer() const { return destinationsTimer; }
    // The identifier pools: ICMP ping; UDP ping and UDP stream; the NAT tests.
    const PortPool *icmpIdentifierPool() const { return icmpIdentifiers.get(); }
    const PortPool *udpIdentifierPool() const { return udpIdentifiers.get(); }
    const PortPool *natIdentifierPool() const { return natIdentifiers.get(); }
    QMap<QString, QSharedPointer<ScheduledTest>> getScheduledTests() const
    {
        return scheduledTests;
    }
    // Kill switch, system code mapping and update check. The kill-switch files
    // are read below the static-content host the probe was built with, and the
    // updater lives beside the running executable; tests point both at their
    // own peers before init().
    static QUrl defaultKillSwitchBase();
    static QUrl systemCodeHashMapBase();
    void setKillSwitchBase(const QUrl &base) { killSwitchBase = base; }
    void setApplicationDirectory(const QString &directory) { applicationDirectory = directory; }
    // The service manager's credentials folder, where the daemon finds the
    // client API password when its settings hold none.
    void setCredentialsDirectory(const QString &directory) { credentialsDirectory = directory; }
    bool isHibernating() const { return !engagedKillSwitches.isEmpty(); }
    int waitingTestCount() const { return waitingTests.size(); }

signals:
    void systemCodeChanged(QString systemCode);
    void testFinished(QString testType);
    void sequenceStatusChanged(QUuid testCode, QString identifier, QString status,
                               QString testNote);
    void clientAPIStatusChanged(bool bUp, QString errorString = QString());
    void testDestinationsUpdated();
    void periodicTestingEnabledChanged(bool bEnabled);
    void periodicTestingScheduled(QDateTime next);
    // The defaults give the one- and no-argument forms; a connection to any of
    // them is served by the one emission.
    void hibernationStatusChanged(int sourceErrorCode = 0, int hibernationDuration = 0);
    void networkInformationChanged(QString localIP, QString localMAC, QString gatewayIP,
                                   QString gatewayMAC);
    void hostLookupFinished(QString destinationString, QHostInfo hostInfo, CommandRequest request);
    // Every finished run, successful or not, with the data as posted (or as
    // it would have been): the local history keeps it.
    void testRecorded(CommandRequest request, QString testType, QJsonObject data, bool success);

public slots:
    void dequeueNextTestRequest();
    void onHostLookupFinished(QString destinationString, QHostInfo hostInfo,
                              CommandRequest request);
    void printStatusReport();

    bool handleTraceroute(QUuid testCode, QHostInfo destination);
    bool handleNetworkInformation(QUuid testCode);
    bool handleICMPPing(QUuid testCode, QHostInfo destination);
    bool handleUDPPing(QUuid testCode, QHostInfo destination, QString arg);
    bool handleDNS(QUuid testCode, QJsonObject testParameters);
    bool handleNatBindingTimeout(QUuid testCode, QHostInfo destination);
    bool handleNatBindingStress(QUuid testCode, QHostInfo destination);
    bool handleSipAlg(QUuid testCode, QHostInfo destination);
    bool handleUDPStream(QUuid testCode, QHostInfo destination, QString arg);
    bool handleBandwidth(QUuid testCode, QHostInfo destination);
    bool handleReverseTraceroute(QUuid testCode, QHostInfo destination);
    bool handleTCP(QUuid testCode, QHostInfo destination, QString arg);

    void handleTracerouteFinished(QUuid testCode, QJsonObject logData);
    void handleNetworkInformationFinished(QUuid testCode, QJsonObject logData);
    void handleICMPPingFinished(QUuid testCode, uint16_t identifier, QJsonObject logData);
    void handleUDPPingFinished(QUuid testCode, uint16_t identifier, QJsonObject logData);
    void handleDNSFinished(QUuid testCode, QJsonObject testData);
    void handleNatBindingTimeoutFinished(QUuid testCode, uint16_t identifier, QJsonObject logData);
    void handleNatBindingStressFinished(QUuid testCode, uint16_t identifier, QJsonObject logData);
    void handleSipAlgFinished(QUuid testCode, QUuid branchID, QJsonObject logData);
    void handleUDPStreamFinished(QUuid testCode, uint16_t identifier, QJsonObject logData);
    void handleBandwidthFinished(QUuid testCode, QJsonObject logData, bool success);
    void handleReverseTracerouteFinished(QUuid testCode, QJsonObject logData);
    void handleTCPFinished(QUuid testCode, QJsonObject logData);

    void handleTestFinished(QUuid testCode, QString type, QJsonObject logData, bool success = true);

    void acknowledgeCommand(QString requestId, QString ackState);
    void provideAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void clientAPINetworkError(QNetworkReply::NetworkError e);
    void clientAPISslErrors(QList<QSslError> err);
    void clientAPINetRequestFinished();
    void clientAPIGetRequestsFinished();
    void clientAPIHealthCheck();
    void enableControlChannel(bool enable);
    void setControlChannelCheckInterval(int seconds);
    void checkControlChannelForNewRequests();

    // Test destinations.
    void requestTestDestinationsUpdate();
    void handleTestDestinationsReply();

    // Periodic, scheduled and in-depth testing.
    void runPeriodicTests();
    void enablePeriodicTesting(bool enable);
    void setPeriodicTestingInterval(int seconds);
    QDateTime nextPeriodicTestingDateTime() const;
    bool scheduleCommandWithPeriod(CommandRequest &r);
    void runScheduledTest();
    void tryInDepthTests();
    void tryInDepthTest(QString type, QString args, QString testNote);
    void startInDepthCheckTimer();

    // System test code mapping.
    void publishSystemTestCodeMapping();
    void systemTestCodeMappingPublished();

    // Kill switch and hibernation.
    QSet<QUrl> getKillSwitchUrls() const;
    void checkKillSwitch();
    void killSwitchSslErrors(QList<QSslError> err);
    void killSwitchNetRequestError(QNetworkReply::NetworkError code);
    void killSwitchNetRequestFinished();
    void handleActiveKillswitch(QUrl url, int sourceErrorCode);
    void handleUnactiveKillswitch(QUrl url);

    // Software update check.
    void cleanupUpdateProcessWindows();
    void enableUpdateChecking(bool enable);
    void startSoftwareUpdateTimer();
    void checkForSofwareUpdate();

private:
    void installTestHandlers();
    // Logs a failed client API reply and tells the window how the client API
    // is doing; true when the reply succeeded.
    bool reportClientApiReply(QNetworkReply *reply, const QByteArray &body);
    // A failure's text for the window; without a password, a sentence saying so
    // comes first, since no answer of the cloud can mend that.
    QString clientApiFailureText(const QString &codeText) const;
    // Creates the traceroute and ICMP ping services and wires their results.
    void createICMPServices();
    int pendingTraceroutes() const;
    int pendingICMPPings() const;

    // Admission: whether a request may start beside the running tests now,
    // and the start itself without handing over to the queue.
    bool fitsBesideRunningTests(const CommandRequest &request) const;
    bool isHeldOnlyByNatCap(const CommandRequest &request) const;
    bool startTestRequest(const CommandRequest &request);
    bool isHeld(const CommandRequest &request) const;
    bool hasBoundedParameters(const CommandRequest &request) const;
    // A request's test code is held from its enqueue until it has finished,
    // failed to start or been dropped.
    void holdTestCode(const CommandRequest &request);
    void releaseTestCode(const CommandRequest &request);
    bool isRefusedDestination(const CommandRequest &request) const;
    // Ends every client API exchange still in flight, so that nothing it
    // brings back can act while the probe hibernates.
    void abortClientApiReplies();
    // Keeps the last-success keys of the settings within maxLastSuccessKeys.
    void forgetOldestSuccesses();

    // Common steps of the handlers.
    bool destinationAddress(const QUuid &testCode, const QHostInfo &destination,
                            QHostAddress *address) const;
    quint16 takeIdentifier(PortPool *pool, const QUuid &testCode, bool logIdent) const;

    // The client API's side: every request it builds, the replies it watches,
    // the commands it schedules and the list of destinations it keeps.
    QNetworkRequest clientApiRequest(const QString &path) const;
    void watchClientApiReply(QNetworkReply *reply);
    // Takes the orders of one readable poll reply.
    void processPollReply(const PollReply &poll);
    // What one poll item makes the probe do.
    enum class ItemAction { None, RefuseInvalid, RefuseTestCode, Run, Schedule, Stop };
    ItemAction actionFor(const PollReply::Item &item, const QDateTime &now) const;
    void processCommandRequestItem(const PollReply::Item &item, ItemAction action);
    void stopCommandRequest(const CommandRequest &request);
    void scheduleTestDestinationsUpdate();
    void enqueueCycleTest(const QString &type, const QString &args);

    // A finished test object is dropped from its map at once but deleted only
    // after the signal that carried its result has returned: the object is
    // usually still inside one of its sockets' notifications then.
    template <typename T> void releaseLater(QSharedPointer<T> test)
    {
        if (test)
            QMetaObject::invokeMethod(
                this, [test] {}, Qt::QueuedConnection);
    }
    template <typename T, typename K>
    QSharedPointer<T> takeEntry(QMap<QUuid, QMap<K, QSharedPointer<T>>> &map, const QUuid &testCode,
                                const K &key)
    {
        auto run = map.find(testCode);
        if (run == map.end())
            return {};
        QSharedPointer<T> test = run->take(key);
        if (run->isEmpty())
            map.erase(run);
        return test;
    }

    QSettings *settings;
    std::unique_ptr<PortPool> icmpIdentifiers;
    std::unique_ptr<PortPool> udpIdentifiers;
    std::unique_ptr<PortPool> natIdentifiers;
    Traceroute::IService *tracerouteService = nullptr;
    ICMPPing::IService *icmpPingService = nullptr;
    QNetworkAccessManager *networkManager = nullptr;
    QMap<QUuid, QSharedPointer<NetInfo>> netInfoTests;
    QMap<QUuid, QMap<quint16, QSharedPointer<UDPPing>>> udpPingTests;
    QMap<QUuid, QSharedPointer<DNS>> dnsTests;
    QMap<QUuid, QMap<quint16, QSharedPointer<NatBindingTimeout>>> natBindingTimeoutTests;
    QMap<QUuid, QMap<quint16, QSharedPointer<NatBindingStress>>> natBindingStressTests;
    QMap<QUuid, QMap<QUuid, QSharedPointer<SipAlg>>> sipAlgTests;
    QMap<QUuid, QMap<quint16, QSharedPointer<UdpStream>>> udpStreamTests;
    QMap<QUuid, QSharedPointer<Bandwidth>> bandwidthTests;
    QMap<QUuid, QSharedPointer<ReverseTraceroute>> reverseTracerouteTests;
    QMap<QUuid, QSharedPointer<TCP>> tcpTests;
    QMap<QString, QSharedPointer<ScheduledTest>> scheduledTests;
    QList<CommandRequest> waitingTests;
    QMap<QUuid, CommandRequest> runningTests;
    // Requests between enqueueTestRequest and the end of their host lookup,
    // by run code; the duplicate check sees them as the queue's.
    QMap<QUuid, CommandRequest> lookingUpTests;
    // The test codes of every request looking up, waiting or running.
    QSet<QUuid> heldTestCodes;
    QSet<QUrl> engagedKillSwitches;
    QVector<TestDestination> testDestinations;
    bool publishMappingPending = false;
    // Said once while the client API password stays missing.
    bool missingPasswordReported = false;

    // The six timers of the engine, created by the constructor, started by
    // the cloud and kill-switch logic.
    QTimer *updateTimer = nullptr;
    bool updateCheckingEnabled = false;
    QTimer *periodicTimer = nullptr;
    QTimer *controlChannelTimer = nullptr;
    QTimer *killSwitchTimer = nullptr;
    QTimer *inDepthTimer = nullptr;
    QTimer *destinationsTimer = nullptr;

    QHash<QString, TestHandler> testHandlers;
    QTimer *statusReportTimer = nullptr;

    // Kill switch, system code mapping and update check.
    QUrl killSwitchBase;
    QString applicationDirectory;
    std::unique_ptr<Platform::ProcessHandle> updater;
    QString credentialsDirectory;
};
