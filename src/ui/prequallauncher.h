#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QSettings;

// Where a pre-qualification is created and where its partner page lives. Only
// scheme, host and port are taken from these; the paths are fixed.
struct PrequalEndpoints
{
    QUrl creationBase;
    QUrl partnerBase;

    // The provider's hosts of this build.
    static PrequalEndpoints provider();
};

// Asks the cloud to create a pre-qualification for this probe and opens the
// provider's partner page for it in the user's web browser. One launch per
// object; the owner deletes it after finished().
//
// It has a network manager of its own on purpose: the engine's manager answers
// authentication with the client API credentials, and those must never reach
// the pre-qualification service. It is a cloud manager all the same, with the
// same trusted authorities and the same bounds on what a reply may do.
class PrequalLauncher : public QObject
{
    Q_OBJECT
public:
    PrequalLauncher(QSettings *settings, const QString &localeName, QObject *parent = nullptr,
                    const PrequalEndpoints &endpoints = PrequalEndpoints::provider());
    ~PrequalLauncher() override;

    void launch();

signals:
    void error();
    void finished();

private slots:
    void handlePostReportReply();

private:
    QString systemTestCode() const;
    QUrl creationUrl() const;
    QUrl partnerPageUrl(const QString &prequalId) const;
    void fail(const QString &reason);

    QString localeName;
    QSettings *settings;
    PrequalEndpoints endpoints;
    QNetworkAccessManager *networkManager;
};
