#pragma once

#include "searchquery.h"
#include "watchlistdialog.h"
#include "watchstore.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>

class DesktopNotifier;
class QNetworkAccessManager;
class QTimer;
class QWidget;
class WatchChecker;

// The watch list of the program: its store, the checks at start and at the set interval, and
// what the user is told of new hits. The main window opens the searches it asks for.
class SearchWatcher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SearchWatcher)

public:
    // window: the parent of the messages and of the watch list window.
    SearchWatcher(QNetworkAccessManager *manager, QWidget *window);
    ~SearchWatcher() override;

    // Opens the store (telling the user when it could not be used) and checks every search.
    void start();
    // "Watch/interval" and "Watch/maxHits" from the settings store.
    void applySettings();
    void setServer(const QString &server);
    void setStorePath(const QString &path) { storePath = path; }

    WatchStore *store() { return watchStore.get(); }
    WatchChecker *checker() const { return watchChecker; }
    DesktopNotifier *notifier() const { return desktopNotifier; }
    QTimer *timer() const { return checkTimer; }
    int maxHits() const;

    // Asks for a name (suggested: the window's query text) and saves the search; total is its
    // hit count now. parent: the window that asked. Returns the new search's id, or 0.
    qint64 watchSearch(const SearchQuery &query, const QString &suggestedName, int total,
                       QWidget *parent);
    void showList();
    WatchListDialog *listDialog() const { return dialog; }
    void open(qint64 id);
    void markSeen(qint64 id, const QList<int> &records);

    // "3 new hits for Коваленко"
    static QString newHitsText(int count, const QString &name);

signals:
    void openRequested(qint64 id, const SearchQuery &query, const QSet<int> &newRecords);
    void message(const QString &text);
    void listChanged();

private:
    bool ensureOpen();
    void searchChecked(qint64 id, const QList<int> &fresh, bool firstCheck);

    QWidget *window;
    std::unique_ptr<WatchStore> watchStore;
    WatchChecker *watchChecker;
    DesktopNotifier *desktopNotifier;
    QTimer *checkTimer;
    QPointer<WatchListDialog> dialog;
    QString storePath;
    bool openTried = false;
};
