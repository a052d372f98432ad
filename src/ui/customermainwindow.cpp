#include "customermainwindow.h"

#include "buildconfig.h"
#include "cloud/systemcode.h"
#include "ui/historypanel.h"
#include "ui/levelindicator.h"
#include "ui/qovarebrandingdialog.h"
#include "ui/readinesspanel.h"
#include "ui/uiresources.h"
#include "ui_customermainwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QMenu>
#include <QPixmap>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUuid>

namespace {
const char rebrandingKey[] = "is_qova_rebranding_announced";

QPixmap indicator(bool complete)
{
    return QPixmap(complete ? QStringLiteral(":/complete_icon.png")
                            : QStringLiteral(":/failed_icon.png"));
}
} // namespace

CustomerMainWindow::CustomerMainWindow(QSettings *settings, const QString &language,
                                       QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::CustomerMainWindow>()), settings(settings),
      appName(QStringLiteral("Qova Network Test")),
      showAction(new QAction(tr("&Show %1").arg(appName), this)),
      copyAction(new QAction(tr("&Copy System Code to Clipboard"), this)),
      prequalAction(new QAction(tr("&Launch pre-qualification test"), this)), locale(language),
      clock(&QDateTime::currentDateTime), prequalEndpoints(PrequalEndpoints::provider())
{
    showAction->setObjectName(QStringLiteral("showAction"));
    copyAction->setObjectName(QStringLiteral("copyAction"));
    prequalAction->setObjectName(QStringLiteral("prequalAction"));

    initUiResources();
    registerApplicationFonts();

    ui->setupUi(this);
    setWindowTitle(appName);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    ui->titleBanner->hide();

    QString styleSheet = readStyleSheet(QStringLiteral(":/customermainwindow.qss"));
#ifdef Q_OS_WIN
    styleSheet += readStyleSheet(QStringLiteral(":/customermainwindow-windows.qss"));
#endif
    setStyleSheet(styleSheet);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->hide();

    ui->lblVersion->setText(QStringLiteral(QOVA_APPLICATION_VERSION));
    // The status line shows error strings that carry the server's own words;
    // as rich text they could load images or show links of the server's choosing.
    ui->lblServerStatus->setTextFormat(Qt::PlainText);
    ui->lblServerStatus->setText(tr("Testing..."));
    ui->lblServerStatusIndicator->setPixmap(indicator(false));

    quitAction = new QAction(tr("&Quit %1").arg(appName), this);
    quitAction->setObjectName(QStringLiteral("quitAction"));
    copyAction->setEnabled(false);
    setPrequalAvailable(false);

    connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(showAction, &QAction::triggered, this, &CustomerMainWindow::showWindow);
    connect(copyAction, &QAction::triggered, this, &CustomerMainWindow::copySystemCodeToClipboard);
    connect(prequalAction, &QAction::triggered, this,
            &CustomerMainWindow::handlePrequalLaunchRequest);

    auto *trayMenu = new QMenu(this);
    trayMenu->addAction(showAction);
    trayMenu->addAction(copyAction);
    trayMenu->addSeparator();
    trayMenu->addAction(prequalAction);
    trayMenu->addSeparator();
    trayMenu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/BRK_Qova_icon.png")), this);
    trayIcon->setToolTip(appName);
    trayIcon->setContextMenu(trayMenu);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &CustomerMainWindow::handleTrayClicked);
    trayIcon->setVisible(true);

    if (trayIsTheWayBack()) {
        // Hidden windows must not end the program: the tray brings them back.
        QApplication::setQuitOnLastWindowClosed(false);
    } else {
        // Many Linux desktops have no tray host; a hidden window would leave
        // the user nothing to click. Shown once the event loop runs, so the
        // start-up code can finish wiring first.
        qInfo() << "No system tray is available: showing the window instead of a tray icon.";
        QTimer::singleShot(0, this, &CustomerMainWindow::showWindow);
    }
}

