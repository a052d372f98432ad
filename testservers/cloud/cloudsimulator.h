#pragma once

#include "cloud/httpsserver.h"
#include "cloud/prequalendpoint.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QUrl>

class TestCertificates;

// The provider's cloud as the probe sees it, over HTTPS on loopback: the
// result ingester (POST /zezavive/<result name>/) and the client API under
// /zezavive/v2/ behind Basic authentication (health, the command requests of
// the control channel, their acknowledgements and the test destinations).
// A test scripts what the client API answers; everything the simulator
// receives is recorded for the test to read.
class CloudSimulator : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        QString resultName;
        QJsonObject document;
    };
    struct Acknowledgement
    {
        QString systemCode;
        QString requestId;
        QString executionState;
        QJsonObject body;
    };

    // Serves the certificate the test CA signed, or with untrusted set the
    // self-signed one no client trusts.
    explicit CloudSimulator(const TestCertificates &certificates, bool untrusted = false,
                            QObject *parent = nullptr);

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 port() const;
    // The bases the probe reads from ZEZAVIVE_API_URL and
    // ZEZAVIVE_RESULT_INGESTER_URL.
    QUrl apiBase() const;
    QUrl resultIngesterBase() const;
    // The pre-qualification host, as PrequalEndpoints::creationBase takes it.
    QUrl prequalBase() const;
    PrequalEndpoint &prequal() { return prequalEndpoint; }

    // Kill-switch files below /zlkkillswitch/: absent (404) unless given a
    // status here, or, with a folder set, present (200 with the file's
    // content) while a file of that name lies in the folder.
    QUrl killSwitchBase() const;
    void setKillSwitchStatus(const QString &fileName, int status);
    void removeKillSwitch(const QString &fileName);
    void setKillSwitchFolder(const QString &folder) { killSwitchFolder = folder; }
    // The system-code hash map, POST <base>syscodehashmap/, the base the probe
    // reads from ZEZAVIVE_SYSCODE_HASHMAP_URL.
    QUrl systemCodeHashMapBase() const;
    QList<QJsonObject> mappings() const { return receivedMappings; }

    QList<Result> results() const { return receivedResults; }
    QList<Acknowledgement> acknowledgements() const { return receivedAcknowledgements; }
    QList<HttpRequest> requests() const { return receivedRequests; }

    // Client API. The credentials the probe must send (user "zlk" and
    // testPassword until changed).
    static QString testPassword() { return QStringLiteral("qova-cloud-sim-password"); }
    void setCredentials(const QString &user, const QString &password);
    // Serves plain HTTP instead of HTTPS, as a wrongly set base URL would name.
    void setPlainHttp(bool plain);
    // The "items" every poll of the command requests returns. A "dateStart",
    // "dateEnd" or "timestamp" written "now", "now+S" or "now-S" is replaced by
    // the time of the poll shifted by S seconds.
    void setCommandRequests(const QJsonArray &items);
    // A valid "IMMEDIATE" item, due from a minute ago for an hour, with a
    // fresh test code: the plainest order the cloud can give.
    static QJsonObject immediateItem(const QString &id, const QString &type,
                                     const QString &arguments);
    // Whether a poll still lists the items already acknowledged (the default),
    // or, as a cloud does that moves an answered item out of "REQUESTED",
    // lists no item acknowledged "ACKNOWLEDGED" or "ERROR" any more; a
    // repeating command acknowledged "PENDING" stays listed.
    void setRelistAcknowledged(bool relist) { relistAcknowledged = relist; }
    // The test destinations GET targets returns, as items of "name" and "ip";
    // or a whole body of the test's choice, to show a malformed answer.
    void setTargets(const QJsonArray &items);
    void setTargetsReply(int status, const QByteArray &body);
    // A scenario file: {"user", "password", "requests": [items], "targets": [items]}.
    bool loadScenario(const QString &fileName, QString *error);
    int pollCount() const { return polls; }
    // The reason phrase of every answer instead of the status's usual one,
    // for a cloud that writes into the probe's log through it.
    void setReasonPhrase(const QByteArray &phrase) { reason = phrase; }
    // The requests to the client API, with their path below /zezavive/v2/.
    QList<HttpRequest> clientApiRequests() const;

signals:
    void resultReceived(QString resultName, QJsonObject document);
    void acknowledgementReceived(QString requestId, QString executionState);
    void mappingReceived(QJsonObject document);
    // A poll has arrived; emitted before it is answered, so that a test can
    // act while the reply is on its way.
    void commandRequestsPolled();

private:
    HttpResponse handle(const HttpRequest &request);
    bool isClientApiRequest(const HttpRequest &request) const;
    bool isAuthorized(const HttpRequest &request) const;
    HttpResponse handleClientApi(const HttpRequest &request);
    HttpResponse commandRequestsReply() const;
    QUrl base(const QString &path) const;
    bool handleKillSwitch(const HttpRequest &request, HttpResponse *response);
    bool handleSystemCodeHashMap(const HttpRequest &request, HttpResponse *response);

    HttpsServer server;
    PrequalEndpoint prequalEndpoint;
    QString host;
    QList<Result> receivedResults;
    QList<Acknowledgement> receivedAcknowledgements;
    QList<HttpRequest> receivedRequests;
    bool plainHttp = false;
    QByteArray reason;
    // Which certificate a native TLS front presents for this server, and the
    // port it accepts TLS on (0 while the server speaks TLS itself).
    bool untrusted = false;
    quint16 frontPort = 0;
    QString user = QStringLiteral("zlk");
    QString password = testPassword();
    QJsonArray commandRequests;
    bool relistAcknowledged = true;
    QSet<QString> acknowledgedIds;
    int targetsStatus = 200;
    QByteArray targetsBody = "{\"items\":[]}";
    int polls = 0;
    QMap<QString, int> killSwitchStatus;
    QString killSwitchFolder;
    QList<QJsonObject> receivedMappings;
};
