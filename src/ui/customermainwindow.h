#pragma once

#include "readiness/verdict.h"
#include "ui/prequallauncher.h"

#include <QDateTime>
#include <QLocale>
#include <QMainWindow>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QAction;
class QSettings;
class HistoryPanel;
class ReadinessPanel;

namespace Ui {
class CustomerMainWindow;
}

// The customer's status window behind the tray icon. It shows only what the
// engine reports through the slots below; it holds no pointer to the engine.
class CustomerMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    CustomerMainWindow(QSettings *settings, const QString &language, QWidget *parent = nullptr);
    ~CustomerMainWindow() override;

    // The local time the window writes into its texts; tests pin it.
    void setClock(Clock clock);
    // Where the pre-qualification launcher sends its request and the browser.
    void setPrequalEndpoints(const PrequalEndpoints &endpoints);
    // Adds the Readiness and History tabs over the local history at this path.
    void showHistory(const QString &historyPath);

public slots:
    void populateSystemCode(QString systemCode);
    void handleClientAPIStatusChanged(bool bUp, QString errorString);
    void handlePeriodicTestingEnabled(bool bEnabled);
    void handleNextPeriodicTestingScheduled(QDateTime next);
    void handleNetworkInformationChanged(QString localIP, QString localMAC, QString gatewayIP,
                                         QString gatewayMAC);
    void handleTestFinished(QString testType);
    void handleHibernationStatusChanged(int sourceErrorCode, int hibernationDuration);

    void toggleShow();
    void copySystemCodeToClipboard();
    void handleTrayClicked(QSystemTrayIcon::ActivationReason r);
    void handlePrequalLaunchRequest();
    // After the history stored a result: the verdicts and charts may have changed.
    void refreshHistoryTabs();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showWindow();
    void announceRebranding();
    void setServerStatus(const QString &text, bool up);
    void resetTestIndicators();
    void setPrequalAvailable(bool available);
    void updatePrequalAction();
    bool trayIsTheWayBack() const;
    void showWorstVerdict(const QVector<Readiness::Verdict> &verdicts);

    std::unique_ptr<Ui::CustomerMainWindow> ui;
    QSettings *settings;
    QString appName;
    QSystemTrayIcon *trayIcon = nullptr;
    QAction *showAction;
    QAction *copyAction;
    QAction *prequalAction;
    QAction *quitAction = nullptr;
    ReadinessPanel *readinessPanel = nullptr;
    HistoryPanel *historyPanel = nullptr;
    QLocale locale;
    Clock clock;
    PrequalEndpoints prequalEndpoints;
    bool prequalAvailable = false;
    bool prequalLaunching = false;
    bool showing = false;
};
