// Accepting, queueing and starting command requests.
#include "engine/destinationscope.h"
#include "engine/testcatalogue.h"
#include "engine/zelk.h"
#include "platform/logtext.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSettings>

#include <algorithm>

namespace {

// The host is the first word of the argument string; an argument string that
// is empty or starts with a space has none.
QString hostOf(const CommandRequest &request)
{
    return request.getArguments().split(QLatin1Char(' ')).constFirst();
}

int costOf(const CommandRequest &request)
{
    return testCosts().value(request.getRequest());
}

} // namespace

QUuid Zelk::enqueueTestRequest(CommandRequest &request)
{
    if (isHeld(request)) {
        qDebug() << "Test" << request.getTestCode() << "already enqueued or already running";
        return QUuid();
    }

    if (!testCosts().contains(request.getRequest())) {
        if (!request.getId().isEmpty())
            acknowledgeCommand(request.getId(), ExecutionState::Error);
        return QUuid();
    }

    // No host name or port word is this long; the argument string also
    // names a settings key once the test succeeds.
    if (request.getArguments().size() > maxArgumentsLength) {
        qWarning() << "Zelk::enqueueTestRequest - refused" << request.getTestCode()
                   << "because its arguments are longer than" << maxArgumentsLength << "characters";
        if (!request.getId().isEmpty())
            acknowledgeCommand(request.getId(), ExecutionState::Error);
        return QUuid();
    }

    if (!hasBoundedParameters(request)) {
        if (!request.getId().isEmpty())
            acknowledgeCommand(request.getId(), ExecutionState::Error);
        return QUuid();
    }

    // A request whose name server never answers waits as surely as one in
    // the queue, and would otherwise pile up beside it without bound.
    const int waiting = waitingTests.size() + lookingUpTests.size();
    if (waiting >= maxWaitingTests) {
        qWarning() << "Zelk::enqueueTestRequest - refused" << request.getTestCode() << "because"
                   << waiting << "tests are waiting already";
        if (!request.getId().isEmpty())
            acknowledgeCommand(request.getId(), ExecutionState::Error);
        return QUuid();
    }

    request.setRunCode(QUuid::createUuid());
    const QString host = hostOf(request);
    const CommandRequest copy = request;
    lookingUpTests.insert(copy.getRunCode(), copy);
    holdTestCode(copy);
    QHostInfo::lookupHost(host, this, [this, host, copy](const QHostInfo &result) {
        emit hostLookupFinished(host, result, copy);
    });
    return request.getRunCode();
}

bool Zelk::hasBoundedParameters(const CommandRequest &request) const
{
    // The parameters name what a DNS test looks up, and that name goes into
    // the posted result, the history and the verdict at every run.
    const QJsonObject parameters = request.getParameters();
    const QJsonValue name = parameters.value(QStringLiteral("name"));
    if (name.isString() && name.toString().size() > maxDnsNameLength) {
        qWarning() << "Zelk::enqueueTestRequest - refused" << request.getTestCode()
                   << "because the name it asks for is longer than" << maxDnsNameLength
                   << "characters";
        return false;
    }
    if (!parameters.isEmpty() &&
        QJsonDocument(parameters).toJson(QJsonDocument::Compact).size() > maxParametersSize) {
        qWarning() << "Zelk::enqueueTestRequest - refused" << request.getTestCode()
                   << "because its parameters are larger than" << maxParametersSize << "bytes";
        return false;
    }
    return true;
}

bool Zelk::isHeld(const CommandRequest &request) const
{
    // A poll that lists an item twice, or a second poll answered before the
    // first item's lookup has ended, must not run it twice. A cycle asks this
    // for each of its requests, so it is a look-up, not a scan. A null test
    // code names no order and so repeats none.
    return !request.getTestCode().isNull() && heldTestCodes.contains(request.getTestCode());
}

void Zelk::holdTestCode(const CommandRequest &request)
{
    if (!request.getTestCode().isNull())
        heldTestCodes.insert(request.getTestCode());
}

void Zelk::releaseTestCode(const CommandRequest &request)
{
    heldTestCodes.remove(request.getTestCode());
}

QUuid Zelk::enqueueNewTestRequest(const QString &request, const QString &arguments,
                                  const QString &testNote, const QJsonObject &parameters,
                                  int priority, const QString &origin)
{
    CommandRequest newRequest(request, arguments, testNote);
    newRequest.setPriority(priority);
    newRequest.setOrigin(origin);
    newRequest.setParameters(parameters);
    newRequest.setTestCode(QUuid::createUuid());
    return enqueueTestRequest(newRequest);
}

