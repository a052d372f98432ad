#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QSettings;

// The engine: takes test orders, runs them and reports their results.
class Zelk : public QObject
{
    Q_OBJECT
public:
    explicit Zelk(QSettings *settings, QObject *parent = nullptr);
    ~Zelk() override;

    bool init();

signals:
    void systemCodeChanged(QString systemCode);
    void clientAPIStatusChanged(bool bUp, QString errorString);
    void periodicTestingEnabledChanged(bool bEnabled);
    void periodicTestingScheduled(QDateTime next);
    void networkInformationChanged(QString localIP, QString localMAC, QString gatewayIP,
                                   QString gatewayMAC);
    void testFinished(QString testType);
    void hibernationStatusChanged(int sourceErrorCode, int hibernationDuration);

private:
    QSettings *settings;
};
