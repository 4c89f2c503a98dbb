#pragma once

#include "dataloader.h"

#include <QList>
#include <QLocale>
#include <QMainWindow>
#include <QSet>
#include <QSslError>

namespace Ui {
class MainWindow;
}
class CountryChooser;
class ThumbnailProvider;
class ProgressDialog;
class SearchHistory;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QTranslator;
class SearchWatcher;

// The search form and the hub of the program: owns the network access manager and the
// translators, and drives a search from the button to its result. What the form does not need
// to be painted (the network manager with its settings, the thumbnails, the watch list, the TLS
// defaults, the look-up of the API servers) comes once the window has been painted, or with its
// first use.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Proxy, disk cache, cache preference and thumbnail memory from the settings store.
    void applySettings();

    // The one network access manager of the program, made on first use with the settings
    // applied; the thumbnails and the watch list use it from then on.
    QNetworkAccessManager *networkManager();
    ThumbnailProvider *thumbnailProvider();
    SearchWatcher *searchWatcher();

    // The value the service expects for the country field: an item's own (Russian) name, or
    // the text as typed.
    QString countryValue() const;

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private slots:
    void on_actionAboutQt_triggered();
    void on_actionSettings_triggered();
    void on_searchButton_clicked();
    void ssl_errors(QNetworkReply *reply, const QList<QSslError> &errors);
    void on_actionAboutTallowmere_triggered();
    void on_actionReportCriminal_triggered();
    void on_actionSendComplaint_triggered();
    void on_actionUpdateTallowmere_triggered();
    void language_changed(bool checked);
    void on_actionClearHistory_triggered();
    void on_actionWatchList_triggered();

private:
    // Once the window has been painted: the TLS defaults, the network, the look-up of the API
    // servers and the first check of the watched searches.
    void prepareNetwork();
    // The Language menu, the chosen language checked.
    void setupLanguages(const QLocale &chosen);
    void loadTranslations(const QLocale &locale);
    void discoverApiServers();
    void firstPageAvailable(DataLoader *loader, const QList<Criminal> &data, int total,
                            DataLoader::Error code, const QString &error);
    void setupHistory();
    void nameFields();
    QList<QLineEdit *> historyEdits() const;
    void rememberQuery();
    void openWatchedSearch(qint64 id, const SearchQuery &query, const QSet<int> &newRecords);

    Ui::MainWindow *ui;
    QTranslator *qtTranslator;
    QTranslator *appTranslator;
    QNetworkAccessManager *manager = nullptr;
    ProgressDialog *progressDialog = nullptr;
    ThumbnailProvider *thumbnails = nullptr;
    bool networkPrepared = false; // or under way
    struct AcceptedCertificate
    {
        QString host;
        int port;
        QByteArray digest; // SHA-256 of the server's own certificate
        QList<QSslError> errors;
    };
    QList<AcceptedCertificate> acceptedSslErrors; // accepted by the user in this run, never stored
    CountryChooser *countries = nullptr;
    QLocale interfaceLocale {QLocale::English, QLocale::UnitedStates}; // of the loaded translation
    SearchHistory *history = nullptr;
    SearchWatcher *watcher = nullptr;
    struct OpeningWatch
    {
        qint64 id = 0;
        QSet<int> newRecords;
    } openingWatch; // the watched search being opened, for its result window
};

// The one sentence "Operation Failed" opens with for a failed search; status is the HTTP
// status when the server answered, reason its one-line explanation.
QString failureSentence(DataLoader::Error code, int status, const QString &reason);


// What the certificate prompt's details show of a certificate: its SHA-256 fingerprint and
// validity first, then its subject's and issuer's names, one line each, every control or
// formatting character shown as an escape, each name bounded on its own.
QString certificateDetails(const QSslCertificate &certificate);

// The certificate prompt's details: the server's host and port, then each certificate (at most
// a few), never longer than a message box's details may be.
QString certificatePromptDetails(const QString &hostAndPort,
                                 const QList<QSslCertificate> &certificates);

// The Language menu's candidates: the fixed English name first, then the translation files
// found in the directory, by name.
QStringList languageFileNames(const QString &directory);

// Path of the installation's maintenance tool, beside the executable.
QString maintenanceToolPath();

