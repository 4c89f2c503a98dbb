/*
 * Tests WatchStore against real SQLite files and checks the files themselves through separate
 * connections. The tests share one temporary folder but use different file names in it, so they do
 * not depend on each other's data. The executable has two roles: run normally it is the test
 * suite, and started with --writer it is a helper process that writes to a given store and reports
 * by its exit code. twoProcessesWriteAtOnce starts two such helpers from its own binary while it
 * writes to the same file itself.
 */
#include "modalanswerer.h"
#include "watchstore.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Saved under many names, often within one store, so the tests also rely on two searches being
// allowed the same query.
const SearchQuery kovalenko {QStringLiteral("Коваленко"), QStringLiteral("Украина"), {}, {}, {}};

// What one of two programs does at once: its own searches, and checks of a search both watch.
int runWriter(const QString &path, const QString &tag, int count)
{
    // Every step that fails has its own exit code, which the parent compares with 0: 2 for
    // opening, 3 for the missing shared search, 4 for adding, 5 for recording a check.
    WatchStore store;
    if (store.open(path).state != WatchStore::OpenState::Opened)
        return 2;
    const QList<WatchedSearch> all = store.searches();
    // The parent has to add this search before it starts a writer. It is found by name because the
    // command line carries no id.
    const auto shared = std::find_if(all.begin(), all.end(), [](const WatchedSearch &s) {
        return s.name == QLatin1String("shared");
    });
    if (shared == all.end())
        return 3;
    // Keeps the two writers' record ids apart. With a count of 150, "a" reports 0 to 149 and "b"
    // 100000 to 100149, so the parent can expect exactly 300 different records.
    const int base = tag == QLatin1String("a") ? 0 : 100000;
    for (int i = 0; i < count; ++i) {
        if (store.addSearch(tag + QString::number(i), kovalenko) == 0)
            return 4;
        // Each check reports a single id and leaves out those before it. They must stay in the
        // store all the same, because the parent counts them together at the end.
        if (!store.recordCheck(shared->id, {base + i}, i, QDateTime::currentDateTimeUtc()).ok)
            return 5;
    }
    return 0;
}

// A file of the first schema, as the first release of the watch list wrote it.
void writeVersion1(const QString &path)
{
    {
        // The connection and its query live in an inner block so that both are destroyed before
        // removeDatabase(). Qt complains of a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const char *statement : {
                 "CREATE TABLE searches(id INTEGER PRIMARY KEY, name TEXT NOT NULL, query_name "
                 "TEXT NOT NULL, query_country TEXT NOT NULL, query_address TEXT NOT NULL, "
                 "query_phone TEXT NOT NULL, query_description TEXT NOT NULL, created INTEGER "
                 "NOT NULL, last_checked INTEGER)",
                 "CREATE TABLE seen(search_id INTEGER NOT NULL, record_id INTEGER NOT NULL, "
                 "first_seen INTEGER NOT NULL, PRIMARY KEY(search_id, record_id)) WITHOUT ROWID",
                 "INSERT INTO searches VALUES(7, 'Kovalenko in Kyiv', 'Коваленко', '', 'Kyiv', '', "
                 "'', 1700000000000, 1700000500000)",
                 "INSERT INTO seen VALUES(7, 11, 1700000500000)",
                 "INSERT INTO seen VALUES(7, 12, 1700000500000)", "PRAGMA user_version=1"})
            QVERIFY2(query.exec(QString::fromUtf8(statement)), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));
}

QString pragma(const QString &path, const char *name)
{
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA ") + QLatin1String(name)) && query.next())
                value = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));
    return value;
}

// A QSet has no fixed order, so its ids are sorted before they are compared with a list.
QList<int> sorted(QSet<int> ids)
{
    QList<int> list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

class WatchStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void checksTellNewRecords();
    void failedCheckChangesNothing();
    void migratesFromVersion1();
    void brokenFileMovedAside_data();
    void brokenFileMovedAside();
    void newerFileLeftAlone();
    void twoProcessesWriteAtOnce();

private:
    // Shared by all the tests and deleted with the test object, so a new test needs a file name
    // that no other one uses.
    QTemporaryDir dir;
    QString file(const char *name) const { return dir.filePath(QLatin1String(name)); }
};

