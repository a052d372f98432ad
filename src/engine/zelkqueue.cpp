// Accepting, queueing and starting command requests.
#include "engine/testcatalogue.h"
#include "engine/zelk.h"

#include <QDebug>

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
    const bool waiting = waitingTests.contains(request);
    bool running = false;
    for (const CommandRequest &other : qAsConst(runningTests))
        running = running || other == request;
    if (waiting || running) {
        qDebug() << "Test" << request.getTestCode() << "already enqueued or already running";
        return QUuid();
    }

    if (!testCosts().contains(request.getRequest())) {
        if (!request.getId().isEmpty())
            acknowledgeCommand(request.getId(), ExecutionState::Error);
        return QUuid();
    }

    request.setRunCode(QUuid::createUuid());
    const QString host = hostOf(request);
    const CommandRequest copy = request;
    QHostInfo::lookupHost(host, this, [this, host, copy](const QHostInfo &result) {
        emit hostLookupFinished(host, result, copy);
    });
    return request.getRunCode();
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
    if (!destinationString.isEmpty()) {
        request.setHostInfo(hostInfo);
        if (hostInfo.error() != QHostInfo::NoError)
            qWarning().noquote() << "Error: Could not look up host: " + destinationString +
                                        ", test type: " + request.getRequest();
    }

    const int cost = runningTestsCost() + costOf(request);
    if (cost < 2) {
        const bool accepted = executeTestRequest(request);
        acknowledgeRequest(request, accepted);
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

bool Zelk::executeTestRequest(const CommandRequest &request)
{
    if (request.getRequest().isEmpty()) {
        qDebug() << "Error - Invalid request.";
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
                                  request.description();
    }

    if (!started) {
        runningTests.remove(runCode);
        dequeueNextTestRequest();
        return false;
    }
    emit sequenceStatusChanged(runCode,
                               statusIdentifier(request.getRequest(), request.getArguments()),
                               tr("Started"), request.getTestNote());
    return true;
}

void Zelk::dequeueNextTestRequest()
{
    if (waitingTests.isEmpty())
        return;
    if (costOf(waitingTests.constFirst()) + runningTestsCost() > 1)
        return;

    const CommandRequest next = waitingTests.takeFirst();
    if (!executeTestRequest(next) && !next.getId().isEmpty())
        acknowledgeCommand(next.getId(), ExecutionState::Error);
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
           std::any_of(runningTests.cbegin(), runningTests.cend(), same);
}
