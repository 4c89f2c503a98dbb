/*
 * Keeps watched searches and the record ids found for them in an SQLite file that several programs
 * may use at once. open() checks the file, moves a damaged one aside and lets prepare() and
 * migrate() bring the schema up to date; until it succeeds, reads give empty results and writes
 * fail. A write runs begin(), its statements through execInTransaction(), then commit(), and a
 * failure on the way rolls everything back and leaves its text in the error member. Whether a
 * record is new is a flag on its row in the table seen, set by recordCheck() and cleared by
 * markSeen().
 */
#include "watchstore.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

namespace {

// Gives each store its own connection name; addDatabase() with a name in use would replace the
// other store's connection.
QAtomicInt connections;

// SQLite's result codes for a file that is no database, or a damaged one.
bool isDamage(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("26") || code == QLatin1String("11");
}

// An invalid time is stored as NULL, which timeFrom() turns back into an invalid time; others are
// milliseconds since the epoch.
QVariant timeValue(const QDateTime &when)
{
    return when.isValid() ? QVariant(when.toMSecsSinceEpoch()) : QVariant();
}

QDateTime timeFrom(const QVariant &value)
{
    return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

// Each step brings the schema from version i to i + 1; a new file runs them all.
const char *const migrations[][4] = {
    {"CREATE TABLE searches(id INTEGER PRIMARY KEY, name TEXT NOT NULL, query_name TEXT NOT NULL,"
     " query_country TEXT NOT NULL, query_address TEXT NOT NULL, query_phone TEXT NOT NULL,"
     " query_description TEXT NOT NULL, created INTEGER NOT NULL, last_checked INTEGER)",
     "CREATE TABLE seen(search_id INTEGER NOT NULL, record_id INTEGER NOT NULL,"
     " first_seen INTEGER NOT NULL, PRIMARY KEY(search_id, record_id)) WITHOUT ROWID",
     nullptr, nullptr},
    {"ALTER TABLE searches ADD COLUMN last_total INTEGER",
     "ALTER TABLE searches ADD COLUMN last_error TEXT",
     "ALTER TABLE searches ADD COLUMN last_failed INTEGER",
     // Records found before there was a notion of new: all of them seen.
     "ALTER TABLE seen ADD COLUMN is_new INTEGER NOT NULL DEFAULT 0"},
};
// migrate() uses the file's version as the index into the steps: a file of version 0 runs both,
// one of version 1 only the second. A raised schemaVersion without its step would read past the
// array.
static_assert(sizeof migrations / sizeof *migrations == WatchStore::schemaVersion,
              "one migration per schema version");

} // namespace

WatchStore::WatchStore() :
    connectionName(QStringLiteral("watchstore-%1").arg(connections.fetchAndAddRelaxed(1)))
{
}

WatchStore::~WatchStore()
{
    close();
}

QString WatchStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QLatin1String("/watchlist.sqlite");
}

// The first file of a day gets the plain dated name, the next ones "-2", "-3" and so on, so an
// earlier broken file is not overwritten.
QString brokenFileName(const QString &path, const QDateTime &when)
{
    const QString base = path + QLatin1String(".broken-") + when.toString(QStringLiteral("yyyy-MM-dd"));
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n);
    return candidate;
}