void WatchStoreTest::checksTellNewRecords()
{
    WatchStore store;
    QCOMPARE(store.open(file("checks.sqlite")).state, WatchStore::OpenState::Opened);
    // WAL mode is stored in the database file, which is why a second connection can see it.
    QCOMPARE(pragma(file("checks.sqlite"), "journal_mode"), QStringLiteral("wal"));
    QCOMPARE(pragma(file("checks.sqlite"), "user_version").toInt(), WatchStore::schemaVersion);
    const qint64 id = store.addSearch(QStringLiteral("Коваленко"), kovalenko);
    QVERIFY(id > 0);
    const qint64 other = store.addSearch(QStringLiteral("other"), kovalenko);

    // The first check finds everything, so it calls nothing new.
    const QDateTime first = QDateTime::currentDateTimeUtc();
    // Times are passed in rather than taken by the store, so the test can later compare them
    // exactly.
    WatchStore::CheckResult result = store.recordCheck(id, {1, 2, 3}, 3, first);
    QVERIFY(result.ok);
    QVERIFY(result.firstCheck);
    QVERIFY(result.fresh.isEmpty());
    QVERIFY(store.newIds(id).isEmpty());

    result = store.recordCheck(id, {1, 2, 3, 4, 5}, 5, first.addSecs(60));
    QVERIFY(result.ok);
    QVERIFY(!result.firstCheck);
    QCOMPARE(result.fresh, QList<int>({4, 5}));
    QCOMPARE(sorted(store.newIds(id)), QList<int>({4, 5}));
    QCOMPARE(store.search(id)->newHits, 2);
    QCOMPARE(store.search(id)->lastTotal, 5);
    // Equal to the millisecond, so the store must not round the time it was given.
    QCOMPARE(store.search(id)->lastChecked, first.addSecs(60));
    // Another search's records are its own.
    QVERIFY(store.recordCheck(other, {4, 5, 6}, 3, first).firstCheck);
    // Records 4 and 5 are new for the first search, but this is the other search's first check, so
    // they are its starting point and not news.
    QVERIFY(store.newIds(other).isEmpty());

    // Marks one of the two new records; 5 must stay new through the checks that follow.
    QVERIFY(store.markSeen(id, {4}));
    QCOMPARE(sorted(store.newIds(id)), QList<int>({5}));
    // A record that went and came back was seen before; a seen one stays seen.
    QVERIFY(store.recordCheck(id, {1, 2}, 2, first.addSecs(120)).fresh.isEmpty());
    // Records 3, 4 and 5 were missing from the check before. Their return makes nothing fresh, 4
    // stays seen, and 5 is still new because it was never marked.
    result = store.recordCheck(id, {1, 2, 3, 4, 5}, 5, first.addSecs(180));
    QVERIFY(result.fresh.isEmpty());
    QCOMPARE(sorted(store.newIds(id)), QList<int>({5}));

    // Kept in the file: another connection reads the same.
    WatchStore again;
    QCOMPARE(again.open(file("checks.sqlite")).state, WatchStore::OpenState::Opened);
    QCOMPARE(again.search(id)->name, QStringLiteral("Коваленко"));
    QCOMPARE(again.search(id)->query, kovalenko);
    QCOMPARE(again.search(id)->newHits, 1);
    QVERIFY(again.renameSearch(id, QStringLiteral("renamed")));
    // The first store sees the other connection's change without being reopened, so search() must
    // not answer from a copy loaded earlier.
    QCOMPARE(store.search(id)->name, QStringLiteral("renamed"));
    QVERIFY(again.removeSearch(id));
    // Removal takes the search's records with it: newIds() is empty although 5 was still new a
    // moment ago. The search named "other" is the one left.
    QVERIFY(!store.search(id));
    QVERIFY(store.newIds(id).isEmpty());
    QCOMPARE(store.searches().size(), 1);
}

void WatchStoreTest::failedCheckChangesNothing()
{
    WatchStore store;
    QCOMPARE(store.open(file("failure.sqlite")).state, WatchStore::OpenState::Opened);
    const qint64 id = store.addSearch(QStringLiteral("k"), kovalenko);
    const QDateTime checked = QDateTime::currentDateTimeUtc();
    // The first check makes 1 and 2 the starting point and the second makes 3 new, so there is a
    // result that the failure could spoil.
    store.recordCheck(id, {1, 2}, 2, checked);
    store.recordCheck(id, {1, 2, 3}, 3, checked.addSecs(10));

    QVERIFY(store.recordFailure(id, QStringLiteral("Connection refused"), checked.addSecs(20)));
    std::optional<WatchedSearch> search = store.search(id);
    // Still the time of the last check that worked, 10 seconds on. The failure at 20 seconds goes
    // to lastFailed instead.
    QCOMPARE(search->lastChecked, checked.addSecs(10));
    QCOMPARE(search->lastTotal, 3);
    QCOMPARE(search->newHits, 1);
    QCOMPARE(search->lastError, QStringLiteral("Connection refused"));
    QCOMPARE(search->lastFailed, checked.addSecs(20));
    QCOMPARE(sorted(store.newIds(id)), QList<int>({3}));

    // The next check that works clears the reason.
    store.recordCheck(id, {1, 2, 3}, 3, checked.addSecs(30));
    search = store.search(id);
    QVERIFY(search->lastError.isEmpty());
    // An invalid date stands for no failure since the last good check.
    QVERIFY(!search->lastFailed.isValid());
}

