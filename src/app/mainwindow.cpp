#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "aboutdialog.h"
#include "accessibility.h"
#include "accessiblestyle.h"
#include "appsettings.h"
#include "countrychooser.h"
#include "criminaldatamodel.h"
#include "imageloader.h"
#include "networksettings.h"
#include "passwordstore.h"
#include "progressdialog.h"
#include "replyguard.h"
#include "safelinks.h"
#include "resultdialog.h"
#include "searchhistory.h"
#include "searchwatcher.h"
#include "serverdiscovery.h"
#include "servicetext.h"
#include "settingsdialog.h"
#include "tallowmereconfig.h"
#include "thumbnailcache.h"
#include "thumbnailprovider.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <limits>

namespace {

constexpr int kFieldLimit = 1024; // the service's limit for a query value

// A message box wraps only between words; a long run without blanks (an address, a token
// from the server) gets break opportunities so the box stays within the screen.
QString wrappable(const QString &text)
{
    constexpr int run = 40;
    QString result;
    result.reserve(text.size() + text.size() / run);
    int since = 0;
    for (const QChar c : text) {
        since = c.isSpace() ? 0 : since + 1;
        if (since > run && !c.isLowSurrogate()) {
            result += QChar(0x200B);
            since = 1;
        }
        result += c;
    }
    return result;
}

// Text set before the window shows, without the clear button's fade-in: that animation has no
// owner but itself and outlives a window closed before it ends.
void restoreText(QLineEdit *edit, const QString &text)
{
    const bool clearButton = edit->isClearButtonEnabled();
    edit->setClearButtonEnabled(false);
    edit->setText(text);
    edit->setClearButtonEnabled(clearButton);
}


} // namespace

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
    // Read before they are installed and before the form is made: the form is made in its
    // language at once, with no change of language to follow.
    const QLocale chosen = readLocale();
    loadTranslations(chosen);
    QCoreApplication::installTranslator(qtTranslator);
    QCoreApplication::installTranslator(appTranslator);
    // Before the first widget: focus that shows and disabled texts that read, in every window.
    applyAccessibleLook();

    ui->setupUi(this);
    countries = new CountryChooser(ui->countryComboBox);
    countries->retranslate(interfaceLocale);
    ui->countryComboBox->setInsertPolicy(QComboBox::NoInsert);
    ui->countryComboBox->lineEdit()->setMaxLength(kFieldLimit);
    for (QLineEdit *edit :
         {ui->nameLineEdit, ui->addressLineEdit, ui->phoneLineEdit, ui->descriptionLineEdit})
        edit->setMaxLength(kFieldLimit);

    // Return and keypad Enter search from any field; the button keeps its mnemonic (Alt+S).
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, ui->searchButton,
                [this] { ui->searchButton->animateClick(); });
    }

    // Wider, yes; taller than the form, no. Where the desktop's fonts make the form need more
    // than its 242 pixels, freeze it at what it needs rather than clip the Search button.
    setMaximumHeight(qMax(height(), minimumSizeHint().height()));
    const int width = readMainWindowWidth();
    if (width > 0) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int widest = screen ? screen->availableGeometry().width() : width;
        resize(qBound(minimumSizeHint().width(), width, qMax(widest, minimumSizeHint().width())),
               height());
    }
    setupHistory();
    nameFields();

    // As on the other desktops: F10 opens the first menu.
    auto *menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        const QList<QAction *> menus = ui->menubar->actions();
        if (menus.isEmpty())
            return;
        ui->menubar->setActiveAction(menus.first());
        // With its first entry highlighted, as the desktops do.
        if (QMenu *menu = menus.first()->menu()) {
            for (QAction *entry : menu->actions()) {
                if (entry->isEnabled() && entry->isVisible() && !entry->isSeparator()) {
                    menu->setActiveAction(entry);
                    break;
                }
            }
        }
    });

    if (!QFileInfo::exists(maintenanceToolPath()))
        ui->actionUpdateTallowmere->setEnabled(false);

    setupLanguages(chosen);
    // Without a name to look up, the fallback is the one server, from the start; a look-up
    // waits until the window is on screen.
    if (QLatin1String(kApiSrvName).isEmpty())
        ui->serverComboBox->addItem(QLatin1String(kApiFallbackHost));
}

