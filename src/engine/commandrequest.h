#pragma once

#include <QDateTime>
#include <QHostInfo>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QUuid>

// The words of the control channel's protocol, shared by everyone who reads or
// writes a request's state.
namespace ExecutionState {
inline const QString Requested = QStringLiteral("REQUESTED");
inline const QString Pending = QStringLiteral("PENDING");
inline const QString Acknowledged = QStringLiteral("ACKNOWLEDGED");
inline const QString Cancelled = QStringLiteral("CANCELLED");
inline const QString Error = QStringLiteral("ERROR");
} // namespace ExecutionState

namespace RequestType {
inline const QString Immediate = QStringLiteral("IMMEDIATE");
inline const QString Scheduled = QStringLiteral("SCHEDULED");
} // namespace RequestType

// Where the engine's own requests come from; the control channel's requests
// are told apart by their request type instead.
namespace RequestOrigin {
inline const QString Periodic = QStringLiteral("periodic");
inline const QString InDepth = QStringLiteral("in-depth");
} // namespace RequestOrigin

// One order to run a test, either from the control channel or made by the
// engine for its own cycles. Two requests are the same order when their test
// codes are equal; nothing else is compared.
class CommandRequest
{
public:
    static constexpr int maxTestNoteLength = 256;

    CommandRequest();
    CommandRequest(const QString &request, const QString &arguments, const QString &testNote);
    virtual ~CommandRequest();
    CommandRequest(const CommandRequest &) = default;
    CommandRequest &operator=(const CommandRequest &) = default;

    // Reads one item of the control channel's poll reply; anything incomplete
    // or inconsistent gives a default request, which is not valid.
    static CommandRequest fromJson(const QJsonObject &item);
    bool isValid() const;
    bool operator==(const CommandRequest &other) const { return testCode == other.testCode; }
    bool operator!=(const CommandRequest &other) const { return !(*this == other); }
    // "request arguments" for log lines.
    QString description() const;

    QUuid getRunCode() const { return runCode; }
    void setRunCode(const QUuid &value) { runCode = value; }
    QUuid getTestCode() const { return testCode; }
    void setTestCode(const QUuid &value) { testCode = value; }
    QDateTime getTimestamp() const { return timestamp; }
    void setTimestamp(const QDateTime &value) { timestamp = value; }
    QDateTime getDateStart() const { return dateStart; }
    void setDateStart(const QDateTime &value) { dateStart = value; }
    QDateTime getDateEnd() const { return dateEnd; }
    void setDateEnd(const QDateTime &value) { dateEnd = value; }
    QString getExecutionState() const { return executionState; }
    void setExecutionState(const QString &value) { executionState = value; }
    QString getRequestType() const { return requestType; }
    void setRequestType(const QString &value) { requestType = value; }
    QString getRequest() const { return request; }
    void setRequest(const QString &value) { request = value; }
    QString getArguments() const { return arguments; }
    void setArguments(const QString &value) { arguments = value; }
    QJsonObject getParameters() const { return parameters; }
    void setParameters(const QJsonObject &value) { parameters = value; }
    QString getTestNote() const { return testNote; }
    // The requester's free text is cut, so that a long note cannot bloat every
    // result it is posted with.
    void setTestNote(const QString &value) { testNote = value.left(maxTestNoteLength); }
    int getPeriod() const { return period; }
    void setPeriod(int value) { period = value; }
    QString getId() const { return id; }
    void setId(const QString &value) { id = value; }
    int getPriority() const { return priority; }
    void setPriority(int value) { priority = value; }
    QString getOrigin() const { return origin; }
    void setOrigin(const QString &value) { origin = value; }
    QHostInfo getHostInfo() const { return hostInfo; }
    void setHostInfo(const QHostInfo &value) { hostInfo = value; }

private:
    QUuid runCode;
    QUuid testCode;
    QDateTime timestamp;
    QDateTime dateStart;
    QDateTime dateEnd;
    QString executionState;
    QString requestType;
    QString request;
    QString arguments;
    QJsonObject parameters;
    QString testNote;
    int period = 0;
    QString id;
    int priority = 2;
    QString origin;
    QHostInfo hostInfo;
};

Q_DECLARE_METATYPE(CommandRequest)
