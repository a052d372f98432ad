/*
 * Checks the customer window by feeding it the engine's signals and comparing the labels, icons,
 * actions and tray menu that result. Table rows hold lists of event words, which send() turns into
 * calls on the window in the order given; the test then looks at the final state only. Each row
 * gets its own settings file from init() and its own window from makeWindow(), whose clock stands
 * still at 14:00 so that printed times can be compared literally. The rebranding test also needs
 * NoticeCloser, which answers the modal notice from a timer.
 */
#include "ui/customermainwindow.h"
#include "ui/qovarebrandingdialog.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {
// Local time; the window's clock and the "schedule" event both start from it.
const QDateTime twoPm(QDate(2026, 12, 15), QTime(14, 0));
const char rebrandingKey[] = "is_qova_rebranding_announced";

// One engine signal, written as a short word so that a table row reads like
// the sequence the engine sent: "code", "up", "down:<error>",
// "hibernate:<code>:<seconds>", "wake", "schedule", "disable", "enable",
// "finished:<test type>".
void send(CustomerMainWindow &window, const QString &event)
{
    // Only "hibernate" uses the later parts. "down" and "finished" take all that follows the first
    // colon, so "down:Error 6500: x" passes on "Error 6500: x" with its second colon intact. An
    // unknown word fails the test but returns only from here, not from the caller.
    const QStringList parts = event.split(QLatin1Char(':'));
    const QString &kind = parts.first();
    if (kind == "code")
        window.populateSystemCode(QStringLiteral("00000000-0000-0000-0000-0000000000ff"));
    else if (kind == "up")
        window.handleClientAPIStatusChanged(true, QString());
    else if (kind == "down")
        window.handleClientAPIStatusChanged(false, event.mid(kind.size() + 1));
    else if (kind == "hibernate")
        window.handleHibernationStatusChanged(parts.value(1).toInt(), parts.value(2).toInt());
    else if (kind == "wake")
        window.handleHibernationStatusChanged(0, 0);
    else if (kind == "schedule")
        window.handleNextPeriodicTestingScheduled(twoPm.addSecs(1200));
    else if (kind == "disable")
        window.handlePeriodicTestingEnabled(false);
    else if (kind == "enable")
        window.handlePeriodicTestingEnabled(true);
    else if (kind == "finished")
        window.handleTestFinished(event.mid(kind.size() + 1));
    else
        QFAIL(qPrintable("unknown event " + event));
}

// Compares the pixels as QImage, since QPixmap has no comparison by content.
bool showsIcon(const QLabel *label, const QString &resource)
{
    return label->pixmap(Qt::ReturnByValue).toImage() == QPixmap(resource).toImage();
}

// Not the opposite of showsFailed: a label with some other picture fails both, so tests ask for
// the icon they expect.
bool showsComplete(const QLabel *label)
{
    return showsIcon(label, QStringLiteral(":/complete_icon.png"));
}

bool showsFailed(const QLabel *label)
{
    return showsIcon(label, QStringLiteral(":/failed_icon.png"));
}

// Closes the rebranding notice as soon as it runs modally, the way a row asks,
// and notes what the stored flag was while the notice was up.
class NoticeCloser : public QObject
{
public:
    // Passed through the test table as int, because the enum is not registered with QMetaType.
    enum How { WithOkay, WithEscape };

    // The settings are borrowed and must outlive this object, which reads them on each sighting of
    // the notice.
    NoticeCloser(How how, QSettings *settings) : how(how), settings(settings)
    {
        // The timer also fires in an event loop nested inside a dialog's exec(), so the notice
        // gets answered even while the code that opened it is still blocked.
        connect(&poll, &QTimer::timeout, this, &NoticeCloser::check);
        poll.start(10);
    }