QNetworkAccessManager *MainWindow::networkManager()
{
    if (manager)
        return manager;
    // Qt 5's manager loads the bearer plugins (and with them the session bus library) as it is
    // made: never before the window has been painted, unless a request needs it sooner.
    manager = new QNetworkAccessManager(this);
    thumbnails = new ThumbnailProvider(manager, this);
    watcher = new SearchWatcher(manager, this);
    connect(manager, &QNetworkAccessManager::sslErrors, this, &MainWindow::ssl_errors);

    watcher->setServer(ui->serverComboBox->currentText());
    connect(ui->serverComboBox, &QComboBox::currentTextChanged, watcher,
            &SearchWatcher::setServer);
    connect(watcher, &SearchWatcher::message, this,
            [this](const QString &text) { ui->statusbar->showMessage(text, 30000); });
    connect(watcher, &SearchWatcher::openRequested, this, &MainWindow::openWatchedSearch);
    applySettings();
    return manager;
}

ThumbnailProvider *MainWindow::thumbnailProvider()
{
    networkManager();
    return thumbnails;
}

SearchWatcher *MainWindow::searchWatcher()
{
    networkManager();
    return watcher;
}

void MainWindow::on_actionWatchList_triggered()
{
    searchWatcher()->showList();
}

void MainWindow::openWatchedSearch(qint64 id, const SearchQuery &query,
                                   const QSet<int> &newRecords)
{
    if (progressDialog)
        return; // a search is under way
    restoreText(ui->nameLineEdit, query.name);
    countries->setValue(query.country);
    restoreText(ui->addressLineEdit, query.address);
    restoreText(ui->phoneLineEdit, query.phone);
    restoreText(ui->descriptionLineEdit, query.description);
    raise();
    activateWindow();
    openingWatch = {id, newRecords};
    on_searchButton_clicked();
    openingWatch = {};
}

MainWindow::~MainWindow()
{
    delete countries;
    delete ui;
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        nameFields();
        countries->retranslate(interfaceLocale);
    }
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    if (!networkPrepared) // the children paint in this same pass
        QTimer::singleShot(0, this, &MainWindow::prepareNetwork);
}

void MainWindow::prepareNetwork()
{
    if (networkPrepared)
        return;
    networkPrepared = true;
    ensureTlsDefaults();
    networkManager();
    discoverApiServers();
    // The watched searches are checked once the window is up, never before it shows.
    watcher->start();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    writeMainWindowWidth(width());
    QMainWindow::closeEvent(event);
}

QString MainWindow::countryValue() const
{
    return countries->value();
}

void MainWindow::nameFields()
{
    // The country's edit field is the combo box's child: the label names the box, not it.
    ui->countryComboBox->lineEdit()->setAccessibleName(spokenLabel(ui->countryLabel));
    const struct
    {
        QLineEdit *edit;
        QLabel *label;
    } fields[] = {{ui->nameLineEdit, ui->surnameNameLabel},
                  {ui->addressLineEdit, ui->addressLabel},
                  {ui->phoneLineEdit, ui->phoneLabel},
                  {ui->descriptionLineEdit, ui->descriptionLabel}};
    for (const auto &field : fields)
        nameClearButton(field.edit, tr("Clear %1").arg(spokenLabel(field.label)));
}

void MainWindow::setupHistory()
{
    history = new SearchHistory(this);
    ui->countryComboBox->setCompleter(history->completer(HistoryField::Country));
    const QList<QLineEdit *> edits = historyEdits();
    for (int i = 0; i < edits.size(); ++i) {
        if (edits.at(i) != ui->countryComboBox->lineEdit())
            edits.at(i)->setCompleter(history->completer(kHistoryFields[i]));
    }

    const QStringList last = history->lastQuery();
    for (int i = 0; i < last.size() && i < edits.size(); ++i) {
        if (edits.at(i) == ui->countryComboBox->lineEdit())
            countries->setValue(last.at(i).left(kFieldLimit));
        else
            restoreText(edits.at(i), last.at(i));
    }
}

// The search fields in the order of kHistoryFields.
QList<QLineEdit *> MainWindow::historyEdits() const
{
    return {ui->nameLineEdit, ui->countryComboBox->lineEdit(), ui->addressLineEdit,
            ui->phoneLineEdit, ui->descriptionLineEdit};
}

void MainWindow::rememberQuery()
{
    QStringList values;
    for (QLineEdit *edit : historyEdits())
        values << (edit == ui->countryComboBox->lineEdit() ? countryValue() : edit->text());
    history->remember(values);
}

void MainWindow::on_actionClearHistory_triggered()
{
    history->clear();
}

