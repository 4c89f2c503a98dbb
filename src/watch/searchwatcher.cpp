/*
 * Ties the stored watch list to the checker, the timer, the notifications and the dialogs. start()
 * and the timer set off checkAll(); each result comes back to searchChecked(), which announces the
 * changed list and, after the first check, tells of new hits. A click on the notification returns
 * through open() with the search's id, which goes out again as openRequested(). start(),
 * watchSearch() and showList() first call ensureOpen(), which tries to open the store at most
 * once.
 */
#include "searchwatcher.h"

#include "desktopnotifier.h"
#include "watchchecker.h"
#include "watchlistdialog.h"
#include "watchnamedialog.h"
#include "watchsettings.h"

#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

// The checker receives a bare pointer to the store, so the store has to be created first and
// outlive it.
SearchWatcher::SearchWatcher(QNetworkAccessManager *manager, QWidget *window) :
    QObject(window),
    window(window),
    watchStore(std::make_unique<WatchStore>()),
    watchChecker(new WatchChecker(manager, watchStore.get(), this)),
    desktopNotifier(new DesktopNotifier(this)),
    checkTimer(new QTimer(this)),
    storePath(WatchStore::defaultPath())
{
    connect(watchChecker, &WatchChecker::searchChecked, this, &SearchWatcher::searchChecked);
    connect(watchChecker, &WatchChecker::searchFailed, this, &SearchWatcher::listChanged);
    connect(desktopNotifier, &DesktopNotifier::activated, this, &SearchWatcher::open);
    connect(checkTimer, &QTimer::timeout, watchChecker, &WatchChecker::checkAll);
    applySettings();
}

SearchWatcher::~SearchWatcher()
{
    delete dialog;
    // Left to the QObject parent, the checker would be deleted only after the members, and so
    // after the store.
    delete watchChecker; // its loaders before the store they write to
    watchChecker = nullptr;
}

void SearchWatcher::applySettings()
{
    watchChecker->maxHits = readWatchMaxHits();
    const int minutes = readWatchInterval();
    if (minutes == 0) {
        checkTimer->stop();
    } else if (checkTimer->interval() != minutes * 60000 || !checkTimer->isActive()) {
        // Restarting begins the countdown anew, so a timer already running at this interval is
        // left alone; otherwise each save of the settings would put off the next check. The
        // longest interval, 10080 minutes, is 604800000 ms and fits an int.
        checkTimer->start(minutes * 60000);
    }
}

int SearchWatcher::maxHits() const
{
    return watchChecker->maxHits;
}

void SearchWatcher::setServer(const QString &server)
{
    watchChecker->server = server;
}

bool SearchWatcher::ensureOpen()
{
    if (watchStore->isOpen())
        return true;
    // After a failed attempt later calls just answer false, so the warning appears once per run.
    if (openTried)
        return false;
    openTried = true;
    const WatchStore::OpenResult result = watchStore->open(storePath);
    if (result.state == WatchStore::OpenState::Opened)
        return true;
    // Told without stopping the start: the program works on without the old list.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Watched Searches"), QString(),
                                QMessageBox::Ok, window);
    box->setObjectName(QStringLiteral("watchStoreMessage"));
    // show() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // The texts contain file paths, which must not be taken for markup.
    box->setTextFormat(Qt::PlainText);
    if (result.state == WatchStore::OpenState::MovedAside) {
        box->setText(tr("The watch list %1 was damaged and could not be read. It was moved to "
                        "%2, and a new, empty watch list was started.")
                         .arg(QDir::toNativeSeparators(storePath),
                              QDir::toNativeSeparators(result.movedTo)));
    } else {
        box->setText(tr("The watch list %1 cannot be used in this run, so searches cannot be "
                        "watched.")
                         .arg(QDir::toNativeSeparators(storePath)));
    }
    box->setDetailedText(result.error);
    box->show();
    emit message(box->text());
    // MovedAside is still a success for the caller, since a new, empty list has taken the old
    // one's place.
    return result.state == WatchStore::OpenState::MovedAside;
}

void SearchWatcher::start()
{
    if (!ensureOpen())
        return;
    watchChecker->checkAll();
}

QString SearchWatcher::newHitsText(int count, const QString &name)
{
    // The singular has its own text because %n picks plural forms only from a loaded translation;
    // without one, it would read "1 new hits".
    return count == 1 ? tr("1 new hit for %1").arg(name)
                      : tr("%n new hits for %1", nullptr, count).arg(name);
}

void SearchWatcher::searchChecked(qint64 id, const QList<int> &fresh, bool firstCheck)
{
    // Sent before the returns below, so the list is refreshed after a first check or one without
    // new hits too.
    emit listChanged();
    // On a first check everything would be new: nothing to tell.
    if (firstCheck || fresh.isEmpty())
        return;
    // The search may have been removed by the time its result arrives.
    const std::optional<WatchedSearch> search = watchStore->search(id);
    if (!search)
        return;
    const QString text = newHitsText(int(fresh.size()), search->name);
    emit message(text);
    // The id travels as the notification's key and comes back to open() on a click.
    desktopNotifier->notify(text, search->query.texts().join(QLatin1String(", ")), id);
}

qint64 SearchWatcher::watchSearch(const SearchQuery &query, const QString &suggestedName,
                                  int total, QWidget *parent)
{
    if (!ensureOpen())
        return 0;
    WatchNameDialog naming(parent ? parent : window);
    naming.setName(suggestedName.left(1024));
    // With a limit of 2000, a search with 5000 hits gets the note and one with exactly 2000 does
    // not.
    if (total > maxHits()) {
        naming.setNote(tr("This search has %1 hits; a check reads only the first %2 of them, "
                          "so only new hits among those are found.")
                           .arg(total)
                           .arg(maxHits()));
    }
    // Accepting an empty name counts as cancelling. Each way out without a watched search returns
    // 0.
    if (naming.exec() != QDialog::Accepted || naming.name().isEmpty())
        return 0;
    const qint64 id = watchStore->addSearch(naming.name(), query);
    // addSearch() reports failure as 0, so 0 can never stand for a watched search.
    if (id == 0) {
        QMessageBox box(QMessageBox::Warning, tr("Watched Searches"),
                        tr("The search could not be saved: %1").arg(watchStore->lastError()),
                        QMessageBox::Ok, parent ? parent : window);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return 0;
    }
    emit message(tr("“%1” is watched now.").arg(naming.name()));
    emit listChanged();
    // The first check sets what later checks compare with.
    watchChecker->check({id});
    return id;
}

void SearchWatcher::showList()
{
    // The answer is ignored on purpose: the list opens even when the store cannot be used, after
    // the warning.
    ensureOpen();
    if (!dialog) {
        dialog = new WatchListDialog(this, window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void SearchWatcher::open(qint64 id)
{
    // A notification can outlast its search, so a click may name one that is gone.
    const std::optional<WatchedSearch> search = watchStore->search(id);
    if (!search)
        return;
    // The new ids are asked for now, not taken from the notification, so the receiver gets the
    // store's present state.
    emit openRequested(id, search->query, watchStore->newIds(id));
}

void SearchWatcher::markSeen(qint64 id, const QList<int> &records)
{
    // The signal depends on the store's answer, so a call that it answers with false causes no
    // refresh.
    if (watchStore->markSeen(id, records))
        emit listChanged();
}
