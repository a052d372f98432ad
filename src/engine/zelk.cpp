#include "zelk.h"
#include "platform/logtext.h"

#include "cloud/softwareupdate.h"
#include "engine/cloudnetworkmanager.h"
#include "engine/testcatalogue.h"
#include "nettests/icmp/icmpservices.h"
#include "nettests/portpool.h"
#include "platform/streamsocket.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QTimer>

namespace {
const QString systemTestCodeKey = QStringLiteral("system_test_code");
const QString extraCaFileKey = QStringLiteral("extra_ca_file");
} // namespace

Zelk::Zelk(QSettings *settings, QObject *parent)
    : QObject(parent), settings(settings), killSwitchBase(defaultKillSwitchBase()),
      applicationDirectory(QCoreApplication::applicationDirPath())
{
    qRegisterMetaType<CommandRequest>("CommandRequest");

    updateTimer = new QTimer(this);
    updateTimer->setObjectName(QStringLiteral("updateTimer"));
    updateTimer->setSingleShot(true);
    connect(updateTimer, &QTimer::timeout, this, &Zelk::checkForSofwareUpdate);
    periodicTimer = new QTimer(this);
    periodicTimer->setObjectName(QStringLiteral("periodicTimer"));
    connect(periodicTimer, &QTimer::timeout, this, &Zelk::runPeriodicTests);
    controlChannelTimer = new QTimer(this);
    controlChannelTimer->setObjectName(QStringLiteral("controlChannelTimer"));
    connect(controlChannelTimer, &QTimer::timeout, this, &Zelk::checkControlChannelForNewRequests);
    killSwitchTimer = new QTimer(this);
    killSwitchTimer->setObjectName(QStringLiteral("killSwitchTimer"));
    connect(killSwitchTimer, &QTimer::timeout, this, &Zelk::checkKillSwitch);
    destinationsTimer = new QTimer(this);
    destinationsTimer->setObjectName(QStringLiteral("destinationsTimer"));
    destinationsTimer->setSingleShot(true);
    connect(destinationsTimer, &QTimer::timeout, this, &Zelk::requestTestDestinationsUpdate);
    inDepthTimer = new QTimer(this);
    inDepthTimer->setObjectName(QStringLiteral("inDepthTimer"));
    inDepthTimer->setSingleShot(true);
    connect(inDepthTimer, &QTimer::timeout, this, &Zelk::tryInDepthTests);

    connect(this, &Zelk::hostLookupFinished, this, &Zelk::onHostLookupFinished);
    installTestHandlers();
}

Zelk::~Zelk()
{
    // Results whose deletion was deferred go now, while the objects that have
    // the engine as parent still are its children.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    testDestinations.clear();
    engagedKillSwitches.clear();
    runningTests.clear();
    waitingTests.clear();
    scheduledTests.clear();
    netInfoTests.clear();
    udpPingTests.clear();
    dnsTests.clear();
    natBindingTimeoutTests.clear();
    natBindingStressTests.clear();
    sipAlgTests.clear();
    udpStreamTests.clear();
    bandwidthTests.clear();
    reverseTracerouteTests.clear();
    tcpTests.clear();
    icmpIdentifiers.reset();
    udpIdentifiers.reset();
    natIdentifiers.reset();
}

bool Zelk::init()
{
    publishMappingPending = true;

    cleanupUpdateProcessWindows();
    SoftwareUpdate::refreshLaunchCopy(applicationDirectory);

    if (const int error = Platform::startSockets())
        qFatal("WSAStartup failed: %d\n", error);

    icmpIdentifiers = std::make_unique<PortPool>(1, 65535);
    udpIdentifiers = std::make_unique<PortPool>(1, 65535);
    natIdentifiers = std::make_unique<PortPool>(1, 65535);

    // Keeps the network manager from polling the interfaces every few seconds.
    qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(-1));
    networkManager = new CloudNetworkManager(settings->value(extraCaFileKey).toString(), this);
    connect(networkManager, &QNetworkAccessManager::authenticationRequired, this,
            &Zelk::provideAuthentication);

    createICMPServices();

    if (!settings->contains(systemTestCodeKey))
        settings->setValue(systemTestCodeKey, QUuid::createUuid().toString(QUuid::WithoutBraces));
    emit systemCodeChanged(settings->value(systemTestCodeKey).toString());

    setPeriodicTestingInterval(1200);
    setControlChannelCheckInterval(30);
    enableUpdateChecking(true);

    // Every kill switch counts as engaged until its first answer, so nothing
    // reaches the client API before both have been read.
    killSwitchTimer->start(60000);
    engagedKillSwitches = getKillSwitchUrls();
    checkKillSwitch();

    statusReportTimer = new QTimer(this);
    connect(statusReportTimer, &QTimer::timeout, this, &Zelk::printStatusReport);
    statusReportTimer->start(600000);

    qDebug() << "System Code:" << settings->value(systemTestCodeKey).toString();
    return true;
}