void WatchStore::close()
{
    // Nothing to close before the first open() or after an earlier close().
    if (!QSqlDatabase::contains(connectionName))
        return;
    {
        // The inner block ends this handle before removeDatabase(), which warns of a connection
        // still in use while a copy exists. The false keeps database() from opening the connection
        // just to close it.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    opened = false;
}

// Returns false so that a caller can store the reason and leave in one statement.
bool WatchStore::fail(const QString &what)
{
    error = what;
    return false;
}

WatchStore::OpenResult WatchStore::open(const QString &path)
{
    close();
    filePath = path;
    error.clear();
    OpenResult result;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        result.error = QCoreApplication::translate("WatchStore", "The folder of %1 cannot be made.")
                           .arg(QDir::toNativeSeparators(path));
        error = result.error;
        return result;
    }

    // The first round may find a damaged file and move it aside; the second then creates a new one
    // at the same path. Damage in the second round is reported, not moved again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool damaged = false;
        QString problem;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
            db.setDatabaseName(path);
            // How long SQLite waits for another program's lock before a statement fails as busy.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout));
            if (!db.open()) {
                problem = db.lastError().text();
                damaged = isDamage(db.lastError());
            } else {
                QSqlQuery query(db);
                // The first statement reads the header: a file that is no database fails here.
                if (!query.exec(QStringLiteral("PRAGMA integrity_check"))) {
                    problem = query.lastError().text();
                    damaged = isDamage(query.lastError());
                } else if (!query.next() || query.value(0).toString() != QLatin1String("ok")) {
                    problem = query.value(0).toString();
                    damaged = true;
                }
            }
        }
        // No problem text means that the file opened and passed its check. opened must be set
        // before prepare(), because migrate() goes through begin(), which refuses a store that is
        // not open.
        if (problem.isEmpty()) {
            opened = true;
            break;
        }
        // The handle and the query of the block above are gone by now, as removing the connection
        // requires.
        close();
        // A file that is locked or may not be read is no damaged file, so it stays where it is and
        // the error is returned.
        if (!damaged || attempt > 0) {
            result.error = problem;
            error = problem;
            return result;
        }
        // Kept for the user, never emptied: the new file starts beside it.
        const QString aside = brokenFileName(path, QDateTime::currentDateTime());
        if (!QFile::rename(path, aside)) {
            result.error = problem;
            error = problem;
            return result;
        }
        // SQLite finds its log and shared memory files by the database's name. Left behind, they
        // would be taken as belonging to the new file; renamed alike, they stay with the old one.
        for (const char *suffix : {"-wal", "-shm"}) {
            const QString companion = path + QLatin1String(suffix);
            if (QFileInfo::exists(companion))
                QFile::rename(companion, aside + QLatin1String(suffix));
        }
        // The reason is kept even when the new file opens well, so the caller can say why the old
        // one was moved.
        result.movedTo = aside;
        result.error = problem;
    }

    if (!prepare()) {
        result.error = error;
        close();
        return result;
    }
    result.state = result.movedTo.isEmpty() ? OpenState::Opened : OpenState::MovedAside;
    return result;
}

// Sets the journal mode and compares the schema version in the file with the one known here. An
// equal version needs nothing, an older one is migrated, and a newer one is refused, since its
// tables may mean something else.
bool WatchStore::prepare()
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // WAL lets a reader in while another program writes; it stays set in the file. With WAL,
    // NORMAL syncs at checkpoints only: a commit may be lost to a power cut, never the file.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL"))
        || !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
        || !query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(query.lastError().text());
    // SQLite reports 0 for a new file, so that runs all the steps.
    const int version = query.value(0).toInt();
    // Ends the reading statement, so that it is not open when migrate() starts its transaction.
    query.finish();
    if (version > schemaVersion) {
        return fail(QCoreApplication::translate(
                        "WatchStore", "The watch list was saved by a newer version of the "
                                      "program (format %1); this one reads up to format %2.")
                        .arg(version)
                        .arg(schemaVersion));
    }
    return version == schemaVersion || migrate(version);
}

// Runs the missing steps and the new version number in one transaction. SQLite rolls back table
// changes and user_version too, so after a failure the file still has its former schema and
// version.
bool WatchStore::migrate(int from)
{
    if (!begin())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // Another program may have brought the file up to date meanwhile.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        rollback();
        return fail(query.lastError().text());
    }
    const int current = query.value(0).toInt();
    query.finish();
    // Between the reading in prepare() and the lock taken here, another program changed the
    // version. That is a success if it reached schemaVersion, and an error otherwise.
    if (current != from) {
        rollback();
        return current == schemaVersion || fail(QStringLiteral("unexpected schema version"));
    }
    for (int version = from; version < schemaVersion; ++version) {
        for (const char *statement : migrations[version]) {
            // Steps with fewer than four statements are filled up with null pointers, which are
            // skipped.
            if (statement && !query.exec(QString::fromLatin1(statement))) {
                const QString problem = query.lastError().text();
                rollback();
                return fail(problem);
            }
        }
    }
    if (!query.exec(QStringLiteral("PRAGMA user_version=%1").arg(schemaVersion))) {
        const QString problem = query.lastError().text();
        rollback();
        return fail(problem);
    }
    return commit();
}

// Starts a write. After true, the caller must end the transaction with commit() or rollback();
// after false, there is none to end.
bool WatchStore::begin()
{
    if (!opened)
        return fail(QStringLiteral("the watch list is not open"));
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    // The write lock at once: a deferred transaction that upgrades later could fail with
    // "busy" without waiting, when another program writes meanwhile.
    return query.exec(QStringLiteral("BEGIN IMMEDIATE")) || fail(query.lastError().text());
}