void Zelk::onHostLookupFinished(QString destinationString, QHostInfo hostInfo,
                                CommandRequest request)
{
    lookingUpTests.remove(request.getRunCode());
    // The kill switch was engaged while the lookup ran: the probe neither
    // tests nor tells the cloud anything until it wakes.
    if (isHibernating()) {
        releaseTestCode(request);
        qDebug() << "Zelk::onHostLookupFinished - dropped while hibernating:"
                 << request.getTestCode();
        return;
    }

    if (!destinationString.isEmpty()) {
        request.setHostInfo(hostInfo);
        if (hostInfo.error() != QHostInfo::NoError)
            qWarning().noquote() << "Error: Could not look up host: " +
                                        LogText::escaped(destinationString) +
                                        ", test type: " + request.getRequest();
    }

    if (fitsBesideRunningTests(request)) {
        const bool accepted = executeTestRequest(request);
        acknowledgeRequest(request, accepted);
        return;
    }

    if (waitingTests.size() >= maxWaitingTests) {
        qWarning() << "Zelk::onHostLookupFinished - refused" << request.getTestCode() << "because"
                   << waitingTests.size() << "tests are waiting already";
        releaseTestCode(request);
        acknowledgeRequest(request, false);
        return;
    }
    // After every request of the same or a higher priority, so that one
    // priority keeps its arrival order.
    auto position = std::find_if(waitingTests.begin(), waitingTests.end(),
                                 [&request](const CommandRequest &waiting) {
                                     return waiting.getPriority() < request.getPriority();
                                 });
    waitingTests.insert(position, request);
    acknowledgeRequest(request, true);
}

bool Zelk::fitsBesideRunningTests(const CommandRequest &request) const
{
    if (runningTestsCost() + costOf(request) > 1)
        return false;
    if (request.getRequest() != TestType::NatBindingTimeout)
        return true;
    const int natBindingTimeouts =
        int(std::count_if(runningTests.cbegin(), runningTests.cend(), [](const CommandRequest &r) {
            return r.getRequest() == TestType::NatBindingTimeout;
        }));
    return natBindingTimeouts < maxRunningNatBindingTimeouts;
}

bool Zelk::executeTestRequest(const CommandRequest &request)
{
    if (startTestRequest(request))
        return true;
    dequeueNextTestRequest();
    return false;
}

bool Zelk::startTestRequest(const CommandRequest &request)
{
    if (request.getRequest().isEmpty()) {
        qDebug() << "Error - Invalid request.";
        releaseTestCode(request);
        return false;
    }

    if (isRefusedDestination(request)) {
        releaseTestCode(request);
        return false;
    }

    const QUuid runCode = request.getRunCode();
    runningTests.insert(runCode, request);

    bool started = false;
    const auto handler = testHandlers.constFind(request.getRequest());
    if (handler != testHandlers.constEnd()) {
        started = (*handler)(request);
    } else {
        qDebug().noquote() << "Zelk::executeTestRequest: Error - Unknown test request - " +
                                  LogText::escaped(request.description());
    }

    if (!started) {
        // The handler may have finished the test already and so released
        // it; a removal that finds nothing does no harm.
        if (runningTests.remove(runCode) > 0)
            releaseTestCode(request);
        return false;
    }
    emit sequenceStatusChanged(runCode,
                               statusIdentifier(request.getRequest(), request.getArguments()),
                               tr("Started"), request.getTestNote());
    return true;
}

void Zelk::dequeueNextTestRequest()
{
    // A request that fails to start hands over to the next one in this loop,
    // not by a call back into the dispatcher: a long queue of requests that
    // all fail would otherwise grow the stack with its length. Only the head
    // of the queue is ever considered; entries behind it wait even when they
    // would fit. A NAT binding timeout that only waits for one of the running
    // ones to end is not a head, though: it may wait for minutes, and the
    // queue passes it.
    while (!isHibernating()) {
        int head = 0;
        while (head < waitingTests.size() && isHeldOnlyByNatCap(waitingTests.at(head)))
            ++head;
        if (head >= waitingTests.size() || !fitsBesideRunningTests(waitingTests.at(head)))
            return;
        const CommandRequest next = waitingTests.takeAt(head);
        if (startTestRequest(next))
            return;
        if (!next.getId().isEmpty())
            acknowledgeCommand(next.getId(), ExecutionState::Error);
    }
}

bool Zelk::isHeldOnlyByNatCap(const CommandRequest &request) const
{
    return request.getRequest() == TestType::NatBindingTimeout &&
           runningTestsCost() + costOf(request) <= 1 && !fitsBesideRunningTests(request);
}

bool Zelk::isRefusedDestination(const CommandRequest &request) const
{
    // Only the local lab, whose test servers share the probe's machine,
    // lets tests go there.
    if (settings->value(QStringLiteral("allow_local_destinations"), false).toBool())
        return false;
    // Every address counts: the TCP test tries them all.
    const QList<QHostAddress> addresses = request.getHostInfo().addresses();
    for (const QHostAddress &address : addresses) {
        const QString kind = DestinationScope::localKind(address);
        if (kind.isEmpty())
            continue;
        qWarning() << "Zelk::executeTestRequest - refused" << request.getTestCode()
                   << "because its destination" << address.toString() << "is" << kind;
        return true;
    }
    return false;
}

int Zelk::runningTestsCost() const
{
    int cost = 0;
    for (const CommandRequest &request : runningTests)
        cost += costOf(request);
    return cost;
}

bool Zelk::isTestEnqueuedOrRunning(const QString &type, const QString &arguments) const
{
    auto same = [&](const CommandRequest &request) {
        return request.getRequest() == type && request.getArguments() == arguments;
    };
    return std::any_of(waitingTests.cbegin(), waitingTests.cend(), same) ||
           std::any_of(runningTests.cbegin(), runningTests.cend(), same) ||
           std::any_of(lookingUpTests.cbegin(), lookingUpTests.cend(), same);
}
