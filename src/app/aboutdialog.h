#pragma once

#include <QDialog>

namespace Ui {
class AboutDialog;
}

// The about box: logo, name and version, what the service publishes, and its links.
class AboutDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(AboutDialog)

public:
    explicit AboutDialog(QWidget *parent = nullptr);
    ~AboutDialog() override;

private:
    Ui::AboutDialog *ui;
};