QStringList languageFileNames(const QString &directory)
{
    QStringList names {QStringLiteral("vexholm_en-US.qm")};
    names += QDir(directory).entryList({QStringLiteral("vexholm_*.qm")});
    return names;
}

void MainWindow::loadTranslations(const QLocale &locale)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    const QString qtTranslations = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    // A file that is missing leaves its translator empty: English texts.
    (void)qtTranslator->load(QLatin1String("qt_") + locale.name(), qtTranslations);
    (void)appTranslator->load(locale, QStringLiteral("vexholm"), QStringLiteral("_"),
                              QCoreApplication::applicationDirPath());
    interfaceLocale = appTranslator->isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                               : locale;
    if (countries) // made with the form, in this language
        countries->retranslate(interfaceLocale);
}

void MainWindow::setupLanguages(const QLocale &chosen)
{
    // The C and POSIX locales speak the source texts' English.
    const QStringList preferred = chosen.language() == QLocale::C
        ? QLocale(QLocale::English, QLocale::UnitedStates).uiLanguages()
        : chosen.uiLanguages();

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
    writeLocale(locale);
}

namespace {

constexpr int kCertificateNameLimit = 160;
constexpr int kCertificateNamesShown = 4; // per field
constexpr int kCertificatesShown = 4;

// One line of at most limit characters: controls, formatting and bidirectional marks, line
// breaks and lone surrogates show as escapes, so a name cannot pass for other lines or turn
// the text around.
QString visibleName(const QString &name, int limit)
{
    QString line;
    const auto append = [&line, limit](const QString &piece) {
        if (line.size() + piece.size() > limit - 1)
            return false;
        line += piece;
        return true;
    };
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        uint code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(c, name.at(i + 1));
        const QChar::Category category = QChar::category(code);
        const bool hidden = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph
            || category == QChar::Other_Surrogate;
        QString piece;
        if (hidden) {
            const bool wide = code > 0xFFFF;
            piece = (wide ? QLatin1String("\\U") : QLatin1String("\\u"))
                + QString::number(code, 16).toUpper().rightJustified(wide ? 8 : 4, QLatin1Char('0'));
        } else {
            piece = code > 0xFFFF ? name.mid(i, 2) : QString(c);
        }
        if (!append(piece))
            return line + QChar(0x2026);
        if (code > 0xFFFF)
            ++i;
    }
    return line;
}

QStringList nameLines(const QString &label, const QStringList &names)
{
    QStringList lines;
    for (int i = 0; i < names.size() && i < kCertificateNamesShown; ++i)
        lines << label.arg(visibleName(names.at(i), kCertificateNameLimit));
    if (names.size() > kCertificateNamesShown)
        lines << MainWindow::tr("(%1 more)").arg(names.size() - kCertificateNamesShown);
    return lines;
}

} // namespace

