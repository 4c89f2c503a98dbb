#include "settingsdialog.h"
#include "ui_settingsdialog.h"

#include "networksettings.h"
#include "passwordstore.h"

#include <QFileDialog>
#include <QMessageBox>

SettingsDialog::SettingsDialog(QWidget *parent) : QDialog(parent), ui(new Ui::SettingsDialog)
{
    ui->setupUi(this);

    const ProxySettings proxy = readProxySettings();
    ui->useProxyGroupBox->setChecked(proxy.useProxy == 1);
    if (proxy.type == 0 || proxy.type == 1)
        ui->proxyTypeComboBox->setCurrentIndex(proxy.type);
    ui->proxyAddressLineEdit->setText(proxy.hostname);
    if (proxy.port >= 1 && proxy.port <= 65535)
        ui->proxyPortLineEdit->setText(QString::number(proxy.port));
    ui->proxyUsernameLineEdit->setText(proxy.username);
    ui->proxyPasswordLineEdit->setText(readProxyPassword());
    ui->timeoutSpinBox->setRange(0, kMaxTimeout);
    ui->timeoutSpinBox->setValue(readNetworkTimeout());

    const CacheSettings cache = readCacheSettings();
    ui->useCacheGroupBox->setChecked(cache.useCache == 1);
    ui->cacheDirectoryLineEdit->setText(cache.directory);
    ui->cacheSizeSpinBox->setValue(cache.cacheSize);
    ui->preferCachedCheckBox->setChecked(cache.preferCache == 1);
}

SettingsDialog::~SettingsDialog()
{
    delete ui;
}

void SettingsDialog::on_SettingsDialog_accepted()
{
    ProxySettings proxy;
    proxy.useProxy = ui->useProxyGroupBox->isChecked() ? 1 : 0;
    proxy.type = ui->proxyTypeComboBox->currentIndex();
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

    // The password goes to the credential store only; if that fails the user must know, or a
    // password silently dropped would look saved.
    const QString password = ui->proxyPasswordLineEdit->text();
    const PasswordResult stored = writeStoredPassword(password);
    if (!stored.ok && !password.isEmpty()) {
        QMessageBox box(QMessageBox::Warning, tr("Warning"),
                        tr("The proxy password could not be saved in the credential store: %1")
                            .arg(stored.error),
                        QMessageBox::Ok, parentWidget() ? parentWidget() : this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
}

void SettingsDialog::on_browseButton_clicked()
{
    QString start = ui->cacheDirectoryLineEdit->text();
    if (start.isEmpty())
        start = defaultCacheDirectory();
    const QString chosen
        = QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
    if (!chosen.isEmpty())
        ui->cacheDirectoryLineEdit->setText(chosen);
}
