#include "app/diagnostics.h"
#include "app/exitdeadline.h"
#include "app/language.h"
#include "app/messagehandler.h"
#include "app/settingsfile.h"
#include "app/terminationwatcher.h"
#include "buildconfig.h"
#include "engine/finishedtest.h"
#include "engine/zelk.h"
#include "readiness/historydatabase.h"
#include "readiness/historystore.h"
#include "ui/customermainwindow.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QTranslator>

#include <chrono>
#include <cstring>
#include <memory>

namespace {
const char applicationName[] = "Qova Network Test";
// What a stop may still take once the event loop has ended: well inside the
// grace a service manager gives before it kills.
constexpr std::chrono::milliseconds exitDeadline{3000};

// Keeps every finished run in the local history beside the settings.
std::unique_ptr<Readiness::HistoryStore> startHistory(QSettings *settings, Zelk *engine)
{
    auto store =
        std::make_unique<Readiness::HistoryStore>(Readiness::defaultHistoryPath(*settings));
    Readiness::keepHistoryOf(*engine, *store);
    return store;
}

int runDaemon(int argc, char *argv[])
{
    daemonMode = true;
    initDiagnostics(false);
    QCoreApplication app(argc, argv);
    TerminationWatcher terminationWatcher;
    qInstallMessageHandler(messageHandler);
    qInfo() << applicationName << "v." << QOVA_APPLICATION_VERSION << "initializing as a daemon.";

    QSettings *settings = createSettings(&app);
    verboseLogging = settings->value(QStringLiteral("verbose"), false).toBool();

    auto engine = std::make_unique<Zelk>(settings);
    // Set by systemd's LoadCredential= for the packaged service.
    engine->setCredentialsDirectory(qEnvironmentVariable("CREDENTIALS_DIRECTORY"));
    auto history = startHistory(settings, engine.get());
    if (!engine->init())
        qFatal("Error initializing.");
    const int status = app.exec();
    startExitDeadline(status, exitDeadline);
    engine.reset();
    history.reset();
    return status;
}

int runInteractive(int argc, char *argv[])
{
    initDiagnostics(true);
    QApplication app(argc, argv);
#ifdef Q_OS_WIN
    // The native style cuts the selected tab's semibold label and frames it
    // with a focus box; Fusion, the style of the Linux build, draws the
    // window the same on both.
    QApplication::setStyle(QStringLiteral("Fusion"));
#endif
    TerminationWatcher terminationWatcher;
    QSettings *settings = createSettings(&app);
    verboseLogging = settings->value(QStringLiteral("verbose"), false).toBool();
    qInstallMessageHandler(messageHandler);
    qDebug() << applicationName << "v." << QOVA_APPLICATION_VERSION
             << "initializing as an interactive application.";

    const QString language = selectLanguage(settings);
    auto translator = std::make_unique<QTranslator>();
    const QString translationFile =
        QStringLiteral("%1/lang/zelk_%2").arg(QCoreApplication::applicationDirPath(), language);
    if (translator->load(translationFile))
        QCoreApplication::installTranslator(translator.get());
    else
        qWarning() << "Failed to load translation file:" << translationFile;

    auto engine = std::make_unique<Zelk>(settings);
    auto window = std::make_unique<CustomerMainWindow>(settings, language);
    auto history = startHistory(settings, engine.get());

    QObject::connect(engine.get(), &Zelk::systemCodeChanged, window.get(),
                     &CustomerMainWindow::populateSystemCode);
    QObject::connect(engine.get(), &Zelk::clientAPIStatusChanged, window.get(),
                     &CustomerMainWindow::handleClientAPIStatusChanged);
    QObject::connect(engine.get(), &Zelk::periodicTestingEnabledChanged, window.get(),
                     &CustomerMainWindow::handlePeriodicTestingEnabled);
    QObject::connect(engine.get(), &Zelk::periodicTestingScheduled, window.get(),
                     &CustomerMainWindow::handleNextPeriodicTestingScheduled);
    QObject::connect(engine.get(), &Zelk::networkInformationChanged, window.get(),
                     &CustomerMainWindow::handleNetworkInformationChanged);
    QObject::connect(engine.get(), &Zelk::testFinished, window.get(),
                     &CustomerMainWindow::handleTestFinished);
    QObject::connect(engine.get(), &Zelk::hibernationStatusChanged, window.get(),
                     &CustomerMainWindow::handleHibernationStatusChanged);
    // Refresh once the row is on disk, not when the test ends: the writer
    // works on a thread of its own and may not have stored it yet.
    window->showHistory(history->path());
    QObject::connect(history.get(), &Readiness::HistoryStore::recordWritten, window.get(),
                     &CustomerMainWindow::refreshHistoryTabs);

    if (!engine->init())
        qFatal("Error initializing.");
    const int status = app.exec();
    startExitDeadline(status, exitDeadline);
    QCoreApplication::removeTranslator(translator.get());
    window.reset();
    engine.reset();
    history.reset();
    translator.reset();
    return status;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("BrenvikInc"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(QOVA_ORGANISATION_DOMAIN));
    QCoreApplication::setApplicationName(QString::fromLatin1(applicationName));
    QCoreApplication::setApplicationVersion(QStringLiteral(QOVA_APPLICATION_VERSION));

    if (argc == 2 && std::strcmp(argv[1], "-d") != 0)
        return 0;
    if (argc == 2)
        return runDaemon(argc, argv);
    return runInteractive(argc, argv);
}
