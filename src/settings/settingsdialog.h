#pragma once

#include <QDialog>

namespace Ui {
class SettingsDialog;
}

// Edits the proxy and disk-cache settings; OK writes them all, the caller applies them. OK
// waits for the credential store to take the proxy password, and is refused while the proxy
// settings are incomplete.
class SettingsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(SettingsDialog)

public:
    explicit SettingsDialog(QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // Whether OK waits for the credential store.
    bool isSaving() const { return saving; }

public slots:
    void accept() override;
    void reject() override;

private slots:
    void on_browseButton_clicked();

private:
    bool proxyComplete();
    void showProblem(const QString &text, QWidget *field);
    void setSaving(bool on);
    void saveSettings();

    Ui::SettingsDialog *ui;
    QString savedPassword; // what the store (or this run) holds
    bool saving = false;
};