    // Times the notice was found open. A closed notice is no longer the active modal widget, so
    // the next poll does not count it again.
    int shown = 0;
    QString flagWhileShown;
    // Starts as true so that the test's check for a missing title bar cannot pass unless a notice
    // was really inspected.
    bool hadTitleBar = true;
    QString buttonText;

private:
    void check()
    {
        // The cast gives null both when nothing is modal and when another dialog is, and the poll
        // then simply waits for the next tick.
        auto *dialog = qobject_cast<QovaRebrandingDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        ++shown;
        // Read before the notice is answered, which shows whether the flag is stored on opening or
        // only on closing.
        flagWhileShown = settings->value(rebrandingKey).toString();
        // One of the three hints is enough to count as a title bar.
        hadTitleBar = dialog->windowFlags() &
                      (Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
        QPushButton *okay =
            dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
        buttonText = okay->text();
        // Everything is noted by now; answering may end the dialog, so it comes last.
        if (how == WithOkay)
            okay->click();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    }

    How how;
    QSettings *settings;
    QTimer poll;
};
} // namespace

// Qt Test runs each private slot as a test, once per row of the matching _data slot, with init()
// before and cleanup() after each run. Tests put their window in the member, because child() and
// text() search there.
class TestCustomerMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void serverStatus_data();
    void serverStatus();
    void hibernationText_data();
    void hibernationText();
    void testIndicators_data();
    void testIndicators();
    void nextTestLabels_data();
    void nextTestLabels();
    void systemCodeTab();
    void trayMenu();
    void prequalEntryStaysOffWhileLaunching();
    void rebrandingNoticeOncePerUser_data();
    void rebrandingNoticeOncePerUser();
    void germanCatalogue();
    void closingWithoutATrayCloses();

private:
    // Hands the window over without storing it; the caller assigns it to the member before using
    // child() or text().
    std::unique_ptr<CustomerMainWindow> makeWindow(const QString &language = "en_US");
    // Aborts the whole run on a missing child instead of returning null: callers dereference the
    // result at once, and QVERIFY cannot be used in a function that returns a value.
    template <typename T> T *child(const char *name)
    {
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QString text(const char *labelName) { return child<QLabel>(labelName)->text(); }

    // Members are destroyed in reverse order, so the directory with the .ini files goes after the
    // settings and the window.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<CustomerMainWindow> window;
};

void TestCustomerMainWindow::init()
{
    // One file per row keeps stored flags from leaking between cases: "serverStatus" with the tag
    // "cloud up" gives "serverStatuscloud up.ini", and systemCodeTab, which has no rows, gives
    // "systemCodeTab.ini".
    settings = std::make_unique<QSettings>(dir.filePath(QTest::currentTestFunction()) +
                                               QTest::currentDataTag() + ".ini",
                                           QSettings::IniFormat);
    settings->clear();
    // Without a tray the window shows itself at start-up; most cases are not
    // about the notice, so it counts as announced.
    settings->setValue(rebrandingKey, "true");
}

void TestCustomerMainWindow::cleanup()
{
    // The window was given a bare pointer to the settings, so it has to go before they do.
    window.reset();
    settings.reset();
}

std::unique_ptr<CustomerMainWindow> TestCustomerMainWindow::makeWindow(const QString &language)
{
    auto made = std::make_unique<CustomerMainWindow>(settings.get(), language);
    // Replaces the real clock before any event is sent; a test that needs another time sets its
    // own afterwards.
    made->setClock([] { return twoPm; });
    // Nothing may leave the machine, should a case trigger a launch.
    made->setPrequalEndpoints({QUrl("https://127.0.0.1:9"), QUrl("https://127.0.0.1:9")});
    return made;
}