CustomerMainWindow::~CustomerMainWindow() = default;

void CustomerMainWindow::setClock(Clock newClock)
{
    clock = std::move(newClock);
}

void CustomerMainWindow::setPrequalEndpoints(const PrequalEndpoints &endpoints)
{
    prequalEndpoints = endpoints;
}

void CustomerMainWindow::showHistory(const QString &historyPath)
{
    if (readinessPanel)
        return;
    readinessPanel = new ReadinessPanel(historyPath, locale, this);
    readinessPanel->setObjectName(QStringLiteral("readinessPanel"));
    readinessPanel->setClock([this] { return clock(); });
    connect(readinessPanel, &ReadinessPanel::refreshed, this,
            &CustomerMainWindow::showWorstVerdict);
    ui->tabWidget->addTab(readinessPanel, tr("Readiness"));
    readinessPanel->refresh();

    historyPanel = new HistoryPanel(historyPath, locale, this);
    historyPanel->setObjectName(QStringLiteral("historyPanel"));
    historyPanel->setClock([this] { return clock(); });
    ui->tabWidget->addTab(historyPanel, tr("History"));
    historyPanel->refresh();
}

void CustomerMainWindow::refreshHistoryTabs()
{
    if (readinessPanel)
        readinessPanel->refresh();
    if (historyPanel)
        historyPanel->refresh();
}

void CustomerMainWindow::showWorstVerdict(const QVector<Readiness::Verdict> &verdicts)
{
    const Readiness::Level worst = Readiness::worstLevel(verdicts);
    if (worst == Readiness::Level::Unknown) {
        trayIcon->setToolTip(appName);
        return;
    }
    // The first verdict of that level in reading order: call quality before
    // the path, as a customer would ask.
    for (const Readiness::Verdict &verdict : verdicts) {
        if (verdict.level != worst)
            continue;
        QString title = verdict.title;
        // "Call quality" reads as "call quality" inside the sentence; "SIP
        // ALG" and "NAT keepalive" keep their capitals.
        if (title.size() > 1 && title.at(1).isLower())
            title[0] = title.at(0).toLower();
        trayIcon->setToolTip(tr("%1: %2 %3").arg(appName, title, levelWord(worst)));
        return;
    }
}

void CustomerMainWindow::populateSystemCode(QString systemCode)
{
    ui->lblSystemCode->setText(systemCode);
    const quint32 hash = systemTestCodeHash(QUuid(systemCode));
    ui->lblSystemCodeBio->setText(systemTestCodeHashWords(hash));
    copyAction->setEnabled(true);
    setPrequalAvailable(true);
}

void CustomerMainWindow::handleClientAPIStatusChanged(bool bUp, QString errorString)
{
    if (bUp)
        setServerStatus(tr("Connected and ready"), true);
    else
        setServerStatus(tr("Disconnected. %1").arg(errorString), false);
}

void CustomerMainWindow::handlePeriodicTestingEnabled(bool bEnabled)
{
    if (!bEnabled)
        ui->lblNextPeriodicTime->setText(tr("Disabled"));
}

void CustomerMainWindow::handleNextPeriodicTestingScheduled(QDateTime next)
{
    ui->lblLastPeriodicTime->setText(locale.toString(clock(), QLocale::ShortFormat));
    ui->lblNextPeriodicTime->setText(locale.toString(next, QLocale::ShortFormat));
    resetTestIndicators();
}

void CustomerMainWindow::handleNetworkInformationChanged(QString localIP, QString localMAC,
                                                         QString gatewayIP, QString gatewayMAC)
{
    ui->lblLocalIP->setText(localIP);
    ui->lblLocalMAC->setText(localMAC);
    ui->lblGatewayIP->setText(gatewayIP);
    ui->lblGatewayMAC->setText(gatewayMAC);
}

