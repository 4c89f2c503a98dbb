#pragma once

#include <QDialog>

namespace Ui {
class SettingsDialog;
}

// Edits the proxy and disk-cache settings; OK writes them all, the caller applies them.
class SettingsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(SettingsDialog)

public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

private slots:
    void on_SettingsDialog_accepted();
    void on_browseButton_clicked();

private:
    Ui::SettingsDialog *ui;
};
