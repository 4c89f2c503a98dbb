#pragma once

#include "searchquery.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class QSqlQuery;

// One watched search as the store keeps it; newHits counts its records found by a check and not
// yet shown to the user.
struct WatchedSearch
{
    qint64 id = 0;
    QString name;
    SearchQuery query;
    QDateTime created;
    QDateTime lastChecked; // null until the first check succeeded
    int lastTotal = -1; // the service's total at the last check
    int newHits = 0;
    QString lastError; // why the last check failed; empty when it succeeded
    QDateTime lastFailed;
};

// The watch list in its SQLite file. Each process has its own connection; every write is one
// short transaction that takes the write lock up front, so two programs sharing the file wait
// for each other instead of losing a write.
class WatchStore
{
    Q_DISABLE_COPY(WatchStore)

public:
    enum class OpenState {
        Opened,
        MovedAside, // the file was damaged: it now sits at movedTo, and a new one is in use
        Failed, // unusable this run (no folder, a file of a newer version, locked too long)
    };
    struct OpenResult
    {
        OpenState state = OpenState::Failed;
        QString movedTo;
        QString error;
    };

    struct CheckResult
    {
        bool ok = false;
        bool firstCheck = false; // nothing counts as new then
        QList<int> fresh; // ids this check found for the first time (empty on a first check)
    };

    static constexpr int schemaVersion = 2;
    static constexpr int busyTimeout = 5000; // ms another program may hold the write lock

    WatchStore();
    ~WatchStore();

    // watchlist.sqlite in the per-user data folder.
    static QString defaultPath();

    OpenResult open(const QString &path);
    void close();
    bool isOpen() const { return opened; }
    QString path() const { return filePath; }
    QString lastError() const { return error; }

    QList<WatchedSearch> searches();
    std::optional<WatchedSearch> search(qint64 id);
    qint64 addSearch(const QString &name, const SearchQuery &query); // 0 on failure
    bool renameSearch(qint64 id, const QString &name);
    bool removeSearch(qint64 id);

    // A successful check: ids are the records it found (of at most the hit limit), total the
    // service's count. Records not seen before are new, except on the search's first check.
    CheckResult recordCheck(qint64 id, const QList<int> &ids, int total, const QDateTime &when);
    // A failed check leaves the records and the last successful check as they were.
    bool recordFailure(qint64 id, const QString &reason, const QDateTime &when);
    QSet<int> newIds(qint64 id);
    bool markSeen(qint64 id, const QList<int> &ids);

private:
    bool prepare();
    bool migrate(int from);
    bool begin();
    bool commit();
    void rollback();
    // Runs a statement of the transaction under way; on failure, says why and rolls it back.
    bool execInTransaction(QSqlQuery &query);
    bool fail(const QString &what);

    QString connectionName;
    QString filePath;
    QString error;
    bool opened = false;
};

// The name a broken file is moved to: "<path>.broken-<date>", unused so far.
QString brokenFileName(const QString &path, const QDateTime &when);