// Each row lists the events to replay and then the state expected after the last one: the status
// text, the indicator icon, and whether the pre-qualification and copy actions are enabled.
void TestCustomerMainWindow::serverStatus_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("prequal");
    QTest::addColumn<bool>("copy");

    // The clock stands at 14:00 and the pause lasts 600 seconds, hence 2:10 PM in the en_US
    // format.
    const QString hibernating = "Disconnected, reattempt at 2:10 PM\nError Code 3503";
    QTest::newRow("nothing received yet")
        << QStringList{} << "Testing..." << false << false << false;
    // The code alone enables both actions, though the status still says that testing goes on.
    QTest::newRow("system code arrives")
        << QStringList{"code"} << "Testing..." << false << true << true;
    QTest::newRow("cloud up") << QStringList{"code", "up"} << "Connected and ready" << true << true
                              << true;
    // Copying depends on having a code and nothing else: it stays off here, and stays on in the
    // rows below where the connection is lost.
    QTest::newRow("cloud up before the code")
        << QStringList{"up"} << "Connected and ready" << true << true << false;
    QTest::newRow("TLS errors after up") << QStringList{"code", "up", "down:Error 4000"}
                                         << "Disconnected. Error 4000" << false << false << true;
    QTest::newRow("down then up again") << QStringList{"code", "down:Error 6404", "up"}
                                        << "Connected and ready" << true << true << true;
    // Hibernation replaces the connected text and turns the pre-qualification action off.
    QTest::newRow("hibernation begins")
        << QStringList{"code", "up", "hibernate:3503:600"} << hibernating << false << false << true;
    // Waking counts as connected by itself; no "up" is sent in this row.
    QTest::newRow("hibernation ends") << QStringList{"code", "hibernate:3503:600", "wake"}
                                      << "Connected and ready" << true << true << true;
    // The state after waking is not sticky: a later "down" still replaces it.
    QTest::newRow("down after waking") << QStringList{"code", "wake", "down:Error 5099"}
                                       << "Disconnected. Error 5099" << false << false << true;
    // The error string carries what the server said; markup in it is text.
    QTest::newRow("server text with markup")
        << QStringList{"code", "down:Error 6500: <img src=\"https://evil.example/x\"><b>x</b>"}
        << "Disconnected. Error 6500: <img src=\"https://evil.example/x\"><b>x</b>" << false
        << false << true;
    QTest::newRow("hibernation after down")
        << QStringList{"code", "down:Error 6000", "hibernate:3503:600"} << hibernating << false
        << false << true;
}

void TestCustomerMainWindow::serverStatus()
{
    QFETCH(QStringList, events);
    QFETCH(QString, status);
    QFETCH(bool, connected);
    QFETCH(bool, prequal);
    QFETCH(bool, copy);

    window = makeWindow();
    for (const QString &event : events)
        send(*window, event);

    QCOMPARE(text("lblServerStatus"), status);
    // text() returns the same string whatever the format, so the comparison above cannot tell
    // whether the markup row would be rendered. QLabel's default, AutoText, would take its <b> for
    // rich text.
    QCOMPARE(child<QLabel>("lblServerStatus")->textFormat(), Qt::PlainText);
    // Demands the failed icon when not connected, rather than just the absence of the other one.
    QVERIFY(connected ? showsComplete(child<QLabel>("lblServerStatusIndicator"))
                      : showsFailed(child<QLabel>("lblServerStatusIndicator")));
    QCOMPARE(child<QAction>("prequalAction")->isEnabled(), prequal);
    QCOMPARE(child<QAction>("copyAction")->isEnabled(), copy);
}

// The time is the clock plus the seconds, printed in the format of the window's language; the code
// goes on a second line.
void TestCustomerMainWindow::hibernationText_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("status");

    QTest::newRow("ten minutes from 14:00, en_US")
        << "en_US" << twoPm << 3503 << 600 << "Disconnected, reattempt at 2:10 PM\nError Code 3503";
    // Same moment as the row above, but German uses the 24-hour clock.
    QTest::newRow("ten minutes from 14:00, de_DE")
        << "de_DE" << twoPm << 2005 << 600 << "Disconnected, reattempt at 14:10\nError Code 2005";
    // 23:55 plus 1200 seconds is 00:15 on the next day; the text shows the time without the date.
    QTest::newRow("across midnight")
        << "de_DE" << QDateTime(QDate(2026, 12, 15), QTime(23, 55)) << 1000 << 1200
        << "Disconnected, reattempt at 00:15\nError Code 1000";
}