void CustomerMainWindow::handleTestFinished(QString testType)
{
    QLabel *status = nullptr;
    if (testType == QLatin1String("dns"))
        status = ui->lblDNSStatus;
    else if (testType == QLatin1String("traceroute"))
        status = ui->lblTracerouteStatus;
    else if (testType == QLatin1String("udpping"))
        status = ui->lblPingStatus;
    if (status)
        status->setPixmap(indicator(true));
}

void CustomerMainWindow::handleHibernationStatusChanged(int sourceErrorCode,
                                                        int hibernationDuration)
{
    if (sourceErrorCode == 0) {
        setServerStatus(tr("Connected and ready"), true);
        return;
    }
    const QDateTime retry = clock().addSecs(hibernationDuration);
    setServerStatus(tr("Disconnected, reattempt at %1\nError Code %2")
                        .arg(locale.toString(retry.time(), QLocale::ShortFormat))
                        .arg(sourceErrorCode),
                    false);
    resetTestIndicators();
}

void CustomerMainWindow::toggleShow()
{
    if (isVisible())
        hide();
    else
        showWindow();
}

void CustomerMainWindow::copySystemCodeToClipboard()
{
    QApplication::clipboard()->setText(ui->lblSystemCode->text());
}

void CustomerMainWindow::handleTrayClicked(QSystemTrayIcon::ActivationReason r)
{
    if (r == QSystemTrayIcon::DoubleClick)
        toggleShow();
}

void CustomerMainWindow::handlePrequalLaunchRequest()
{
    prequalLaunching = true;
    updatePrequalAction();
    auto *launcher = new PrequalLauncher(settings, locale.name(), this, prequalEndpoints);
    connect(launcher, &PrequalLauncher::finished, this, [this, launcher] {
        prequalLaunching = false;
        updatePrequalAction();
        launcher->deleteLater();
    });
    launcher->launch();
}

void CustomerMainWindow::closeEvent(QCloseEvent *event)
{
    // Without a tray, hiding would strand the user with an invisible program:
    // there closing means closing.
    if (!trayIsTheWayBack()) {
        event->accept();
        return;
    }
    hide();
    event->ignore();
}

void CustomerMainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (isMinimized()) {
        if (trayIsTheWayBack())
            hide();
    } else {
        showWindow();
    }
}

void CustomerMainWindow::showWindow()
{
    // showNormal() itself changes the window state; the nested change event
    // must not run a second announcement.
    if (showing)
        return;
    showing = true;
    // Verdicts age: a result that was fresh yesterday may say nothing today.
    refreshHistoryTabs();
    showNormal();
    activateWindow();
    raise();
    announceRebranding();
    showing = false;
}

void CustomerMainWindow::announceRebranding()
{
    const QString key = QString::fromLatin1(rebrandingKey);
    if (settings->value(key).toString() == QLatin1String("true"))
        return;
    // Stored before the dialog runs, so a notice closed any way at all counts
    // as seen.
    settings->setValue(key, QStringLiteral("true"));
    QovaRebrandingDialog dialog(this);
    dialog.exec();
}

void CustomerMainWindow::setServerStatus(const QString &text, bool up)
{
    ui->lblServerStatus->setText(text);
    ui->lblServerStatusIndicator->setPixmap(indicator(up));
    setPrequalAvailable(up);
}

void CustomerMainWindow::setPrequalAvailable(bool available)
{
    prequalAvailable = available;
    updatePrequalAction();
}

void CustomerMainWindow::updatePrequalAction()
{
    // A status signal during a launch must not offer a second launch.
    prequalAction->setEnabled(prequalAvailable && !prequalLaunching);
}

void CustomerMainWindow::resetTestIndicators()
{
    for (QLabel *status : {ui->lblDNSStatus, ui->lblTracerouteStatus, ui->lblPingStatus})
        status->setPixmap(indicator(false));
}

bool CustomerMainWindow::trayIsTheWayBack() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}
