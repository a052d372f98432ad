#include "engine/finishedtest.h"

namespace Readiness {

HistoryRecord recordOfFinishedTest(const CommandRequest &request, const QString &type,
                                   const QJsonObject &data, bool success, const QDateTime &nowUtc)
{
    HistoryRecord record;
    record.time = nowUtc;
    record.type = type;
    // The test's own view of its destination is the resolved address; tests
    // without one (DNS, network information) keep the request's argument.
    const QJsonValue destination = data.value(QStringLiteral("destination"));
    record.destination = destination.isString()
                             ? destination.toString()
                             : request.getArguments().section(QLatin1Char(' '), 0, 0);
    record.testCode = request.getTestCode();
    record.origin =
        !request.getOrigin().isEmpty() ? request.getOrigin() : request.getRequestType().toLower();
    record.success = success;
    record.document = data;
    return record;
}

} // namespace Readiness