void WatchStoreTest::migratesFromVersion1()
{
    const QString path = file("version1.sqlite");
    writeVersion1(path);
    WatchStore store;
    // Opening is what migrates the file; there is no separate step to call.
    QCOMPARE(store.open(path).state, WatchStore::OpenState::Opened);
    QCOMPARE(pragma(path, "user_version").toInt(), WatchStore::schemaVersion);

    const std::optional<WatchedSearch> search = store.search(7);
    QVERIFY(search);
    QCOMPARE(search->name, QStringLiteral("Kovalenko in Kyiv"));
    QCOMPARE(search->query.name, QStringLiteral("Коваленко"));
    QCOMPARE(search->query.address, QStringLiteral("Kyiv"));
    QCOMPARE(search->created.toMSecsSinceEpoch(), Q_INT64_C(1700000000000));
    QCOMPARE(search->lastChecked.toMSecsSinceEpoch(), Q_INT64_C(1700000500000));
    QCOMPARE(search->lastTotal, -1); // not known in the first format
    QCOMPARE(search->newHits, 0); // what the old file had seen is seen

    // Not a first check: the old file's records count, and only the others are new.
    const WatchStore::CheckResult result
        = store.recordCheck(7, {11, 12, 13}, 3, QDateTime::currentDateTimeUtc());
    // The time in the old last_checked column is what makes this a later check. Records 11 and 12
    // come from the old seen table, which leaves 13 as the fresh one.
    QVERIFY(!result.firstCheck);
    QCOMPARE(result.fresh, QList<int>({13}));
    // Opening the file again shows that the migrated form is accepted the second time and that
    // record 13 was kept as new.
    store.close();
    QCOMPARE(store.open(path).state, WatchStore::OpenState::Opened);
    QCOMPARE(store.search(7)->newHits, 1);
}

// The value also becomes part of the file name, so the rows do not touch each other's files. A
// value other than "garbage" or "page" takes the truncating branch.
void WatchStoreTest::brokenFileMovedAside_data()
{
    QTest::addColumn<QByteArray>("damage"); // how the file is damaged
    QTest::newRow("not a database") << QByteArray("garbage");
    QTest::newRow("damaged page") << QByteArray("page");
    QTest::newRow("truncated") << QByteArray("truncate");
}

void WatchStoreTest::brokenFileMovedAside()
{
    QFETCH(QByteArray, damage);
    const QString path = file("broken-") + QString::fromLatin1(damage) + QLatin1String(".sqlite");
    if (damage == "garbage") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // A fixed pattern, so a failure can be repeated. It begins with the bytes 00 EF, which is
        // not the header of an SQLite file.
        QByteArray bytes(8192, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) ^ (i >> 3));
        out.write(bytes);
    } else {
        {
            // The store goes out of scope, and with it its hold on the file, before the file is
            // damaged from outside.
            WatchStore store;
            QCOMPARE(store.open(path).state, WatchStore::OpenState::Opened);
            // 30 searches with 200 records each make 6000 rows, enough to fill several pages. The
            // ids do not overlap: search 2 gets 2000 to 2199.
            for (int i = 0; i < 30; ++i) {
                const qint64 id = store.addSearch(QStringLiteral("search %1").arg(i), kovalenko);
                QList<int> ids;
                for (int r = 0; r < 200; ++r)
                    ids << i * 1000 + r;
                store.recordCheck(id, ids, 200, QDateTime::currentDateTimeUtc());
            }
        }
        // Moves what is in the write-ahead log into the main file and empties the log. Otherwise
        // good copies of pages in the log could hide the damage done below. The first column is
        // SQLite's busy flag, 0 when nothing blocked the checkpoint.
        QCOMPARE(pragma(path, "wal_checkpoint(TRUNCATE)").toInt(), 0);
        QFile file(path);
        // Makes sure the bytes overwritten below, 12388 to 14387, lie inside the file. The header
        // at the start stays whole, so the damage is not visible from the first bytes.
        QVERIFY(file.size() > 5 * 4096);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == "page") {
            file.seek(3 * 4096 + 100);
            file.write(QByteArray(2000, '\x5a'));
        } else {
            file.resize(file.size() / 2);
        }
    }
    // Read after the damage and before the store touches the file, to compare with the copy moved
    // aside.
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();

    WatchStore store;
    const WatchStore::OpenResult result = store.open(path);
    QCOMPARE(result.state, WatchStore::OpenState::MovedAside);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.movedTo,
             path + QLatin1String(".broken-")
                 + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd")));
    QFile aside(result.movedTo);
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), bytes); // kept as it was, never emptied
    // A new list in its place, in use at once.
    QVERIFY(store.isOpen());
    QVERIFY(store.searches().isEmpty());
    QVERIFY(store.addSearch(QStringLiteral("k"), kovalenko) > 0);
    // A second damaged file the same day does not overwrite the first one kept.
    QCOMPARE(brokenFileName(path, QDateTime::currentDateTime()), result.movedTo + QLatin1String("-2"));
}

