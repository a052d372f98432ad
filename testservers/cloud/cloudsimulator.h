#pragma once

#include "cloud/httpsserver.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QUrl>

class TestCertificates;

// The provider's cloud as the probe sees it, over HTTPS on loopback: the
// result ingester (POST /zezavive/<result name>/) and the acknowledgement of
// command requests (PUT /zezavive/v2/probes/<code>/requests/<id>/execution-state).
// Everything it receives is recorded for the test to read.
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

signals:
    void resultReceived(QString resultName, QJsonObject document);
    void acknowledgementReceived(QString requestId, QString executionState);
    void mappingReceived(QJsonObject document);

private:
    HttpResponse handle(const HttpRequest &request);
    QUrl base(const QString &path) const;
    bool handleKillSwitch(const HttpRequest &request, HttpResponse *response);
    bool handleSystemCodeHashMap(const HttpRequest &request, HttpResponse *response);

    HttpsServer server;
    QString host;
    QList<Result> receivedResults;
    QList<Acknowledgement> receivedAcknowledgements;
    QList<HttpRequest> receivedRequests;
    QMap<QString, int> killSwitchStatus;
    QString killSwitchFolder;
    QList<QJsonObject> receivedMappings;
};
