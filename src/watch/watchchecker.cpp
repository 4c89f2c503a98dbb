/*
 * Works through a queue of search ids: each search is looked up in the store, its pages are
 * fetched until its hits or the limit are reached, and the outcome is written back and signalled.
 * check() and checkAll() fill the queue, startNext() turns ids into runs while there is room,
 * pageAvailable() receives the pages, and finish() drops a run and calls startNext() again. The
 * object counts as checking while the queue or the list of runs holds something.
 */
#include "watchchecker.h"

#include "servicetext.h"
#include "watchstore.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

struct WatchChecker::Run
{
    qint64 id = 0;
    std::unique_ptr<DataLoader> loader;
    QList<int> ids;
    int total = 0;
};

WatchChecker::WatchChecker(QNetworkAccessManager *manager, WatchStore *store, QObject *parent) :
    QObject(parent), manager(manager), store(store)
{
}

WatchChecker::~WatchChecker() = default;

bool WatchChecker::isPending(qint64 id) const
{
    return queued.contains(id)
        || std::any_of(running.begin(), running.end(),
                       [id](const std::unique_ptr<Run> &run) { return run->id == id; });
}

void WatchChecker::check(const QList<qint64> &ids)
{
    const bool was = isChecking();
    for (const qint64 id : ids) {
        // An id given twice, or one already under way, is queued once.
        if (!isPending(id))
            queued.append(id);
    }
    // Ids of searches that are gone leave the queue here, so an idle checker given nothing but
    // those stays idle and signals nothing.
    startNext();
    if (was != isChecking())
        emit checkingChanged(isChecking());
}

void WatchChecker::checkAll()
{
    QList<qint64> ids;
    const QList<WatchedSearch> searches = store->searches();
    for (const WatchedSearch &search : searches)
        ids << search.id;
    check(ids);
}

void WatchChecker::startNext()
{
    while (int(running.size()) < maxRunning && !queued.isEmpty()) {
        const qint64 id = queued.takeFirst();
        const std::optional<WatchedSearch> search = store->search(id);
        if (!search)
            continue; // removed meanwhile, here or by another program
        auto run = std::make_unique<Run>();
        run->id = id;
        run->loader = std::make_unique<DataLoader>(manager);
        run->loader->setQuery(search->query);
        run->loader->server = server;
        run->loader->quiet = true;
        // Stays valid after the move below: the vector holds pointers, so the Run itself keeps its
        // address.
        Run *raw = run.get();
        connect(run->loader.get(), &DataLoader::dataAvailable, this,
                [this, raw](const QList<Criminal> &data, int total, DataLoader::Error code,
                            const QString &error) { pageAvailable(raw, data, total, code, error); });
        running.push_back(std::move(run));
        raw->loader->fetchNext();
    }
}

void WatchChecker::pageAvailable(Run *run, const QList<Criminal> &data, int total,
                                 DataLoader::Error code, const QString &error)
{
    if (code != DataLoader::NoError) {
        QString reason = run->loader->refusal.isEmpty() ? error : run->loader->refusal;
        if (run->loader->httpStatus > 0)
            reason = tr("HTTP %1: %2").arg(run->loader->httpStatus).arg(reason);
        reason = boundedText(reason, kMessageTextLimit);
        // The records and the last successful check stay as they were.
        store->recordFailure(run->id, reason, QDateTime::currentDateTimeUtc());
        emit searchFailed(run->id, reason);
        finish(run);
        return;
    }
    // Taken while the loader's offset spans this page alone; later pages leave the total as it is.
    if (run->loader->offset == unsigned(data.size()))
        run->total = qMax(0, total);
    for (const Criminal &record : data) {
        if (run->ids.size() >= maxHits)
            break;
        run->ids << record.id;
    }
    // With a total of 4500 and maxHits 2000, paging stops at 2000 records; with a total of 30, at
    // 30. An empty page ends the run too, so a total that the pages never reach cannot keep it
    // going.
    const int wanted = qMin(run->total, maxHits);
    if (!data.isEmpty() && run->ids.size() < wanted) {
        run->loader->fetchNext();
        return;
    }
    const WatchStore::CheckResult result
        = store->recordCheck(run->id, run->ids, run->total, QDateTime::currentDateTimeUtc());
    if (result.ok)
        emit searchChecked(run->id, result.fresh, result.firstCheck);
    else
        emit searchFailed(run->id, store->lastError());
    // Comes last, as it destroys the run whose id the signals above still use.
    finish(run);
}

void WatchChecker::finish(Run *run)
{
    const auto it = std::find_if(running.begin(), running.end(),
                                 [run](const std::unique_ptr<Run> &r) { return r.get() == run; });
    if (it != running.end()) {
        // The loader may still be on the stack that delivered its page.
        (*it)->loader.release()->deleteLater();
        running.erase(it);
    }
    startNext();
    if (!isChecking())
        emit checkingChanged(false);
}