void WatchStoreTest::newerFileLeftAlone()
{
    const QString path = file("newer.sqlite");
    {
        WatchStore store;
        QCOMPARE(store.open(path).state, WatchStore::OpenState::Opened);
        store.addSearch(QStringLiteral("k"), kovalenko);
    }
    QCOMPARE(pragma(path, "user_version=99"), QString());
    WatchStore store;
    const WatchStore::OpenResult result = store.open(path);
    // A newer file is refused, not treated as broken: the store stays closed and nothing is moved
    // aside.
    QCOMPARE(result.state, WatchStore::OpenState::Failed);
    QVERIFY(result.error.contains(QLatin1String("99")));
    QVERIFY(!store.isOpen());
    // On a closed store addSearch() returns 0, its sign of failure, since real ids are above 0.
    QVERIFY(store.addSearch(QStringLiteral("x"), kovalenko) == 0);
    QCOMPARE(pragma(path, "user_version").toInt(), 99);
    QVERIFY(!QFile::exists(brokenFileName(path, QDateTime::currentDateTime()) + QLatin1String("x"))
            && QDir(dir.path()).entryList({QStringLiteral("newer.sqlite.broken*")}).isEmpty());
}

void WatchStoreTest::twoProcessesWriteAtOnce()
{
    const QString path = file("shared.sqlite");
    qint64 shared = 0;
    {
        WatchStore store;
        QCOMPARE(store.open(path).state, WatchStore::OpenState::Opened);
        shared = store.addSearch(QStringLiteral("shared"), kovalenko);
        // An empty check uses up the first check. Without it the first id a writer reports would
        // be the starting point and not new, and the final count would fall short of 300.
        QVERIFY(store.recordCheck(shared, {}, 0, QDateTime::currentDateTimeUtc()).ok);
    }
    constexpr int count = 150;
    QProcess a, b;
    for (QProcess *writer : {&a, &b}) {
        writer->setProcessChannelMode(QProcess::ForwardedChannels);
        // The test runs its own binary again. With the program name this makes the five arguments
        // that main() looks for.
        writer->start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--writer"), path,
                       writer == &a ? QStringLiteral("a") : QStringLiteral("b"),
                       QString::number(count)});
    }
    // Meanwhile this process reads and writes too.
    WatchStore store;
    QCOMPARE(store.open(path).state, WatchStore::OpenState::Opened);
    int own = 0;
    // Runs until both writers have ended. No event loop is running here, so the short waits are
    // also what lets QProcess notice that a writer has finished.
    while (a.state() != QProcess::NotRunning || b.state() != QProcess::NotRunning) {
        QVERIFY(store.addSearch(QStringLiteral("own%1").arg(own++), kovalenko) > 0);
        store.searches();
        a.waitForFinished(2);
        b.waitForFinished(2);
    }
    // Checked before the exit codes, which mean nothing after a crash.
    QCOMPARE(a.exitStatus(), QProcess::NormalExit);
    QCOMPARE(b.exitStatus(), QProcess::NormalExit);
    QCOMPARE(a.exitCode(), 0);
    QCOMPARE(b.exitCode(), 0);

    const QList<WatchedSearch> searches = store.searches();
    // The shared search, 150 from each writer, and as many as this process managed to add
    // meanwhile.
    QCOMPARE(searches.size(), 1 + 2 * count + own);
    for (int i = 0; i < count; ++i) {
        for (const char *tag : {"a", "b"}) {
            const QString name = QLatin1String(tag) + QString::number(i);
            QVERIFY2(std::any_of(searches.begin(), searches.end(),
                                 [&name](const WatchedSearch &s) { return s.name == name; }),
                     qPrintable(name));
        }
    }
    // Every record either program found is there, each new once.
    QCOMPARE(store.newIds(shared).size(), 2 * count);
}

int main(int argc, char *argv[])
{
    // Decided before QTest sees the arguments, because it would reject --writer as an unknown
    // option.
    if (argc == 5 && qstrcmp(argv[1], "--writer") == 0) {
        // Qt's SQL drivers are plugins and need an application object, so the helper creates one
        // before it opens the store.
        QCoreApplication app(argc, argv);
        return runWriter(QString::fromLocal8Bit(argv[2]), QString::fromLatin1(argv[3]),
                         atoi(argv[4]));
    }
    QCoreApplication app(argc, argv);
    WatchStoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_watchstore.moc"
