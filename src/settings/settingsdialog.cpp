/*
 * Fills a form from the stored settings and writes all of it back on OK. accept() checks the proxy
 * fields first; a changed password then goes to the credential store while the dialog stays open,
 * and the callback either saves and closes or shows the problem. During that wait the saving flag
 * turns away a second OK as well as Cancel. saveSettings() runs only after the password step, so a
 * refused password leaves the other settings unwritten until the next OK.
 */
#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include "networksettings.h"
#include "passwordstore.h"
#include "watchsettings.h"

#include <QAccessible>
#include <QFileDialog>
#include <QIntValidator>
#include <QPushButton>

SettingsDialog::SettingsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::SettingsDialog)
{
    ui->setupUi(this);

    const ProxySettings proxy = readProxySettings();
    ui->useProxyGroupBox->setChecked(proxy.useProxy == 1);
    // The stored type doubles as the combo box index, here and in saveSettings(), so the entries
    // must stay in the order HTTP, SOCKS5. Any other value leaves the box at its initial entry.
    if (proxy.type == 0 || proxy.type == 1)
        ui->proxyTypeComboBox->setCurrentIndex(proxy.type);
    ui->proxyAddressLineEdit->setText(proxy.hostname);
    // An unset port (-1) or a 0 leaves the field empty instead of showing a number the user never
    // typed.
    if (proxy.port >= 1 && proxy.port <= 65535)
        ui->proxyPortLineEdit->setText(QString::number(proxy.port));
    ui->proxyUsernameLineEdit->setText(proxy.username);
    // accept() compares the field with this value. If the store could not be read it is empty, and
    // an untouched field still equals it, so OK does not delete an entry that merely could not be
    // read.
    savedPassword = readProxyPassword();
    ui->proxyPasswordLineEdit->setText(savedPassword);
    // The field is made the validator's parent because setValidator() does not take ownership.
    ui->proxyPortLineEdit->setValidator(new QIntValidator(1, 65535, ui->proxyPortLineEdit));
    ui->proxyProblemLabel->hide();
    // Whatever was wrong is looked at again on the next OK.
    for (QLineEdit *edit : {ui->proxyAddressLineEdit, ui->proxyPortLineEdit,
                            ui->proxyPasswordLineEdit})
        connect(edit, &QLineEdit::textEdited, ui->proxyProblemLabel, &QWidget::hide);
    connect(ui->useProxyGroupBox, &QGroupBox::toggled, ui->proxyProblemLabel, &QWidget::hide);
    // The range goes first: setValue() clamps to the range in force, which could cut a stored 300
    // down.
    ui->timeoutSpinBox->setRange(0, kMaxTimeout);
    ui->timeoutSpinBox->setValue(readNetworkTimeout());

    const CacheSettings cache = readCacheSettings();
    ui->useCacheGroupBox->setChecked(cache.useCache == 1);
    ui->cacheDirectoryLineEdit->setText(cache.directory);
    ui->cacheSizeSpinBox->setValue(cache.cacheSize);
    ui->preferCachedCheckBox->setChecked(cache.preferCache == 1);

    ui->watchIntervalSpinBox->setRange(0, kMaxWatchInterval);
    ui->watchIntervalSpinBox->setValue(readWatchInterval());
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

bool SettingsDialog::proxyComplete()
{
    // With the proxy off, half-filled fields are accepted and saved as they are.
    if (!ui->useProxyGroupBox->isChecked())
        return true;
    if (ui->proxyAddressLineEdit->text().trimmed().isEmpty()) {
        showProblem(tr("Enter the proxy's address, or switch Use Proxy off."),
                    ui->proxyAddressLineEdit);
        return false;
    }
    const int port = portFromText(ui->proxyPortLineEdit->text());
    // Both tests look at the same text, but portFromText() clamps: "70000" becomes 65535 and would
    // pass the second one. The validator catches it, and an empty field as well.
    if (!ui->proxyPortLineEdit->hasAcceptableInput() || port < 1) {
        showProblem(tr("Enter the proxy's port, a number from 1 to 65535."),
                    ui->proxyPortLineEdit);
        return false;
    }
    return true;
}

void SettingsDialog::showProblem(const QString &text, QWidget *field)
{
    // The page has to be in front before setFocus(), since a field on a hidden page cannot show
    // the focus.
    ui->tabWidget->setCurrentWidget(ui->proxyTab);
    ui->proxyProblemLabel->setText(text);
    ui->proxyProblemLabel->show();
    field->setFocus();
    // The focus goes to the field, not the label, so a screen reader needs this event to notice
    // the new text.
    QAccessibleEvent event(ui->proxyProblemLabel, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void SettingsDialog::setSaving(bool on)
{
    saving = on;
    ui->tabWidget->setEnabled(!on);
    ui->buttonBox->setEnabled(!on);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void SettingsDialog::accept()
{
    if (saving || !proxyComplete())
        return;
    const QString password = ui->proxyPasswordLineEdit->text();
    // An unchanged password spares the user the store's prompt. This is also the way out after a
    // refusal: the callback has set savedPassword by then, so the next OK saves the rest and
    // closes.
    if (password == savedPassword) {
        saveSettings();
        QDialog::accept();
        return;
    }
    // The store may put up a prompt of its own and wait for the user there: until it answers,
    // this dialog stays, so nothing typed meanwhile goes anywhere else.
    setSaving(true);
    // The callback can run before this call returns, when the store's module cannot be loaded, so
    // setSaving(true) must come first. Passing this as context keeps the callback from reaching a
    // destroyed dialog.
    storeProxyPassword(password, this, [this, password](const PasswordResult &stored) {
        // Must precede showProblem(), because a disabled field cannot take the focus.
        setSaving(false);
        savedPassword = password; // in the store, or kept for this run
        // A password that could not be removed is no secret lost.
        if (stored.ok || password.isEmpty()) {
            saveSettings();
            QDialog::accept();
            return;
        }
        showProblem(tr("The proxy password could not be saved in the credential store: %1\n"
                       "It is used until Tallowmere ends; OK keeps it so.")
                        .arg(stored.error.left(300)),
                    ui->proxyPasswordLineEdit);
    });
}

void SettingsDialog::reject()
{
    // Escape and the window's close button get here even while the button box is disabled.
    if (!saving)
        QDialog::reject();
}

void SettingsDialog::saveSettings()
{
    ProxySettings proxy;
    proxy.useProxy = ui->useProxyGroupBox->isChecked() ? 1 : 0;
    proxy.type = ui->proxyTypeComboBox->currentIndex();
    // Trimmed as in proxyComplete(), so the address stored is the one that was checked.
    proxy.hostname = ui->proxyAddressLineEdit->text().trimmed();
    proxy.port = portFromText(ui->proxyPortLineEdit->text());
    proxy.username = ui->proxyUsernameLineEdit->text();
    CacheSettings cache;
    cache.useCache = ui->useCacheGroupBox->isChecked() ? 1 : 0;
    cache.directory = ui->cacheDirectoryLineEdit->text();
    cache.cacheSize = ui->cacheSizeSpinBox->value();
    cache.preferCache = ui->preferCachedCheckBox->isChecked() ? 1 : 0;
    writeProxySettings(proxy);
    writeNetworkTimeout(ui->timeoutSpinBox->value());
    writeCacheSettings(cache);
    writeWatchInterval(ui->watchIntervalSpinBox->value());
}

void SettingsDialog::on_browseButton_clicked()
{
    QString start = ui->cacheDirectoryLineEdit->text();
    if (start.isEmpty())
        start = defaultCacheDirectory();
    // Cancelling gives an empty string and leaves the field alone. A chosen folder only changes
    // the form until OK stores it.
    const QString chosen
        = QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        ui->cacheDirectoryLineEdit->setText(chosen);
}
