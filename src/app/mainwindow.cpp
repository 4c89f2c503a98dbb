#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "criminaldatamodel.h"
#include "imageloader.h"
#include "networksettings.h"
#include "passwordstore.h"
#include "progressdialog.h"
#include "resultdialog.h"
#include "serverdiscovery.h"
#include "servicetext.h"
#include "settingsdialog.h"
#include "tallowmereconfig.h"
#include "thumbnailcache.h"

#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QSslConfiguration>
#include <QTranslator>

#include <algorithm>
#include <limits>

QString maintenanceToolPath()
{
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath() + QLatin1String("/MaintenanceTool.exe");
#else
    return QCoreApplication::applicationDirPath() + QLatin1String("/MaintenanceTool");
#endif
}

MainWindow::MainWindow(QWidget *parent) :
    QMainWindow(parent),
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
    setupLanguages();
    applyTlsDefaults();
    discoverApiServers();
    connect(manager, &QNetworkAccessManager::sslErrors, this, &MainWindow::ssl_errors);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

QStringList languageFileNames(const QString &directory)
{
    QStringList names {QStringLiteral("vexholm_en-US.qm")};
    names += QDir(directory).entryList({QStringLiteral("vexholm_*.qm")});
    return names;
}

void MainWindow::loadTranslations(const QLocale &locale)
{
    // A file that is missing leaves its translator empty: English texts.
    qtTranslator->load(QLatin1String("qt_") + locale.name(),
                       QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    appTranslator->load(locale, QStringLiteral("vexholm"), QStringLiteral("_"),
                        QCoreApplication::applicationDirPath());
}

void MainWindow::setupLanguages()
{
    const QLocale chosen
        = QSettings().value(QStringLiteral("Locale/locale"), QLocale::system()).toLocale();
    const QStringList preferred = chosen.uiLanguages();
    loadTranslations(chosen);

    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    int bound = std::numeric_limits<int>::max();
    for (const QString &file : languageFileNames(QCoreApplication::applicationDirPath())) {
        // "vexholm_" <code> ".qm"
        const QLocale locale(file.mid(8, file.size() - 8 - 3));
        auto *action = new QAction(locale.nativeLanguageName(), this);
        action->setCheckable(true);
        action->setData(locale);
        const QStringList offered = locale.uiLanguages();
        for (int i = 0; i < preferred.size() && i < bound; ++i) {
            if (offered.contains(preferred.at(i))) {
                if (QAction *checked = group->checkedAction())
                    checked->setChecked(false);
                action->setChecked(true);
                bound = i;
                break;
            }
        }
        group->addAction(action);
        ui->menuLanguage->addAction(action);
        connect(action, &QAction::triggered, this, &MainWindow::language_changed);
    }
}

void MainWindow::language_changed(bool checked)
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!checked || !action)
        return;
    const QLocale locale = action->data().toLocale();
    loadTranslations(locale);
    QSettings().setValue(QStringLiteral("Locale/locale"), locale);
}

void applyTlsDefaults()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2);
    config.setSslOption(QSsl::SslOptionDisableEmptyFragments, false);
    config.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    QSslConfiguration::setDefaultConfiguration(config);
}

void MainWindow::ssl_errors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    const bool known = std::all_of(errors.begin(), errors.end(), [this](const QSslError &e) {
        return acceptedSslErrors.contains(e);
    });
    if (known) {
        reply->ignoreSslErrors(errors);
        return;
    }
    QStringList descriptions;
    for (const QSslError &error : errors)
        descriptions.append(error.errorString());
    const QString text
        = tr("The following SSL errors have occurred:\n\n%1\n\nDo you wish to continue?")
              .arg(descriptions.join(QLatin1Char('\n')));
    // Plain text: the descriptions quote the certificate, which the server chose.
    QMessageBox box(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setTextFormat(Qt::PlainText);
    if (box.exec() == QMessageBox::Yes) {
        reply->ignoreSslErrors(errors);
        acceptedSslErrors.append(errors);
    }
}

void MainWindow::discoverApiServers()
{
    QStringList entries = lookUpApiServers(QLatin1String(kApiSrvName), this, &progressDialog);
    if (entries.isEmpty())
        entries.append(QLatin1String(kApiFallbackHost));
    ui->serverComboBox->addItems(entries);
}

void MainWindow::on_actionAboutTallowmere_triggered()
{
    AboutDialog dialog(this);
    dialog.exec();
}

void MainWindow::on_actionReportCriminal_triggered()
{
    QDesktopServices::openUrl(
        QUrl(QLatin1String("mailto:") + QLatin1String(kReportMailAddress), QUrl::TolerantMode));
}

void MainWindow::on_actionSendComplaint_triggered()
{
    QDesktopServices::openUrl(
        QUrl(QLatin1String("mailto:") + QLatin1String(kComplaintMailAddress), QUrl::TolerantMode));
}

void MainWindow::on_actionUpdateTallowmere_triggered()
{
    QProcess::startDetached(maintenanceToolPath(), {QStringLiteral("--updater")},
                            QCoreApplication::applicationDirPath());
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
    // The credential store is asked only when there is a proxy to use (or a plain password
    // of older settings to move into it): a start without a proxy waits for no one.
    const QString password = isUsableProxy(proxy) || hasPlainPassword(settings)
        ? readProxyPassword(settings)
        : QString();
    QNetworkProxy::setApplicationProxy(proxyFor(proxy, password));
    manager->setTransferTimeout(readNetworkTimeout(settings) * 1000);

    imageLoader->thumbnails()->setCapacity(
        thumbnailMemoryFrom(settings.value(QStringLiteral("Cache/thumbnailMemory")))
        * bytesPerMiB);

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
        QMessageBox box(QMessageBox::Warning, tr("Operation Failed"),
                        boundedText(error, kMessageTextLimit), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        if (error.size() > kMessageTextLimit)
            box.setDetailedText(boundedText(error, kDetailsTextLimit));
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
