#pragma once

#include "dataloader.h"
#include "searchquery.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class WatchStore;

// Runs watched searches page by page in the background, at most maxRunning at a time, through
// quiet loaders on the program's network access manager (its time-out, proxy and the
// certificates accepted in this run), and records each outcome in the store.
class WatchChecker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(WatchChecker)

public:
    WatchChecker(QNetworkAccessManager *manager, WatchStore *store, QObject *parent = nullptr);
    ~WatchChecker() override;

    QString server;
    int maxHits = 2000; // records of a search that a check reads at most
    int maxRunning = 2;

    // Queues the searches not queued or running yet.
    void check(const QList<qint64> &ids);
    void checkAll();
    bool isChecking() const { return !running.empty() || !queued.isEmpty(); }
    bool isPending(qint64 id) const;

signals:
    // fresh: the records new in this check; empty on a search's first check.
    void searchChecked(qint64 id, const QList<int> &fresh, bool firstCheck);
    void searchFailed(qint64 id, const QString &reason);
    void checkingChanged(bool checking);

private:
    struct Run;
    void startNext();
    void pageAvailable(Run *run, const QList<Criminal> &data, int total, DataLoader::Error code,
                       const QString &error);
    void finish(Run *run);

    QNetworkAccessManager *manager;
    WatchStore *store;
    QList<qint64> queued;
    std::vector<std::unique_ptr<Run>> running;
};