QString certificateDetails(const QSslCertificate &certificate)
{
    QStringList lines;
    lines << MainWindow::tr("SHA-256 fingerprint: %1")
                 .arg(QString::fromLatin1(
                     certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
    lines << MainWindow::tr("Valid from %1 to %2")
                 .arg(certificate.effectiveDate().toUTC().toString(Qt::ISODate),
                      certificate.expiryDate().toUTC().toString(Qt::ISODate));
    lines << nameLines(MainWindow::tr("Subject: %1"),
                       certificate.subjectInfo(QSslCertificate::CommonName)
                           + certificate.subjectInfo(QSslCertificate::Organization));
    lines << nameLines(MainWindow::tr("Issuer: %1"),
                       certificate.issuerInfo(QSslCertificate::CommonName)
                           + certificate.issuerInfo(QSslCertificate::Organization));
    return lines.join(QLatin1Char('\n'));
}

QString certificatePromptDetails(const QString &hostAndPort,
                                 const QList<QSslCertificate> &certificates)
{
    QStringList blocks;
    blocks << MainWindow::tr("Server: %1").arg(visibleName(hostAndPort, kCertificateNameLimit));
    for (int i = 0; i < certificates.size() && i < kCertificatesShown; ++i)
        blocks << certificateDetails(certificates.at(i));
    if (certificates.size() > kCertificatesShown)
        blocks << MainWindow::tr("(further certificates: %1)")
                      .arg(certificates.size() - kCertificatesShown);
    // Bounded by its parts; the cap only guards against a mistake in them.
    return boundedText(blocks.join(QLatin1String("\n\n")), kDetailsTextLimit);
}

void MainWindow::ssl_errors(QNetworkReply *reply, const QList<QSslError> &errors)
{
    QList<QSslCertificate> certificates;
    const QSslCertificate peer = reply->sslConfiguration().peerCertificate();
    if (!peer.isNull())
        certificates.append(peer);
    for (const QSslError &error : errors) {
        if (!error.certificate().isNull() && !certificates.contains(error.certificate()))
            certificates.append(error.certificate());
    }
    const QUrl url = reply->url();
    const QString host = url.host();
    const int port = url.port(443);
    const QByteArray digest = certificates.isEmpty()
        ? QByteArray()
        : certificates.first().digest(QCryptographicHash::Sha256);

    const bool known = std::any_of(
        acceptedSslErrors.cbegin(), acceptedSslErrors.cend(), [&](const AcceptedCertificate &a) {
            return a.host == host && a.port == port && a.digest == digest
                && std::all_of(errors.begin(), errors.end(),
                               [&a](const QSslError &e) { return a.errors.contains(e); });
        });
    if (known) {
        reply->ignoreSslErrors(errors);
        return;
    }
    // A picture's host (or wherever it was sent) is not the user's to vouch for.
    if (isPictureRequest(reply->request()))
        return;
    // A check in the background asks nobody: it fails, and its window tells why.
    if (isQuietRequest(reply->request()))
        return;

    QStringList descriptions;
    for (const QSslError &error : errors)
        descriptions.append(QStringLiteral("\u2022 ") + error.errorString());
    const QString text = tr("The certificate of %1 cannot be trusted:\n\n%2\n\nDo you wish to "
                            "continue?")
                             .arg(boundedText(host, kMessageTextLimit),
                                  descriptions.join(QLatin1Char('\n')));
    // Plain text: the host and the certificate's names are the server's choice.
    QMessageBox box(QMessageBox::Warning, tr("Untrusted Certificate"), wrappable(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(
        certificatePromptDetails(host + QLatin1Char(':') + QString::number(port), certificates));

    // The user may read for longer than the transfer's time-out, and whatever else happens
    // meanwhile may end the reply: it is asked for again once the answer is Yes.
    const QPointer<QNetworkReply> guarded(reply);
    const QPointer<QObject> origin(reply->request().originatingObject());
    int answer;
    {
        const ReplyTimeoutHold hold(reply);
        answer = box.exec();
    }
    const bool accepted = answer == QMessageBox::Yes;
    if (accepted)
        acceptedSslErrors.append({host, port, digest, errors});
    if (guarded && !guarded->isFinished()) {
        if (accepted)
            guarded->ignoreSslErrors(errors);
        return;
    }
    if (auto *loader = qobject_cast<DataLoader *>(origin.data()))
        loader->certificateAnswered(accepted);
}

void MainWindow::discoverApiServers()
{
    if (QLatin1String(kApiSrvName).isEmpty())
        return; // the fallback is in the list from the start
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
    openSafeLink(QUrl(QLatin1String("mailto:") + QLatin1String(kReportMailAddress), QUrl::TolerantMode), this);
}

void MainWindow::on_actionSendComplaint_triggered()
{
    openSafeLink(QUrl(QLatin1String("mailto:") + QLatin1String(kComplaintMailAddress), QUrl::TolerantMode), this);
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
    if (!manager) {
        networkManager(); // which applies them to what it makes
        return;
    }
    const ProxySettings proxy = readProxySettings();
    // The credential store is asked only when there is a proxy to use (or a plain password
    // of older settings to move into it): a start without a proxy waits for no one.
    const QString password = isUsableProxy(proxy) || hasPlainPassword()
        ? readProxyPassword()
        : QString();
    QNetworkProxy::setApplicationProxy(proxyFor(proxy, password));
    manager->setTransferTimeout(readNetworkTimeout() * 1000);
    watcher->applySettings();

    thumbnails->setCapacity(readThumbnailMemory() * bytesPerMiB);

    CacheSettings cache = readCacheSettings();
    cache.directory = settleCacheDirectory();
    if (cache.useCache == 1) {
        auto *diskCache = new QNetworkDiskCache(this);
        diskCache->setCacheDirectory(cache.directory);
        diskCache->setMaximumCacheSize(qint64(cache.cacheSize) * bytesPerMiB);
        manager->setCache(diskCache); // the manager owns it and drops the one before
        thumbnails->imageLoader()->setPreferCache(cache.preferCache == 1);
    } else {
        // Switched off means off now, not at the next start.
        manager->setCache(nullptr);
        thumbnails->imageLoader()->setPreferCache(false);
    }
}

void MainWindow::on_searchButton_clicked()
{
    QPointer<DataLoader> loader = new DataLoader(networkManager(), this);
    connect(
        loader, &DataLoader::dataAvailable, this,
        [this, loader = loader.data()](const QList<Criminal> &data, int total,
                                       DataLoader::Error code, const QString &error) {
            firstPageAvailable(loader, data, total, code, error);
        },
        Qt::DirectConnection);

    loader->name = ui->nameLineEdit->text();
    loader->country = countryValue();
    loader->address = ui->addressLineEdit->text();
    loader->phone = ui->phoneLineEdit->text();
    loader->description = ui->descriptionLineEdit->text();
    loader->server = ui->serverComboBox->currentText();
    loader->offset = 0;
    rememberQuery();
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
        const QUrl url = loader->requestUrl();
        const int status = loader->httpStatus;
        const QString reason = loader->refusal;
        delete loader;
        // The texts come from the network layer and the server: never markup, bounded here,
        // whole (within a cap) in the details.
        QMessageBox box(
            QMessageBox::Warning, tr("Operation Failed"),
            wrappable(boundedText(failureSentence(code, status, reason), kMessageTextLimit)),
            QMessageBox::Ok | QMessageBox::Retry, this);
        box.setTextFormat(Qt::PlainText);
        box.button(QMessageBox::Retry)->setText(tr("&Retry"));
        box.setDefaultButton(QMessageBox::Ok);
        box.setDetailedText(boundedText(tr("%1\n\nRequest: %2").arg(error, url.toDisplayString()),
                                        kDetailsTextLimit));
        if (box.exec() == QMessageBox::Retry) {
            // After this search's wait has ended, not inside it.
            QTimer::singleShot(0, ui->searchButton, &QPushButton::click);
        }
        return;
    }

    if (total == 0) {
        delete loader;
        ui->statusbar->showMessage(tr("No results found"), 30000);
        announceAlert(ui->statusbar);
        return;
    }

    auto *model = new CriminalDataModel(loader);
    model->setCriminals(data, total);
    auto *results = new ResultDialog(model, thumbnails, this);
    results->setAttribute(Qt::WA_DeleteOnClose);
    connect(results, &ResultDialog::watchSearchRequested, watcher,
            [this, results](const SearchQuery &query, const QString &name, int total) {
                watcher->watchSearch(query, name, total, results);
            });
    if (openingWatch.id != 0 && !openingWatch.newRecords.isEmpty()) {
        results->setNewRecords(openingWatch.newRecords);
        connect(results, &ResultDialog::newRecordsShown, watcher,
                [this, id = openingWatch.id](const QList<int> &ids) { watcher->markSeen(id, ids); });
    }
    results->showWhenFirstScreenReady();
}

QString failureSentence(DataLoader::Error code, int status, const QString &reason)
{
    if (status >= 400 && status < 500) {
        return reason.isEmpty() ? MainWindow::tr("The server refused the search.")
                                : MainWindow::tr("The server refused the search: %1").arg(reason);
    }
    if (status >= 500)
        return MainWindow::tr("The server failed to answer the search; try again later.");
    switch (code) {
    case DataLoader::HostNotFound:
        return MainWindow::tr("The server was not found; check the server name and your network "
                              "connection.");
    case DataLoader::Timeout:
        return MainWindow::tr("The server did not answer in time; try again later.");
    case DataLoader::SslHandshakeFailed:
        return MainWindow::tr("The server's certificate was refused, so no connection was made.");
    case DataLoader::ProxyConnectionRefused:
    case DataLoader::ProxyConnectionClosed:
    case DataLoader::ProxyNotFound:
    case DataLoader::ProxyTimeout:
    case DataLoader::ProxyAuthenticationRequired:
    case DataLoader::ProxyFailure:
        return MainWindow::tr("The proxy server could not be used; check the proxy settings.");
    case DataLoader::ContentFailure:
    case DataLoader::ProtocolFailure:
    case DataLoader::ParseError:
        return MainWindow::tr("The server's reply could not be read.");
    case DataLoader::ServerFailure:
        return MainWindow::tr("The server refused the search.");
    default:
        return MainWindow::tr("The server could not be reached; check your network "
                              "connection.");
    }
}