void TestCustomerMainWindow::hibernationText()
{
    QFETCH(QString, language);
    QFETCH(QDateTime, now);
    QFETCH(int, code);
    QFETCH(int, seconds);
    QFETCH(QString, status);

    window = makeWindow(language);
    // Takes the place of the 14:00 clock from makeWindow. It has to be set before the handler
    // runs, which works out the time of the next attempt.
    window->setClock([now] { return now; });
    window->handleHibernationStatusChanged(code, seconds);
    QCOMPARE(text("lblServerStatus"), status);
    QCOMPARE(child<QLabel>("lblServerStatus")->textFormat(), Qt::PlainText);
}

// The three flags tell which indicators should show the complete icon at the end; the others must
// show the failed icon, which is also the initial state.
void TestCustomerMainWindow::testIndicators_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("dns");
    QTest::addColumn<bool>("traceroute");
    QTest::addColumn<bool>("ping");

    QTest::newRow("nothing finished") << QStringList{} << false << false << false;
    QTest::newRow("dns") << QStringList{"finished:dns"} << true << false << false;
    // The UDP ping result is what lights the ping indicator; "icmpping" in the next row does not.
    QTest::newRow("all three") << QStringList{"finished:dns", "finished:traceroute",
                                              "finished:udpping"}
                               << true << true << true;
    // Type names must match exactly: upper case, a leading space and an empty name are all
    // ignored.
    QTest::newRow("other types and other spellings change nothing")
        << QStringList{"finished:icmpping", "finished:DNS",  "finished:Traceroute",
                       "finished:udpPing",  "finished: dns", "finished:"}
        << false << false << false;
    // A new schedule starts a new round, so results from the last one are cleared.
    QTest::newRow("next schedule resets")
        << QStringList{"finished:dns", "finished:traceroute", "schedule"} << false << false
        << false;
    QTest::newRow("hibernation resets")
        << QStringList{"finished:udpping", "hibernate:1000:60"} << false << false << false;
    // The results are lost for good on hibernation; only a new "finished" sets an indicator again.
    QTest::newRow("waking does not restore")
        << QStringList{"finished:dns", "hibernate:1000:60", "wake"} << false << false << false;
    // A reset does not block later results: the ping arrives after it and counts.
    QTest::newRow("finished after a reset")
        << QStringList{"schedule", "finished:udpping"} << false << false << true;
}

void TestCustomerMainWindow::testIndicators()
{
    QFETCH(QStringList, events);
    QFETCH(bool, dns);
    QFETCH(bool, traceroute);
    QFETCH(bool, ping);

    window = makeWindow();
    for (const QString &event : events)
        send(*window, event);

    // Takes the expected state as a flag but checks for a definite icon either way, so a blank
    // label fails.
    const auto shows = [this](const char *name, bool complete) {
        const QLabel *label = child<QLabel>(name);
        return complete ? showsComplete(label) : showsFailed(label);
    };
    QVERIFY(shows("lblDNSStatus", dns));
    QVERIFY(shows("lblTracerouteStatus", traceroute));
    QVERIFY(shows("lblPingStatus", ping));
}

