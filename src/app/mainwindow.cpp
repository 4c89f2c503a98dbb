#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "criminaldatamodel.h"
#include "imageloader.h"
#include "networksettings.h"
#include "passwordstore.h"
#include "progressdialog.h"
#include "resultdialog.h"
#include "settingsdialog.h"
#include "tallowmereconfig.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QSettings>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTranslator>

QString maintenanceToolPath()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QLatin1String("/MaintenanceTool.exe");
#else
    return QCoreApplication::applicationDirPath() + QLatin1String("/MaintenanceTool");
#endif
}

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent),
      ui(new Ui::MainWindow),
      qtTranslator(new QTranslator(this)),
      appTranslator(new QTranslator(this))
{
    QCoreApplication::installTranslator(qtTranslator);
    QCoreApplication::installTranslator(appTranslator);

    ui->setupUi(this);

    // Wider, yes; taller than the form, no. Where the desktop's fonts make the form need more
    // than its 242 pixels, freeze it at what it needs rather than clip the Search button.
    setMaximumHeight(qMax(height(), minimumSizeHint().height()));

    if (!QFileInfo::exists(maintenanceToolPath()))
        ui->actionUpdateTallowmere->setEnabled(false);

    manager = new QNetworkAccessManager(this);
    imageLoader = new ImageLoader(manager, this);
    applySettings();

    ui->serverComboBox->addItem(QLatin1String(kApiFallbackHost));
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::on_actionAboutQt_triggered()
{
    QApplication::aboutQt();
}

void MainWindow::on_actionSettings_triggered()
{
    SettingsDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        applySettings();
}

void MainWindow::applySettings()
{
    QSettings settings;
    const ProxySettings proxy = readProxySettings(settings);
    QNetworkProxy::setApplicationProxy(proxyFor(proxy, readProxyPassword(settings)));

    CacheSettings cache = readCacheSettings(settings);
    if (cache.directory.isEmpty()) {
        cache.directory = defaultCacheDirectory();
        settings.setValue(QStringLiteral("Cache/directory"), cache.directory);
    }
    if (cache.useCache == 1) {
        auto *diskCache = new QNetworkDiskCache(this);
        diskCache->setCacheDirectory(cache.directory);
        diskCache->setMaximumCacheSize(qint64(cache.cacheSize) * bytesPerMiB);
        manager->setCache(diskCache); // the manager owns it and drops the one before
        imageLoader->preferCache = cache.preferCache == 1;
    } else {
        // Switched off means off now, not at the next start.
        manager->setCache(nullptr);
        imageLoader->preferCache = false;
    }
}

void MainWindow::on_searchButton_clicked()
{
    QPointer<DataLoader> loader = new DataLoader(manager, this);
    connect(
        loader, &DataLoader::dataAvailable, this,
        [this, loader = loader.data()](const QList<Criminal> &data, int total,
                                       DataLoader::Error code, const QString &error) {
            firstPageAvailable(loader, data, total, code, error);
        },
        Qt::DirectConnection);

    loader->name = ui->nameLineEdit->text();
    loader->country = ui->countryComboBox->currentText();
    loader->address = ui->addressLineEdit->text();
    loader->phone = ui->phoneLineEdit->text();
    loader->description = ui->descriptionLineEdit->text();
    loader->server = ui->serverComboBox->currentText();
    loader->offset = 0;
    loader->fetchNext();

    ui->statusbar->clearMessage();

    progressDialog = new ProgressDialog(this);
    const int result = progressDialog->exec();
    // Abandoned: a late answer must find nobody listening.
    if (result == QDialog::Rejected && loader && loader->parent() == this)
        delete loader;
    delete progressDialog;
    progressDialog = nullptr;
}

void MainWindow::firstPageAvailable(DataLoader *loader, const QList<Criminal> &data, int total,
                                    DataLoader::Error code, const QString &error)
{
    if (code == DataLoader::OperationCanceled)
        return;

    if (progressDialog)
        progressDialog->accept();
    disconnect(loader, nullptr, nullptr, nullptr);

    if (code != DataLoader::NoError) {
        delete loader;
        // The text comes from the network layer and may quote the server: never markup.
        QMessageBox box(QMessageBox::Warning, tr("Operation Failed"), error, QMessageBox::Ok,
                        this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }

    if (total == 0) {
        delete loader;
        ui->statusbar->showMessage(tr("No results found"), 30000);
        return;
    }

    auto *model = new CriminalDataModel(loader);
    model->setCriminals(data, total);
    auto *results = new ResultDialog(model, imageLoader, this);
    results->setAttribute(Qt::WA_DeleteOnClose);
    results->show();
}
