#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QString>

class QSettings;

// The customer's status window behind the tray icon.
class CustomerMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    CustomerMainWindow(QSettings *settings, const QString &language, QWidget *parent = nullptr);
    ~CustomerMainWindow() override;

public slots:
    void populateSystemCode(QString systemCode);
    void handleClientAPIStatusChanged(bool bUp, QString errorString);
    void handlePeriodicTestingEnabled(bool bEnabled);
    void handleNextPeriodicTestingScheduled(QDateTime next);
    void handleNetworkInformationChanged(QString localIP, QString localMAC, QString gatewayIP,
                                         QString gatewayMAC);
    void handleTestFinished(QString testType);
    void handleHibernationStatusChanged(int sourceErrorCode, int hibernationDuration);

private:
    QSettings *settings;
    QString language;
};