// Follows the two time labels on the test tab. Both begin as "Unknown" and change independently.
void TestCustomerMainWindow::nextTestLabels_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("next");

    QTest::newRow("nothing yet") << QStringList{} << "Unknown"
                                 << "Unknown";
    QTest::newRow("disabled") << QStringList{"disable"} << "Unknown"
                              << "Disabled";
    // Enabling brings no time with it, so "Disabled" stays until a schedule arrives.
    QTest::newRow("enabled changes nothing") << QStringList{"disable", "enable"} << "Unknown"
                                             << "Disabled";
    // The event carries 14:00 plus 1200 seconds, shown as the next test at 2:20 PM; the last test
    // gets the clock's 2:00 PM.
    QTest::newRow("scheduled") << QStringList{"schedule"} << "12/15/26 2:00 PM"
                               << "12/15/26 2:20 PM";
    // Disabling touches only the next time; the last one is kept.
    QTest::newRow("disabled after scheduled")
        << QStringList{"schedule", "disable"} << "12/15/26 2:00 PM"
        << "Disabled";
    QTest::newRow("scheduled after disabled")
        << QStringList{"disable", "enable", "schedule"} << "12/15/26 2:00 PM"
        << "12/15/26 2:20 PM";
}

void TestCustomerMainWindow::nextTestLabels()
{
    QFETCH(QStringList, events);
    QFETCH(QString, last);
    QFETCH(QString, next);

    window = makeWindow();
    for (const QString &event : events)
        send(*window, event);
    QCOMPARE(text("lblLastPeriodicTime"), last);
    QCOMPARE(text("lblNextPeriodicTime"), next);
}

void TestCustomerMainWindow::systemCodeTab()
{
    window = makeWindow();
    QCOMPARE(text("lblSystemCode"), "Unknown");
    // Written out as a literal, so it has to be updated together with the program's version.
    QCOMPARE(text("lblVersion"), "2.0.3");

    send(*window, "code");
    QCOMPARE(text("lblSystemCode"), "00000000-0000-0000-0000-0000000000ff");
    // The bytes \xc3\xa1 are "á" in UTF-8, spelled out so that the result does not depend on the
    // encoding of the source file.
    QCOMPARE(text("lblSystemCodeBio"),
             QString::fromUtf8("aardvark adroitness aardvark Yucat\xc3\xa1n"));

    // Triggering a disabled action does nothing, so this works only because the code has been sent
    // and the copy action is on.
    child<QAction>("copyAction")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), "00000000-0000-0000-0000-0000000000ff");
}

void TestCustomerMainWindow::trayMenu()
{
    window = makeWindow();
    // The icon object and its menu exist even where the platform offers no tray, so the menu can
    // be read without showing it.
    auto *tray = window->findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    QVERIFY(tray->contextMenu());
    QStringList entries;
    // Separators have no useful text and become "-", which lets one comparison cover texts, order
    // and grouping.
    for (const QAction *action : tray->contextMenu()->actions())
        entries << (action->isSeparator() ? "-" : action->text());
    QCOMPARE(entries,
             (QStringList{"&Show Qova Network Test", "&Copy System Code to Clipboard", "-",
                          "&Launch pre-qualification test", "-", "&Quit Qova Network Test"}));
}

void TestCustomerMainWindow::prequalEntryStaysOffWhileLaunching()
{
    window = makeWindow();
    send(*window, "code");
    send(*window, "up");
    auto *prequal = child<QAction>("prequalAction");
    QVERIFY(prequal->isEnabled());

    // The launch goes on in the background after this returns, but the entry must already be off
    // by then.
    prequal->trigger();
    QVERIFY(!prequal->isEnabled());
    // A status report during the launch must not offer a second one.
    send(*window, "up");
    QVERIFY(!prequal->isEnabled());
    // Nothing listens on port 9: the launch fails and the entry comes back.
    QTRY_VERIFY_WITH_TIMEOUT(prequal->isEnabled(), 10000);
}

void TestCustomerMainWindow::rebrandingNoticeOncePerUser_data()
{
    QTest::addColumn<int>("how");
    // Both ways of closing must have the same effect on the stored flag and on later showings.
    QTest::newRow("closed with Okay") << int(NoticeCloser::WithOkay);
    QTest::newRow("closed with Escape") << int(NoticeCloser::WithEscape);
}

