#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class QovaRebrandingDialog;
}

// Tells users of the earlier product name, once, that the application has a
// new name. The caller decides when; the dialog keeps no state of its own.
class QovaRebrandingDialog : public QDialog
{
    Q_OBJECT
public:
    explicit QovaRebrandingDialog(QWidget *parent = nullptr);
    ~QovaRebrandingDialog() override;

private:
    std::unique_ptr<Ui::QovaRebrandingDialog> ui;
};
