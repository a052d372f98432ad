#include "qovarebrandingdialog.h"

#include "buildconfig.h"
#include "ui/uiresources.h"
#include "ui_qovarebrandingdialog.h"

#include <QPushButton>

QovaRebrandingDialog::QovaRebrandingDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::QovaRebrandingDialog>())
{
    initUiResources();
    ui->setupUi(this);
    // The page is the provider's, fixed when the probe is built; translators
    // see only its place in the sentence.
    ui->labelText->setText(ui->labelText->text().arg(QStringLiteral(QOVA_ANNOUNCEMENT_URL)));
    setStyleSheet(readStyleSheet(QStringLiteral(":/qovarebrandingdialog.qss")));
    QPushButton *okay = ui->buttonBox->button(QDialogButtonBox::Ok);
    okay->setText(tr("Okay"));
    // Some styles put a stock icon on dialog buttons; the notice's button is
    // plain text on the brand colour.
    okay->setIcon(QIcon());
    // No title bar and no close button: the notice is dismissed by its button
    // or by Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
}

QovaRebrandingDialog::~QovaRebrandingDialog() = default;