void TestCustomerMainWindow::rebrandingNoticeOncePerUser()
{
    QFETCH(int, how);
    // Undoes what init() stored, so that this user has not seen the notice yet.
    settings->remove(rebrandingKey);
    // Must exist before the window: it has to be polling already when the notice opens.
    NoticeCloser closer(NoticeCloser::How(how), settings.get());

    // No tray on the offscreen platform: the window shows itself, and with it
    // the notice.
    window = makeWindow();
    QTRY_COMPARE(closer.shown, 1);
    // The flag is stored before the user answers, so a program that ends while the notice is up
    // will not show it again.
    QCOMPARE(closer.flagWhileShown, "true");
    QVERIFY(!closer.hadTitleBar);
    QCOMPARE(closer.buttonText, "Okay");
    // The count rises before the notice is answered, so its end has to be waited for separately.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(window->isVisible());

    // Hides and shows the window twice, the second time through the tray entry, to prove that
    // neither path brings the notice back.
    window->toggleShow();
    QVERIFY(!window->isVisible());
    window->toggleShow();
    QVERIFY(window->isVisible());
    window->toggleShow();
    child<QAction>("showAction")->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(closer.shown, 1);

    // Another user, or the same user after the setting was removed.
    settings->remove(rebrandingKey);
    // The first call hides the window and the second shows it, which is when the missing flag is
    // noticed.
    window->toggleShow();
    window->toggleShow();
    QTRY_COMPARE(closer.shown, 2);
    QCOMPARE(settings->value(rebrandingKey).toString(), "true");
}

void TestCustomerMainWindow::germanCatalogue()
{
    QTranslator translator;
    // Reads the compiled catalogue from the build directory, so the translations must be built
    // before this test runs; load() adds the .qm suffix itself.
    QVERIFY(translator.load(QStringLiteral(QOVA_BINARY_DIR "/bin/lang/zelk_de_DE")));
    // Has to be in place before the window is made, as the texts are looked up during
    // construction.
    QCoreApplication::installTranslator(&translator);
    window = makeWindow("de_DE");
    // Keeps German out of later tests; the window is expected to hold on to the texts it already
    // has.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(text("lblServerStatus"), "Wird getestet...");
    // The literal is cut after \xa4 because the "c" that follows is a hexadecimal digit and would
    // be read as part of the escape.
    QCOMPARE(text("labelNextTestHeader"), QString::fromUtf8("N\xc3\xa4"
                                                            "chster Test"));
    QCOMPARE(child<QTabWidget>("tabWidget")->tabText(2), "Netzwerk");
    QCOMPARE(child<QAction>("prequalAction")->text(), "&Vorqualifizierungstest starten");
    // The engine's translatable texts, which reach the window through its
    // signals.
    QCOMPARE(translator.translate("Zelk", "Started"), QStringLiteral("Gestartet"));
    // Asks the catalogue object directly, which works although it is no longer installed.
    QCOMPARE(translator.translate("Zelk", "Done"), QStringLiteral("Fertig"));
    // The %1 and %2 marks have to survive translation, or the values would have nowhere to go.
    QCOMPARE(translator.translate("Zelk", "Error %1"), QStringLiteral("Fehler %1"));
    QCOMPARE(translator.translate("Zelk", "Error %1: %2"), QStringLiteral("Fehler %1: %2"));
}

void TestCustomerMainWindow::closingWithoutATrayCloses()
{
    // The offscreen platform has no tray: the window is the only way back to
    // the program, so it shows itself and closing it really closes it.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    window = makeWindow();
    QTRY_VERIFY(window->isVisible());
    // With this on, closing the only window also ends the program.
    QVERIFY(QApplication::quitOnLastWindowClosed());
    // close() returns false if the window refuses, for instance by hiding itself instead.
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
}

// Creates the QApplication that widgets need. The include below brings in the moc output for the
// class declared in this source file.
QTEST_MAIN(TestCustomerMainWindow)
#include "tst_customermainwindow.moc"
