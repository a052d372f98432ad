#include "qovarebrandingdialog.h"

#include "ui/uiresources.h"
#include "ui_qovarebrandingdialog.h"

#include <QPushButton>

QovaRebrandingDialog::QovaRebrandingDialog(QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::QovaRebrandingDialog>())
{
    initUiResources();
    ui->setupUi(this);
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
