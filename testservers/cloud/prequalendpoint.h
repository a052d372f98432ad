#pragma once

#include "cloud/httpmessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The provider's pre-qualification service as the cloud simulator serves it:
// POST /zezavive/prequal/v1/probes/<system code>/prequals creates a
// pre-qualification and answers 200 {"id": "<new id>"}. A test can replace
// that answer by a status and a raw body of its own, or have the endpoint
// demand Basic authentication, and read back every request it got.
class PrequalEndpoint
{
public:
    // True for every request below the service's path, whatever its method.
    bool handles(const HttpRequest &request) const;
    HttpResponse handle(const HttpRequest &request);

    // Every creation gets this status and body instead of a fresh id.
    void setReply(int status, const QByteArray &body);
    // Every request gets 401 with a WWW-Authenticate: Basic challenge, which
    // no credentials can satisfy.
    void demandAuthentication();

    QList<HttpRequest> requests() const { return received; }
    // The ids handed out by the default answer, in order.
    QStringList createdIds() const { return created; }

private:
    enum class Mode { CreateId, Scripted, DemandAuthentication };

    Mode mode = Mode::CreateId;
    int scriptedStatus = 200;
    QByteArray scriptedBody;
    QList<HttpRequest> received;
    QStringList created;
};