// A COMMIT that fails, for instance as busy, can leave the transaction open, and the next BEGIN
// would then fail; hence the rollback.
bool WatchStore::commit()
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    if (query.exec(QStringLiteral("COMMIT")))
        return true;
    const QString problem = query.lastError().text();
    rollback();
    return fail(problem);
}

// Runs a prepared statement of an open transaction. On false the error is stored and the
// transaction is already rolled back, so the caller just returns.
bool WatchStore::execInTransaction(QSqlQuery &query)
{
    if (query.exec())
        return true;
    fail(query.lastError().text());
    query.finish(); // a statement still open would keep the rollback from ending the writing
    rollback();
    return false;
}

void WatchStore::rollback()
{
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.exec(QStringLiteral("ROLLBACK"));
}

namespace {

// searchFrom() reads these columns by position, from 0 for the id to 12 for the count of new
// records, so a change here needs the same change there. The statement using them must name the
// table s.
const QString searchColumns = QStringLiteral(
    "s.id, s.name, s.query_name, s.query_country, s.query_address, s.query_phone,"
    " s.query_description, s.created, s.last_checked, s.last_total, s.last_error, s.last_failed,"
    " (SELECT COUNT(*) FROM seen WHERE seen.search_id = s.id AND seen.is_new = 1)");

WatchedSearch searchFrom(const QSqlQuery &query)
{
    WatchedSearch search;
    search.id = query.value(0).toLongLong();
    search.name = query.value(1).toString();
    search.query = {query.value(2).toString(), query.value(3).toString(),
                    query.value(4).toString(), query.value(5).toString(),
                    query.value(6).toString()};
    search.created = timeFrom(query.value(7));
    search.lastChecked = timeFrom(query.value(8));
    // NULL means that no check has stored a total yet; -1 keeps that apart from a check that found
    // 0 hits.
    search.lastTotal = query.value(9).isNull() ? -1 : query.value(9).toInt();
    search.lastError = query.value(10).toString();
    search.lastFailed = timeFrom(query.value(11));
    search.newHits = query.value(12).toInt();
    return search;
}

} // namespace

// Gives an empty list both when nothing is watched and when the reading fails; in the second case
// the error is stored. Searches with the same name, ignoring ASCII case, are ordered by id, so
// their order does not change between calls.
QList<WatchedSearch> WatchStore::searches()
{
    QList<WatchedSearch> result;
    if (!opened)
        return result;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT ") + searchColumns
                    + QStringLiteral(" FROM searches s ORDER BY s.name COLLATE NOCASE, s.id"))) {
        fail(query.lastError().text());
        return result;
    }
    while (query.next())
        result << searchFrom(query);
    return result;
}

std::optional<WatchedSearch> WatchStore::search(qint64 id)
{
    if (!opened)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral("SELECT ") + searchColumns
                  + QStringLiteral(" FROM searches s WHERE s.id = ?"));
    query.addBindValue(id);
    // A failed query and an unknown id both give nullopt, and neither stores an error.
    if (!query.exec() || !query.next())
        return std::nullopt;
    return searchFrom(query);
}

// Returns the new id, or 0 when nothing was saved. last_checked is left NULL, which makes the next
// recordCheck() of this search its first.
qint64 WatchStore::addSearch(const QString &name, const SearchQuery &search)
{
    if (!begin())
        return 0;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral(
        "INSERT INTO searches(name, query_name, query_country, query_address, query_phone,"
        " query_description, created) VALUES(?, ?, ?, ?, ?, ?, ?)"));
    // A null QString would be bound as NULL, which the NOT NULL columns refuse, so it is replaced
    // by an empty text. The order is that of the columns in the statement.
    for (const QString &value : {name, search.name, search.country, search.address, search.phone,
                                 search.description})
        query.addBindValue(value.isNull() ? QString(QLatin1String("")) : value);
    query.addBindValue(QDateTime::currentMSecsSinceEpoch());
    if (!execInTransaction(query))
        return 0;
    const qint64 id = query.lastInsertId().toLongLong();
    query.finish();
    return commit() ? id : 0;
}

// An id that no longer exists changes no row and still counts as success.
bool WatchStore::renameSearch(qint64 id, const QString &name)
{
    if (!begin())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral("UPDATE searches SET name = ? WHERE id = ?"));
    query.addBindValue(name);
    query.addBindValue(id);
    if (!execInTransaction(query))
        return false;
    return commit();
}

