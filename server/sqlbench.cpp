// The baseline of bench/server.sh: a search of the local service run directly on its SQLite
// database, with the plan and SQL the service would use, and no service around it.
//
//   tallowmere-sqlbench DATABASE QUERY OFFSET RUNS
//
// QUERY is the search's query string as the client sends it ("n=&c=&a=%D0%BA&p=&d="). Each run
// prepares and runs the page's statement (the hits from OFFSET on, skipped, as for a page asked
// without one before it) and, for a full first page whose total needs counting, the count; the
// first run on a fresh connection, the others on the same one. Prints milliseconds, one run a
// line, then "hits N total T".

#include "queryplan.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

thread_local const std::vector<char> *wanted = nullptr;

void wantedName(sqlite3_context *context, int, sqlite3_value **values)
{
    const sqlite3_int64 id = sqlite3_value_int64(values[0]);
    sqlite3_result_int(context,
                       wanted && id >= 0 && std::size_t(id) < wanted->size()
                           && (*wanted)[std::size_t(id)]);
}

void bind(sqlite3_stmt *statement, const QStringList &texts)
{
    for (int i = 0; i < texts.size(); ++i) {
        const QByteArray value = texts.at(i).toUtf8();
        sqlite3_bind_text(statement, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
    }
}

[[noreturn]] void fail(sqlite3 *db)
{
    std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
    std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATABASE QUERY OFFSET RUNS\n", argv[0]);
        return 2;
    }
    QMap<QString, QString> items;
    for (const QByteArray &item : QByteArray(argv[2]).split('&')) {
        const int eq = item.indexOf('=');
        QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        value.replace('+', ' ');
        items.insert(QString::fromLatin1(eq < 0 ? item : item.left(eq)),
                     QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    const int offset = std::atoi(argv[3]);
    const int runs = std::max(1, std::atoi(argv[4]));
    const SearchQuery query = parseSearch(items);
    if (query.matchesNothing) {
        std::printf("hits 0 total 0\n");
        return 0;
    }

    sqlite3 *db = nullptr;
    const auto open = [&] {
        sqlite3_close(db);
        if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            fail(db);
        sqlite3_create_function(db, "wanted_name", 1, SQLITE_UTF8, nullptr, wantedName, nullptr,
                                nullptr);
    };
    open();
    sqlite3_stmt *statement = nullptr;
    qint64 records = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM criminals", -1, &statement, nullptr)
            != SQLITE_OK
        || sqlite3_step(statement) != SQLITE_ROW)
        fail(db);
    records = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);

    // The names that match, as the service finds them in memory (not timed).
    std::vector<int> nameIds;
    std::vector<char> nameWanted;
    qint64 nameRecords = 0;
    if (!query.name.isEmpty()) {
        if (sqlite3_prepare_v2(db,
                               "SELECT id, records FROM names WHERE instr(name_lc, ?1) > 0"
                               " OR instr(translit_lc, ?1) > 0 ORDER BY id",
                               -1, &statement, nullptr)
            != SQLITE_OK)
            fail(db);
        bind(statement, {query.name});
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const int id = sqlite3_column_int(statement, 0);
            nameIds.push_back(id);
            if (nameWanted.size() <= std::size_t(id))
                nameWanted.resize(std::size_t(id) + 1);
            nameWanted[std::size_t(id)] = 1;
            nameRecords += sqlite3_column_int64(statement, 1);
        }
        sqlite3_finalize(statement);
        if (nameIds.empty()) {
            std::printf("hits 0 total 0\n");
            return 0;
        }
    }
    wanted = &nameWanted;
    const QueryPlan plan = planSearch(query, nameRecords, records);
    const QuerySql sql = assembleSql(plan, query, nameIds);

    int hits = 0;
    qint64 total = -1;
    for (int run = 0; run < runs; ++run) {
        if (run == 0)
            open(); // a fresh connection: nothing of the database in its cache
        const auto start = std::chrono::steady_clock::now();
        if (sqlite3_prepare_v2(db, sql.page.constData(), int(sql.page.size()), &statement, nullptr)
            != SQLITE_OK)
            fail(db);
        bind(statement, sql.parameters);
        sqlite3_bind_int64(statement, sql.parameters.size() + 1, 0);
        sqlite3_bind_int(statement, sql.parameters.size() + 2, 20);
        sqlite3_bind_int(statement, sql.parameters.size() + 3, offset);
        hits = 0;
        std::size_t bytes = 0; // every column read, as a page needs them
        int result;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            ++hits;
            for (int column = 1; column < 10; ++column)
                bytes += std::size_t(sqlite3_column_bytes(statement, column));
        }
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE)
            fail(db);
        total = hits;
        if (offset == 0 && hits == 20 && !sql.count.isEmpty()) {
            if (sqlite3_prepare_v2(db, sql.count.constData(), int(sql.count.size()), &statement,
                                   nullptr)
                    != SQLITE_OK
                || (bind(statement, sql.countParameters), sqlite3_step(statement)) != SQLITE_ROW)
                fail(db);
            total = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        } else if (offset == 0 && hits == 20) {
            total = plan.total == QueryPlan::Total::Names ? nameRecords : records;
        }
        const double ms
            = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
        std::printf("%.3f\n", ms);
        (void)bytes;
    }
    std::printf("hits %d total %lld\n", hits, static_cast<long long>(total));
    sqlite3_close(db);
    return 0;
}
