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
    ui->buttonBox->button(QDialogButtonBox::Ok)->setText(tr("Okay"));
    // No title bar and no close button: the notice is dismissed by its button
    // or by Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
}

QovaRebrandingDialog::~QovaRebrandingDialog() = default;