void Zelk::createICMPServices()
{
    const auto services = ::createICMPServices(this);
    tracerouteService = services.first;
    icmpPingService = services.second;
    connect(tracerouteService, &Traceroute::IService::tracerouteFinished, this,
            &Zelk::handleTracerouteFinished);
    connect(icmpPingService, &ICMPPing::IService::pingFinished, this,
            &Zelk::handleICMPPingFinished);
}

void Zelk::installTestHandlers()
{
    auto secondWord = [](const CommandRequest &request) {
        return request.getArguments().split(QLatin1Char(' ')).value(1);
    };
    testHandlers = {
        {TestType::Traceroute,
         [this](const CommandRequest &r) {
             return handleTraceroute(r.getRunCode(), r.getHostInfo());
         }},
        {TestType::NetInfo,
         [this](const CommandRequest &r) { return handleNetworkInformation(r.getRunCode()); }},
        {TestType::ICMPPing,
         [this](const CommandRequest &r) {
             return handleICMPPing(r.getRunCode(), r.getHostInfo());
         }},
        {TestType::UDPPing,
         [this, secondWord](const CommandRequest &r) {
             return handleUDPPing(r.getRunCode(), r.getHostInfo(), secondWord(r));
         }},
        {TestType::DNS,
         [this](const CommandRequest &r) { return handleDNS(r.getRunCode(), r.getParameters()); }},
        {TestType::NatBindingTimeout,
         [this](const CommandRequest &r) {
             return handleNatBindingTimeout(r.getRunCode(), r.getHostInfo());
         }},
        {TestType::NatBindingStress,
         [this](const CommandRequest &r) {
             return handleNatBindingStress(r.getRunCode(), r.getHostInfo());
         }},
        {TestType::SipAlg,
         [this](const CommandRequest &r) { return handleSipAlg(r.getRunCode(), r.getHostInfo()); }},
        {TestType::UDPStream,
         [this, secondWord](const CommandRequest &r) {
             return handleUDPStream(r.getRunCode(), r.getHostInfo(), secondWord(r));
         }},
        {TestType::Bandwidth,
         [this](const CommandRequest &r) {
             return handleBandwidth(r.getRunCode(), r.getHostInfo());
         }},
        {TestType::ReverseTraceroute,
         [this](const CommandRequest &r) {
             return handleReverseTraceroute(r.getRunCode(), r.getHostInfo());
         }},
        {TestType::TCP,
         [this, secondWord](const CommandRequest &r) {
             return handleTCP(r.getRunCode(), r.getHostInfo(), secondWord(r));
         }},
    };
}

void Zelk::replaceTestHandler(const QString &typeCode, TestHandler handler)
{
    testHandlers.insert(typeCode, std::move(handler));
}

void Zelk::printStatusReport()
{
    qDebug() << "***********************";
    qDebug() << "Status Report";
    qDebug() << "Scheduled Tests:" << scheduledTests.size();
    qDebug() << "Waiting Tests:" << waitingTests.size();
    qDebug() << "Running Tests:" << runningTests.size();
    qDebug() << "Running Tests Cost:" << runningTestsCost();
    qDebug() << "Pending Traceroutes:" << pendingTraceroutes();
    qDebug() << "Pending NetInfo:" << netInfoTests.size();
    qDebug() << "Pending ICMP Ping:" << pendingICMPPings();
    qDebug() << "Pending UDP Ping:" << udpPingTests.size();
    qDebug() << "Pending DNS:" << dnsTests.size();
    qDebug() << "Pending NAT Binding Timeout:" << natBindingTimeoutTests.size();
    qDebug() << "Pending NAT Binding Stress:" << natBindingStressTests.size();
    qDebug() << "Pending SIP ALG:" << sipAlgTests.size();
    qDebug() << "Pending UDP Stream:" << udpStreamTests.size();
    qDebug() << "Pending Bandwidth:" << bandwidthTests.size();
    qDebug() << "Pending Reverse Traceroutes:" << reverseTracerouteTests.size();
    qDebug() << "Pending TCP:" << tcpTests.size();
}

bool Zelk::destinationAddress(const QUuid &testCode, const QHostInfo &destination,
                              QHostAddress *address) const
{
    if (destination.addresses().isEmpty()) {
        qDebug().nospace() << "Invalid target '"
                           << qUtf8Printable(LogText::escaped(destination.hostName()))
                           << "' (No IP address found)"
                           << " - TestCode:" << ' ' << testCode;
        return false;
    }
    *address = destination.addresses().constFirst();
    return true;
}

quint16 Zelk::takeIdentifier(PortPool *pool, const QUuid &testCode, bool logIdent) const
{
    const quint16 identifier = pool ? pool->getPort() : 0;
    if (identifier == 0) {
        qWarning() << "No more free identifiers - TestCode:" << testCode;
        return 0;
    }
    if (logIdent)
        qDebug() << "ident = " << identifier;
    return identifier;
}
