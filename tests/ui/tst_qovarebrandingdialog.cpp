#include "buildconfig.h"
#include "ui/qovarebrandingdialog.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Stands in for the web browser: QDesktopServices hands it every https URL.
class Browser : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};
} // namespace

class TestQovaRebrandingDialog : public QObject
{
    Q_OBJECT
private slots:
    void noTitleBarAndAnOkayButton();
    void linkOpensTheBrowserAndKeepsTheNotice();
    void closes_data();
    void closes();
};

void TestQovaRebrandingDialog::noTitleBarAndAnOkayButton()
{
    QovaRebrandingDialog dialog;
    const Qt::WindowFlags flags = dialog.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                       Qt::WindowContextHelpButtonHint)));
    const auto buttons = dialog.findChild<QDialogButtonBox *>("buttonBox")->buttons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), "Okay");
    QCOMPARE(dialog.findChild<QLabel *>("labelTitle")->text(), "Vesk Rivu has been updated");
}

void TestQovaRebrandingDialog::linkOpensTheBrowserAndKeepsTheNotice()
{
    Browser browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    QovaRebrandingDialog dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    auto *text = dialog.findChild<QLabel *>("labelText");
    text->setFocus();
    QTest::keyClick(text, Qt::Key_Tab); // onto "this blog post"
    QTest::keyClick(text, Qt::Key_Return);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QCOMPARE(browser.opened.size(), 1);
    // The provider's page as configured for this build.
    QCOMPARE(browser.opened.first(), QUrl(QStringLiteral(QOVA_ANNOUNCEMENT_URL)));
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.count(), 0);
}

void TestQovaRebrandingDialog::closes_data()
{
    QTest::addColumn<bool>("withButton");
    QTest::addColumn<int>("result");
    QTest::newRow("Okay accepts") << true << int(QDialog::Accepted);
    QTest::newRow("Escape rejects") << false << int(QDialog::Rejected);
}

void TestQovaRebrandingDialog::closes()
{
    QFETCH(bool, withButton);
    QFETCH(int, result);

    QovaRebrandingDialog dialog;
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (withButton)
        dialog.findChild<QDialogButtonBox *>("buttonBox")->buttons().first()->click();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TestQovaRebrandingDialog)
#include "tst_qovarebrandingdialog.moc"