// The table seen has no foreign key, so its rows are deleted here, in the same transaction. SQLite
// may give the id of a removed search to a later one, which would then inherit leftover records as
// already seen.
bool WatchStore::removeSearch(qint64 id)
{
    if (!begin())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    for (const QString &statement : {QStringLiteral("DELETE FROM seen WHERE search_id = ?"),
                                     QStringLiteral("DELETE FROM searches WHERE id = ?")}) {
        query.prepare(statement);
        query.addBindValue(id);
        if (!execInTransaction(query))
            return false;
    }
    return commit();
}

// Stores the records of a successful check and finds those not stored before. If the first check
// finds 5 and 7, both are saved as not new and fresh is empty; if the next finds 5, 7 and 9, only
// 9 is inserted, flagged new and returned in fresh. Rows stay when a record drops out of the hits,
// so its return is not news.
WatchStore::CheckResult WatchStore::recordCheck(qint64 id, const QList<int> &ids, int total,
                                                const QDateTime &when)
{
    CheckResult result;
    if (!begin())
        return result;
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT last_checked FROM searches WHERE id = ?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next()) {
        fail(query.lastError().text());
        rollback();
        return result;
    }
    // Read inside the transaction: another program's check of the same search counts.
    result.firstCheck = query.value(0).isNull();
    query.finish();

    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT OR IGNORE INTO seen(search_id, record_id, first_seen,"
                                  " is_new) VALUES(?, ?, ?, ?)"));
    const qint64 now = when.toMSecsSinceEpoch();
    for (const int record : ids) {
        insert.bindValue(0, id);
        insert.bindValue(1, record);
        insert.bindValue(2, now);
        insert.bindValue(3, result.firstCheck ? 0 : 1);
        // An empty result is returned in place of the partly filled one, as the rows behind its
        // fresh list were rolled back.
        if (!execInTransaction(insert))
            return {};
        // A record already stored is ignored by the INSERT and affects 0 rows, which also covers
        // an id that occurs twice in the list.
        if (insert.numRowsAffected() > 0 && !result.firstCheck)
            result.fresh << record;
    }
    insert.finish();

    // A success clears the last failure. total may exceed the number of ids, as a check can stop
    // at its limit.
    query.prepare(QStringLiteral("UPDATE searches SET last_checked = ?, last_total = ?,"
                                 " last_error = NULL, last_failed = NULL WHERE id = ?"));
    query.addBindValue(now);
    query.addBindValue(total);
    query.addBindValue(id);
    if (!execInTransaction(query))
        return {};
    query.finish();
    // ok is set from the commit, so the caller announces only hits that are in the file.
    result.ok = commit();
    if (!result.ok)
        return {};
    return result;
}

// Leaves last_checked alone: if the very first check fails, the next successful one is still
// treated as the first and reports nothing as new.
bool WatchStore::recordFailure(qint64 id, const QString &reason, const QDateTime &when)
{
    if (!begin())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(QStringLiteral("UPDATE searches SET last_error = ?, last_failed = ? WHERE id = ?"));
    // An empty last_error reads as "no failure" in the list, so a failure without a text is stored
    // as "?".
    query.addBindValue(reason.isEmpty() ? QStringLiteral("?") : reason);
    query.addBindValue(timeValue(when));
    query.addBindValue(id);
    if (!execInTransaction(query))
        return false;
    return commit();
}

// Gives an empty set when the store is closed or the reading fails, just as when there is nothing
// new.
QSet<int> WatchStore::newIds(qint64 id)
{
    QSet<int> result;
    if (!opened)
        return result;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT record_id FROM seen WHERE search_id = ? AND is_new = 1"));
    query.addBindValue(id);
    if (!query.exec()) {
        fail(query.lastError().text());
        return result;
    }
    while (query.next())
        result.insert(query.value(0).toInt());
    return result;
}

// Clears the flag and keeps the row; without the row, the next check would report the record as
// new again. The ids are updated in one transaction, so either all of them become seen or none. An
// empty list is a success even when the store is closed.
bool WatchStore::markSeen(qint64 id, const QList<int> &ids)
{
    if (ids.isEmpty())
        return true;
    if (!begin())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName, false));
    query.prepare(
        QStringLiteral("UPDATE seen SET is_new = 0 WHERE search_id = ? AND record_id = ?"));
    for (const int record : ids) {
        query.bindValue(0, id);
        query.bindValue(1, record);
        if (!execInTransaction(query))
            return false;
    }
    query.finish();
    return commit();
}
