#include "service.h"

#include "jsontext.h"
#include "portraits.h"
#include "querycache.h"
#include "queryplan.h"
#include "tlsserver.h"

#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

static void initPageResources()
{
    Q_INIT_RESOURCE(pages);
}

namespace {

constexpr int maxValueLength = 1024;

// Which file a connection reads: a replaced or rewritten database is a new one.
struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified {};
    // SQLite's file change counter: every write transaction in place moves it, also one that
    // keeps the size within the clock tick of the modification time.
    quint32 changes = 0;
    bool operator==(const Identity &o) const
    {
        return device == o.device && inode == o.inode && size == o.size
            && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
            && changes == o.changes;
    }
    bool operator!=(const Identity &o) const { return !(*this == o); }
};

// Which file path names now. `kept` is a descriptor of the file as seen before (or -1): while
// path still names that file, its change counter is read through it, and otherwise a fresh
// descriptor takes its place. (Kept, not opened and closed each time: closing any descriptor
// of the file would drop the locks that this process's connections hold on it.)
bool identify(const QByteArray &path, Identity *identity, int *kept)
{
    struct stat status;
    if (::stat(path.constData(), &status) != 0) {
        if (*kept >= 0)
            ::close(*kept);
        *kept = -1;
        return false;
    }
    if (*kept < 0 || identity->device != status.st_dev || identity->inode != status.st_ino) {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::fstat(fd, &status) != 0) {
            ::close(fd);
            return false;
        }
        if (*kept >= 0)
            ::close(*kept);
        *kept = fd;
        if (fd < 0)
            return false;
    }
    unsigned char counter[4] = {};
    if (::pread(*kept, counter, sizeof counter, 24) != ssize_t(sizeof counter))
        memset(counter, 0, sizeof counter);
    identity->device = status.st_dev;
    identity->inode = status.st_ino;
    identity->size = status.st_size;
    identity->modified = status.st_mtim;
    identity->changes = quint32(counter[0]) << 24 | quint32(counter[1]) << 16
        | quint32(counter[2]) << 8 | counter[3];
    return true;
}

// The name filter's matches for the statement running on this thread.
thread_local const std::vector<char> *wantedNames = nullptr;

void wantedName(sqlite3_context *context, int, sqlite3_value **values)
{
    const sqlite3_int64 id = sqlite3_value_int64(values[0]);
    sqlite3_result_int(context,
                       wantedNames && id >= 0 && std::size_t(id) < wantedNames->size()
                           && (*wantedNames)[std::size_t(id)]);
}

// The filtered columns of every record, by id, so that checking a candidate row costs no
// lookup in the filters table.
struct Columns
{
    std::vector<int> nameId;
    std::vector<unsigned char> country; // index into countries; 255: none of them
    QByteArray addresses; // lower case, one after the other
    std::vector<quint32> addressStart; // by id, and one more for the end
    QByteArray digits; // each record's phone digits, the numbers separated by commas
    std::vector<quint32> digitStart;
    QHash<QString, int> countries;
};

// What one search checks in memory, for the statements running on this thread.
struct Checks
{
    const Columns *columns = nullptr;
    const std::vector<char> *names = nullptr; // by name id; null: no name item
    int country = -1; // -1: no country item
    QByteArray address, digits;
};
thread_local const Checks *activeChecks = nullptr;

bool holds(const QByteArray &text, const std::vector<quint32> &starts, std::size_t id,
           const QByteArray &part)
{
    const quint32 from = starts[id], to = starts[id + 1];
    return memmem(text.constData() + from, to - from, part.constData(), std::size_t(part.size()))
        != nullptr;
}

// Whether the record of an id held in the columns passes every check. An id without a record
// (a gap in the ids) never does, even for a search without checks.
bool passes(const Checks &checks, std::size_t at)
{
    const Columns &columns = *checks.columns;
    const int name = columns.nameId[at];
    return columns.country[at] != 255
        && (!checks.names
            || (name >= 0 && std::size_t(name) < checks.names->size()
                && (*checks.names)[std::size_t(name)]))
        && (checks.country < 0 || columns.country[at] == checks.country)
        && (checks.address.isEmpty()
            || holds(columns.addresses, columns.addressStart, at, checks.address))
        && (checks.digits.isEmpty()
            || holds(columns.digits, columns.digitStart, at, checks.digits));
}

void checked(sqlite3_context *context, int, sqlite3_value **values)
{
    const Checks *checks = activeChecks;
    const sqlite3_int64 id = sqlite3_value_int64(values[0]);
    if (!checks || id < 0 || std::size_t(id) >= checks->columns->country.size())
        return sqlite3_result_int(context, 0);
    sqlite3_result_int(context, passes(*checks, std::size_t(id)));
}

// The hits among the ids greater than low, up to high, of a search that the columns in memory
// decide alone: how many there are (all of them with `all`, else until the page is full), and
// the page's ids, `skip` hits on. The longer of the address and phone parts is looked for in
// its column's text, where the records' texts follow one another.
qint64 scanColumns(const Checks &checks, qint64 low, qint64 high, qint64 skip, bool all,
                   std::vector<qint64> *page)
{
    const Columns &columns = *checks.columns;
    const qint64 size = qint64(columns.country.size());
    low = std::max<qint64>(low, 0);
    high = std::min(high, size - 1);
    qint64 found = 0;
    // The record of id is a hit: whether to go on.
    const auto hit = [&](std::size_t id) {
        if (found++ >= skip && int(page->size()) < pageSize)
            page->push_back(qint64(id));
        return all || int(page->size()) < pageSize;
    };
    const bool byAddress = checks.address.size() >= checks.digits.size();
    const QByteArray &part = byAddress ? checks.address : checks.digits;
    if (part.isEmpty()) {
        for (qint64 id = low + 1; id <= high; ++id)
            if (passes(checks, std::size_t(id)) && !hit(std::size_t(id)))
                break;
        return found;
    }
    const QByteArray &text = byAddress ? columns.addresses : columns.digits;
    const std::vector<quint32> &starts = byAddress ? columns.addressStart : columns.digitStart;
    const std::size_t length = std::size_t(part.size());
    std::size_t id = std::size_t(low + 1);
    std::size_t from = starts[id];
    const std::size_t to = starts[std::size_t(high) + 1];
    while (from < to) {
        const auto *at = static_cast<const char *>(
            memmem(text.constData() + from, to - from, part.constData(), length));
        if (!at)
            break;
        // The record where it starts, checked whole: a part that runs on into the next
        // record is none of its own, and no later one in it can end within it.
        const std::size_t where = std::size_t(at - text.constData());
        while (starts[id + 1] <= where)
            ++id;
        if (passes(checks, id) && !hit(id))
            break;
        from = starts[++id];
    }
    return found;
}

// One read-only connection per worker thread, reopened when the file changes, with the
// statements prepared on it.
struct Handle
{
    ~Handle() { close(); }
    void close()
    {
        for (const auto &statement : statements)
            sqlite3_finalize(statement.second);
        statements.clear();
        sqlite3_close(db);
        db = nullptr;
    }
    // A statement for sql, reset and without bindings; null (with the connection's error)
    // when it does not prepare. Valid until more than `kept` others are asked for.
    sqlite3_stmt *prepare(const QByteArray &sql)
    {
        for (auto it = statements.begin(); it != statements.end(); ++it) {
            if (it->first != sql)
                continue;
            statements.splice(statements.begin(), statements, it);
            sqlite3_reset(it->second);
            sqlite3_clear_bindings(it->second);
            return it->second;
        }
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &statement, nullptr)
            != SQLITE_OK) {
            sqlite3_finalize(statement);
            return nullptr;
        }
        statements.emplace_front(sql, statement);
        if (statements.size() > kept) {
            sqlite3_finalize(statements.back().second);
            statements.pop_back();
        }
        return statement;
    }

    static constexpr std::size_t kept = 32;
    sqlite3 *db = nullptr;
    Identity identity;
    std::list<std::pair<QByteArray, sqlite3_stmt *>> statements; // most recently used first
};

// What the service keeps about one database file: its names, their records, and the
// searches asked last.
struct Catalogue
{
    // The names in one text, each as "name\ttransliteration\n", searched in one pass.
    std::shared_ptr<const NameMatch> matchNames(const QString &part) const
    {
        auto found = std::make_shared<NameMatch>();
        if (part.contains(QLatin1Char('\t')) || part.contains(QLatin1Char('\n')))
            return found; // no name holds these
        for (int at = text.indexOf(part); at >= 0;) {
            const auto next = std::upper_bound(starts.begin(), starts.end(), at);
            const int id = ids[std::size_t(next - starts.begin() - 1)];
            found->ids.push_back(id);
            if (found->wanted.empty())
                found->wanted.assign(records.size(), 0);
            found->wanted[std::size_t(id)] = 1;
            found->total += records[std::size_t(id)];
            at = next == starts.end() ? -1 : text.indexOf(part, *next);
        }
        return found;
    }

    Identity identity;
    qint64 count = 0;
    bool dense = false; // ids run 1..count
    qint64 maxId = 0;
    QString text;
    std::vector<int> starts; // where each name begins in text
    std::vector<int> ids; // its id
    std::vector<int> records; // by name id
    std::unique_ptr<Columns> columns; // null: checked in SQL
    QueryCache queries;
};

QString columnText(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// One record of a search page, its columns as the page's statement yields them: the id, eight
// texts and the photos, which the database holds as JSON already.
void appendRecord(std::string &out, sqlite3_stmt *row)
{
    out += '[';
    out += std::to_string(sqlite3_column_int64(row, 0));
    for (int column = 1; column < 9; ++column) {
        out += ',';
        appendJsonText(out, reinterpret_cast<const char *>(sqlite3_column_text(row, column)),
                       std::size_t(sqlite3_column_bytes(row, column)));
    }
    out += ',';
    // Written by the generator as compact JSON; anything else there becomes no photos.
    const QByteArray photos = QByteArray::fromRawData(
        reinterpret_cast<const char *>(sqlite3_column_text(row, 9)), sqlite3_column_bytes(row, 9));
    if (photos.startsWith('[') && photos.endsWith(']') && isUtf8(photos)
        && std::none_of(photos.begin(), photos.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        out.append(photos.constData(), std::size_t(photos.size()));
    else
        out += "[]";
    out += ']';
}

void bindTexts(sqlite3_stmt *statement, const QStringList &texts)
{
    for (int i = 0; i < texts.size(); ++i) {
        const QByteArray value = texts.at(i).toUtf8();
        sqlite3_bind_text(statement, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
    }
}

// One read transaction for the statements of a request: the file's locks are taken and its
// journal looked for once, not for every statement.
class ReadTransaction
{
public:
    // Within one already (a worker running a slice of its own search): that one holds.
    explicit ReadTransaction(Handle *handle) :
        handle(handle), owned(sqlite3_get_autocommit(handle->db) != 0)
    {
        if (owned)
            run("BEGIN");
    }
    ~ReadTransaction()
    {
        if (owned)
            run("COMMIT");
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

private:
    void run(const QByteArray &sql)
    {
        if (sqlite3_stmt *statement = handle->prepare(sql)) {
            sqlite3_step(statement);
            sqlite3_reset(statement);
        }
    }
    Handle *handle;
    const bool owned;
};

// Threads that search slices of the table beside a worker, each on a connection of its own;
// the worker that asks takes part, so a batch always ends.
class Scanners
{
public:
    explicit Scanners(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] { work(); });
    }
    ~Scanners()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }
    int size() const { return int(threads.size()); }

    void run(std::vector<std::function<void()>> &tasks)
    {
        auto batch = std::make_shared<Batch>();
        batch->tasks = &tasks;
        batch->size = tasks.size();
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t i = 1; i < tasks.size() && i <= threads.size(); ++i)
                queue.push_back(batch);
        }
        wake.notify_all();
        batch->take();
        std::unique_lock<std::mutex> lock(batch->mutex);
        batch->finished.wait(lock, [&] { return batch->done == batch->size; });
    }

private:
    struct Batch
    {
        // Read only while tasks remain: the asker's list ends with its run().
        std::vector<std::function<void()>> *tasks = nullptr;
        std::size_t size = 0;
        std::atomic<std::size_t> next {0};
        std::size_t done = 0;
        std::mutex mutex;
        std::condition_variable finished;

        void take()
        {
            for (std::size_t i; (i = next++) < size;) {
                (*tasks)[i]();
                std::lock_guard<std::mutex> lock(mutex);
                if (++done == size)
                    finished.notify_all();
            }
        }
    };

    void work()
    {
        for (;;) {
            std::shared_ptr<Batch> batch;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                batch = queue.front();
                queue.pop_front();
            }
            batch->take();
        }
    }

    std::vector<std::thread> threads;
    std::deque<std::shared_ptr<Batch>> queue;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
};

void fail(httplib::Response &res, int status, const QString &message)
{
    res.status = status;
    res.set_content((message + QLatin1Char('\n')).toStdString(), "text/plain; charset=utf-8");
}

struct Page
{
    const char *path;
    const char *title;
    const char *text;
};

const Page pages[] = {
    {"/", "Tallowmere Research Center",
     "<p>A fictional service that publishes a generated, searchable database of persons, for "
     "trying out the Tallowmere client. Every name, address and picture here is made up.</p>"},
    {"/about/", "About the Research Center",
     "<p>The Research Center collects and publishes information about persons suspected of "
     "serious crimes. This local copy holds generated data only.</p>"},
    {"/legal-basis/", "The legal basis of our work",
     "<p>Publication follows the laws on freedom of information of the countries concerned.</p>"},
    {"/crimes/", "The crimes we research",
     "<p>Fraud, money laundering, tax evasion, smuggling and other serious economic crimes.</p>"},
    {"/contacts/", "Contacts",
     "<p id=\"support\">You can support the work by sending verified information.</p>"},
    {"/complaints/", "Complaints and requests for removal",
     "<p>Write to the complaints address with the page of the record concerned.</p>"},
};

// Every page of the site: the program's style sheet, a line of links, the title, the text.
QString layout(const char *lang, const QString &title, const QString &body)
{
    QString nav;
    for (const Page &page : pages)
        nav += QStringLiteral("<a href=\"%1\">%2</a> ")
                   .arg(QLatin1String(page.path),
                        QString::fromUtf8(page.path == pages[0].path ? "Home" : page.title)
                            .toHtmlEscaped());
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<title>%2</title><link rel=\"stylesheet\" href=\"/style.css\">"
               "<style>body { max-width: 50em; margin: 1em auto; padding: 0 1em; }"
               " nav { border-bottom: 1px solid #888; padding-bottom: 0.5em; }"
               " nav a { margin-right: 1em; } table { border-collapse: collapse; }"
               " .photos a { display: inline-block; margin: 0 0.5em 0.5em 0; }</style></head>"
               "<body><nav lang=\"en\">%3</nav><main><h1>%2</h1>\n%4</main></body></html>\n")
        .arg(QLatin1String(lang), title.toHtmlEscaped(), nav.trimmed(), body);
}

void notFound(httplib::Response &res, const QString &what)
{
    res.status = 404;
    res.set_content(
        layout("en", QStringLiteral("Not found"),
               QStringLiteral("<p>%1</p><p><a href=\"/\">Back to the start page</a></p>")
                   .arg(what.toHtmlEscaped()))
            .toStdString(),
        "text/html; charset=utf-8");
}

// A path name ends with its record's id ("ivanov-ivan-ivanovich-42"): the lookup goes by id
// and the name must match as well.
qint64 idOfSlug(const QString &slug)
{
    bool ok = false;
    const qint64 id = slug.mid(slug.lastIndexOf(QLatin1Char('-')) + 1).toLongLong(&ok);
    return ok ? id : -1;
}

} // namespace

struct Service::Private
{
    QByteArray databasePath;
    QString mediaCacheDir;
    qint64 mediaCacheLimit = 0;
    mutable std::atomic<qint64> mediaCacheBytes {0};
    QByteArray styleSheet;
    std::unique_ptr<Scanners> scanners;
    std::unique_ptr<TlsServer> server;
    std::mutex catalogueMutex;
    std::shared_ptr<Catalogue> current;

    Handle *database(Identity *identity, QString *problem) const;
    std::shared_ptr<Catalogue> catalogue(sqlite3 *db, const Identity &identity, QString *problem);
    void search(const httplib::Request &req, httplib::Response &res);
    bool sliced(const QuerySql &sql, const NameMatch *names, const Checks *checks, bool decided,
                qint64 maxId, const QueryCache::Start &start, std::vector<qint64> *ids,
                qint64 *hits);
    void media(const std::string &path, httplib::Response &res) const;
    void record(const std::string &slug, httplib::Response &res) const;
};

Handle *Service::Private::database(Identity *identity, QString *problem) const
{
    thread_local Handle handle;
    // The file as this thread saw it last, and a descriptor of it.
    thread_local struct Seen
    {
        ~Seen()
        {
            if (file >= 0)
                ::close(file);
        }
        Identity identity;
        int file = -1;
    } seen;
    if (!identify(databasePath, &seen.identity, &seen.file)) {
        handle.close();
        *problem = QStringLiteral("The database file is missing.");
        return nullptr;
    }
    *identity = seen.identity;
    if (handle.db && handle.identity == *identity)
        return &handle;
    handle.close();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(databasePath.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK) {
        *problem = QStringLiteral("The database cannot be opened: %1")
                       .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return nullptr;
    }
    // Records added in place take a write lock for their commit: wait for it to end.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_create_function(db, "wanted_name", 1, SQLITE_UTF8, nullptr, wantedName, nullptr,
                            nullptr);
    sqlite3_create_function(db, "checked", 1, SQLITE_UTF8, nullptr, checked, nullptr, nullptr);
    handle.db = db;
    handle.identity = *identity;
    return &handle;
}

// The filters table in memory; null where it would not fit the form (or not read whole).
std::unique_ptr<Columns> loadColumns(sqlite3 *db, qint64 maxId)
{
    if (maxId < 0 || maxId > 20000000)
        return nullptr;
    auto columns = std::make_unique<Columns>();
    const std::size_t size = std::size_t(maxId) + 1;
    columns->nameId.assign(size, -1);
    columns->country.assign(size, 255);
    columns->addressStart.assign(size + 1, 0);
    columns->digitStart.assign(size + 1, 0);
    columns->addresses.reserve(int(std::min<qint64>(qint64(size) * 64, 1 << 30)));
    columns->digits.reserve(int(std::min<qint64>(qint64(size) * 32, 1 << 30)));
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT id, name_id, country, address_lc, phone_digits FROM filters"
                           " ORDER BY id",
                           -1, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    std::size_t next = 0; // the ids below have their starts
    int result;
    bool fits = true;
    while (fits && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const sqlite3_int64 id = sqlite3_column_int64(statement, 0);
        if (id < 0 || id > maxId)
            continue;
        for (; next <= std::size_t(id); ++next) {
            columns->addressStart[next] = quint32(columns->addresses.size());
            columns->digitStart[next] = quint32(columns->digits.size());
        }
        columns->nameId[std::size_t(id)] = sqlite3_column_int(statement, 1);
        const QString country = columnText(statement, 2);
        auto index = columns->countries.find(country);
        if (index == columns->countries.end())
            index = columns->countries.insert(country, columns->countries.size());
        columns->country[std::size_t(id)] = static_cast<unsigned char>(*index);
        columns->addresses.append(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3)),
                                  sqlite3_column_bytes(statement, 3));
        columns->digits.append(reinterpret_cast<const char *>(sqlite3_column_text(statement, 4)),
                               sqlite3_column_bytes(statement, 4));
        fits = columns->countries.size() < 255 && columns->addresses.size() < (1 << 30)
            && columns->digits.size() < (1 << 30);
    }
    sqlite3_finalize(statement);
    if (!fits || result != SQLITE_DONE)
        return nullptr;
    for (; next <= size; ++next) {
        columns->addressStart[next] = quint32(columns->addresses.size());
        columns->digitStart[next] = quint32(columns->digits.size());
    }
    return columns;
}

std::shared_ptr<Catalogue> Service::Private::catalogue(sqlite3 *db, const Identity &identity,
                                                       QString *problem)
{
    std::lock_guard<std::mutex> lock(catalogueMutex);
    if (current && current->identity == identity)
        return current;
    auto fresh = std::make_shared<Catalogue>();
    fresh->identity = identity;
    sqlite3_stmt *statement = nullptr;
    bool ok
        = sqlite3_prepare_v2(db, "SELECT count(*), max(id) FROM criminals", -1, &statement, nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW;
    if (ok) {
        fresh->count = sqlite3_column_int64(statement, 0);
        fresh->maxId = sqlite3_column_int64(statement, 1);
        fresh->dense = fresh->maxId == fresh->count;
    }
    sqlite3_finalize(statement);
    statement = nullptr;
    ok = ok
        && sqlite3_prepare_v2(db, "SELECT id, name_lc, translit_lc, records FROM names", -1,
                              &statement, nullptr)
            == SQLITE_OK;
    int result = SQLITE_DONE;
    while (ok && (result = sqlite3_step(statement)) == SQLITE_ROW) {
        const sqlite3_int64 id = sqlite3_column_int64(statement, 0);
        if (id < 0 || id > 10000000)
            continue;
        if (std::size_t(id) >= fresh->records.size())
            fresh->records.resize(std::size_t(id) + 1);
        fresh->records[std::size_t(id)] = sqlite3_column_int(statement, 3);
        fresh->starts.push_back(fresh->text.size());
        fresh->ids.push_back(int(id));
        fresh->text += columnText(statement, 1) + QLatin1Char('\t') + columnText(statement, 2)
            + QLatin1Char('\n');
    }
    sqlite3_finalize(statement);
    if (!ok || result != SQLITE_DONE) {
        *problem = QStringLiteral("The database cannot be read: %1")
                       .arg(QString::fromUtf8(sqlite3_errmsg(db)));
        return nullptr;
    }
    fresh->columns = loadColumns(db, fresh->maxId);
    current = fresh;
    return current;
}

Service::Service(const QString &databasePath, const QString &mediaCacheDir, const QString &certPath,
                 const QString &keyPath, const Limits &limits) :
    d(new Private)
{
    initPageResources();
    QFile css(QStringLiteral(":/pages/style.css"));
    if (css.open(QIODevice::ReadOnly))
        d->styleSheet = css.readAll();
    d->databasePath = databasePath.toUtf8();
    d->scanners = std::make_unique<Scanners>(
        std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 7));
    d->mediaCacheDir = mediaCacheDir;
    QDir().mkpath(mediaCacheDir);
    d->mediaCacheLimit = limits.mediaCacheBytes;
    qint64 kept = 0;
    for (const QFileInfo &file : QDir(mediaCacheDir).entryInfoList(QDir::Files))
        kept += file.size();
    d->mediaCacheBytes = kept;
    TlsServer::Limits connections;
    connections.maxConnections = std::max(1, limits.maxConnections);
    d->server = std::make_unique<TlsServer>(certPath.toLocal8Bit().constData(),
                                            keyPath.toLocal8Bit().constData(), connections);
    d->server->set_tcp_nodelay(true);
    d->server->Get(R"(/c/S/([^/]*))", [this](const httplib::Request &req, httplib::Response &res) {
        d->search(req, res);
    });
    d->server->Get(R"(/media/(.+))", [this](const httplib::Request &req, httplib::Response &res) {
        d->media(req.matches[1], res);
    });
    d->server->Get(R"(/criminal/([^/]+)/)",
                   [this](const httplib::Request &req, httplib::Response &res) {
                       d->record(req.matches[1], res);
                   });
    d->server->Get("/style.css", [this](const httplib::Request &, httplib::Response &res) {
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(d->styleSheet.toStdString(), "text/css; charset=utf-8");
    });
    for (const Page &page : pages) {
        d->server->Get(page.path, [page](const httplib::Request &, httplib::Response &res) {
            res.set_content(
                layout("en", QString::fromUtf8(page.title), QString::fromUtf8(page.text))
                    .toStdString(),
                "text/html; charset=utf-8");
        });
    }
    // Whatever else is asked for: a page that says so.
    d->server->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request &, httplib::Response &res) {
            if (res.status != 404 || !res.body.empty())
                return httplib::Server::HandlerResponse::Unhandled;
            notFound(res, QStringLiteral("There is no page at this address."));
            return httplib::Server::HandlerResponse::Handled;
        }));
}

Service::~Service() = default;

bool Service::load(QString *problem)
{
    Identity identity;
    Handle *handle = d->database(&identity, problem);
    return handle && d->catalogue(handle->db, identity, problem);
}

bool Service::isValid() const
{
    return d->server->is_valid();
}

int Service::workerCount() const
{
    return d->server->workerCount();
}

int Service::bind(const QString &address, int port)
{
    int bound = -1;
    if (port == 0)
        bound = d->server->bind_to_any_port(address.toStdString());
    else
        bound = d->server->bind_to_port(address.toStdString(), port) ? port : -1;
    if (bound > 0)
        d->server->widenBacklog();
    return bound;
}

void Service::listen()
{
    d->server->listen_after_bind();
    d->server->shutdown();
}

void Service::stop()
{
    d->server->stop();
}

void Service::Private::search(const httplib::Request &req, httplib::Response &res)
{
    const std::string &offsetText = req.matches[1];
    if (offsetText.empty() || offsetText.size() > 9
        || offsetText.find_first_not_of("0123456789") != std::string::npos)
        return fail(res, 400,
                    QStringLiteral("The offset must be a whole number from 0 to 999999999."));
    const int offset = std::stoi(offsetText);

    // The query as sent: percent-decoded, "+" as a blank, and it must be UTF-8.
    QMap<QString, QString> items;
    const std::string::size_type mark = req.target.find('?');
    if (mark != std::string::npos) {
        const QByteArray query = QByteArray::fromStdString(req.target.substr(mark + 1));
        for (const QByteArray &item : query.split('&')) {
            const int eq = item.indexOf('=');
            QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
            value.replace('+', ' ');
            const QByteArray bytes = QByteArray::fromPercentEncoding(value);
            if (!isUtf8(bytes))
                return fail(res, 400, QStringLiteral("The query is not valid UTF-8."));
            // Checked in the bytes: Qt 5's conversion would end the text at the NUL.
            if (bytes.contains('\0'))
                return fail(res, 400, QStringLiteral("Query values must not hold NUL characters."));
            const QString text = QString::fromUtf8(bytes.constData(), bytes.size());
            if (text.size() > maxValueLength)
                return fail(res, 400,
                            QStringLiteral("Query values are limited to %1 characters.")
                                .arg(maxValueLength));
            items.insert(QString::fromLatin1(eq < 0 ? item : item.left(eq)), text);
        }
    }
    const SearchQuery query = parseSearch(items);
    const auto answer = [&](qint64 total, const std::string &records) {
        const std::string head = '[' + std::to_string(offset == 0 ? total : -1) + ",[";
        res.body.reserve(head.size() + records.size() + 2);
        res.body = head;
        res.body += records;
        res.body += "]]";
        res.set_header("Content-Type", "application/json; charset=utf-8");
    };
    if (query.matchesNothing)
        return answer(0, {});

    Identity identity;
    QString problem;
    Handle *handle = database(&identity, &problem);
    const std::shared_ptr<Catalogue> catalogue
        = handle ? this->catalogue(handle->db, identity, &problem) : nullptr;
    if (!catalogue)
        return fail(res, 503, problem);

    // The names that match, from the distinct names in memory, kept per query.
    const QString key = query.key();
    std::shared_ptr<const NameMatch> names;
    if (!query.name.isEmpty()) {
        names = catalogue->queries.names(key);
        if (!names) {
            names = catalogue->matchNames(query.name);
            catalogue->queries.setNames(key, names);
        }
        if (names->ids.empty())
            return answer(0, {});
    }
    static const std::vector<int> none;
    const QueryPlan plan = planSearch(query, names ? names->total : 0, catalogue->count);
    Checks checks;
    const bool inMemory = catalogue->columns != nullptr;
    if (inMemory) {
        checks.columns = catalogue->columns.get();
        if (names)
            checks.names = &names->wanted;
        if (!query.country.isEmpty())
            checks.country = catalogue->columns->countries.value(query.country, 256);
        checks.address = query.address.toUtf8();
        checks.digits = query.digits.toUtf8();
    }
    // The plan's SQL, made when a statement is to run: a page served before needs none.
    std::optional<QuerySql> assembled;
    const auto sql = [&]() -> const QuerySql & {
        if (!assembled)
            assembled = assembleSql(plan, query, names ? names->ids : none, inMemory);
        return *assembled;
    };

    // Where the page starts: from the end of a page served before, or the nearest one ahead.
    const bool counted = query.filters() || !catalogue->dense;
    QueryCache::Start start;
    if (counted) {
        start = catalogue->queries.start(key, offset);
    } else {
        start.after = offset;
        start.total = catalogue->count;
    }
    // One read transaction for the statements that follow; a page served before takes one
    // statement alone, which is a transaction of its own.
    std::optional<ReadTransaction> transaction;
    if (!start.known || (offset == 0 && start.total < 0))
        transaction.emplace(handle);

    // The handle's connection, not one taken now: a slice may reopen it for a changed file.
    const auto databaseError = [&] {
        wantedNames = nullptr;
        activeChecks = nullptr;
        fail(res, 503,
             QStringLiteral("The database cannot be read: %1")
                 .arg(QString::fromUtf8(sqlite3_errmsg(handle->db))));
    };
    wantedNames = names ? &names->wanted : nullptr;
    activeChecks = inMemory ? &checks : nullptr;

    // The page's ids: known from before; or, where many rows are to be read (counting every
    // hit of a first page, skipping hits without a page end to start from), found in slices
    // side by side; or read from the plan's index in one go.
    qint64 total = start.total;
    std::vector<qint64> ids;
    std::string records;
    records.reserve(32768);
    int result = SQLITE_DONE;
    if (start.known) {
        ids = start.ids;
    } else if (start.skip > 0
               || (offset == 0 && total < 0 && plan.total == QueryPlan::Total::Counted)) {
        qint64 hits = 0;
        // A search without words is decided by the columns in memory alone.
        if (!sliced(sql(), names.get(), inMemory ? &checks : nullptr,
                    inMemory && query.words.isEmpty(), catalogue->maxId, start, &ids, &hits))
            return databaseError();
        if (start.after == 0)
            total = hits;
    } else {
        sqlite3_stmt *rows = handle->prepare(sql().page);
        if (!rows)
            return databaseError();
        const int parameters = sql().parameters.size();
        bindTexts(rows, sql().parameters);
        sqlite3_bind_int64(rows, parameters + 1, start.after);
        sqlite3_bind_int(rows, parameters + 2, pageSize);
        sqlite3_bind_int(rows, parameters + 3, start.skip);
        while ((result = sqlite3_step(rows)) == SQLITE_ROW) {
            ids.push_back(sqlite3_column_int64(rows, 0));
            if (ids.size() > 1)
                records += ',';
            appendRecord(records, rows);
        }
        sqlite3_reset(rows);
        if (result != SQLITE_DONE)
            return databaseError();
    }
    if (records.empty() && !ids.empty()) {
        // The page's records in one statement (its ids are in order, and a page's worth):
        // the parameters left unbound are null, which no id equals.
        static const QByteArray byIds = [] {
            QByteArray sql = "SELECT id, slug, name, translit, country, address, phone, description,"
                             " supplementary, photos FROM criminals WHERE id IN (?1";
            for (int i = 2; i <= pageSize; ++i)
                sql += ",?" + QByteArray::number(i);
            return sql + ") ORDER BY id";
        }();
        sqlite3_stmt *rows = handle->prepare(byIds);
        if (!rows)
            return databaseError();
        for (std::size_t i = 0; i < ids.size() && i < std::size_t(pageSize); ++i)
            sqlite3_bind_int64(rows, int(i) + 1, ids[i]);
        while ((result = sqlite3_step(rows)) == SQLITE_ROW) {
            if (!records.empty())
                records += ',';
            appendRecord(records, rows);
        }
        sqlite3_reset(rows);
        if (result != SQLITE_DONE)
            return databaseError();
    }
    const int served = int(ids.size());

    // The total, for the first page only (the client reads it there alone).
    if (offset == 0 && total < 0) {
        if (served < pageSize)
            total = served;
        else if (plan.total == QueryPlan::Total::Records)
            total = catalogue->count;
        else if (plan.total == QueryPlan::Total::Names)
            total = names->total;
        else {
            sqlite3_stmt *count = handle->prepare(sql().count);
            if (!count)
                return databaseError();
            bindTexts(count, sql().countParameters);
            result = sqlite3_step(count);
            total = sqlite3_column_int64(count, 0);
            sqlite3_reset(count);
            if (result != SQLITE_ROW)
                return databaseError();
        }
    }
    wantedNames = nullptr;
    activeChecks = nullptr;
    if (counted)
        catalogue->queries.served(key, offset, ids, offset == 0 || start.after == 0 ? total : -1);
    answer(total, records);
}

// The page's ids and the hits after the start, counted in slices side by side. With `decided`,
// the checks in memory are the whole search, and no statement runs.
bool Service::Private::sliced(const QuerySql &sql, const NameMatch *names, const Checks *checks,
                              bool decided, qint64 maxId, const QueryCache::Start &start,
                              std::vector<qint64> *ids, qint64 *hits)
{
    // Equal ranges of ids after the start; the generated ids are spread evenly over them.
    const int count = scanners->size() + 1;
    if (start.after >= maxId) {
        *hits = 0;
        return true;
    }
    std::vector<qint64> bounds(std::size_t(count) + 1);
    const qint64 width = (maxId - start.after + count - 1) / count;
    for (int i = 0; i <= count; ++i)
        bounds[std::size_t(i)] = std::min(maxId, start.after + i * width);
    std::vector<qint64> counts(std::size_t(count), -1);
    std::vector<std::vector<qint64>> firsts(static_cast<std::size_t>(count));
    const auto run = [&](Handle *handle, const QByteArray &statement, qint64 low, qint64 high,
                         int limit, int skip, auto row) {
        sqlite3_stmt *query = handle->prepare(statement);
        if (!query)
            return false;
        bindTexts(query, sql.parameters);
        const int next = sql.parameters.size();
        sqlite3_bind_int64(query, next + 1, low);
        sqlite3_bind_int64(query, next + 2, high);
        if (limit > 0) {
            sqlite3_bind_int(query, next + 3, limit);
            sqlite3_bind_int(query, next + 4, skip);
        }
        int result;
        while ((result = sqlite3_step(query)) == SQLITE_ROW)
            row(query);
        sqlite3_reset(query);
        return result == SQLITE_DONE;
    };
    std::vector<std::function<void()>> tasks;
    for (int i = 0; i < count; ++i) {
        tasks.emplace_back([&, i] {
            if (decided) {
                counts[std::size_t(i)]
                    = scanColumns(*checks, bounds[std::size_t(i)], bounds[std::size_t(i) + 1], 0,
                                  true, &firsts[std::size_t(i)]);
                return;
            }
            Identity identity;
            QString problem;
            Handle *handle = database(&identity, &problem);
            if (!handle)
                return;
            const std::vector<char> *before = wantedNames;
            const Checks *beforeChecks = activeChecks;
            wantedNames = names ? &names->wanted : nullptr;
            activeChecks = checks;
            const ReadTransaction transaction(handle);
            const qint64 low = bounds[std::size_t(i)], high = bounds[std::size_t(i) + 1];
            qint64 found = -1;
            if (run(handle, sql.rangeCount, low, high, 0, 0,
                    [&](sqlite3_stmt *query) { found = sqlite3_column_int64(query, 0); })
                && (start.skip > 0
                    || run(handle, sql.rangeIds, low, high, pageSize, 0, [&](sqlite3_stmt *query) {
                           firsts[std::size_t(i)].push_back(sqlite3_column_int64(query, 0));
                       })))
                counts[std::size_t(i)] = found;
            wantedNames = before;
            activeChecks = beforeChecks;
        });
    }
    scanners->run(tasks);
    *hits = 0;
    for (const qint64 found : counts) {
        if (found < 0)
            return false;
        *hits += found;
    }
    if (start.skip == 0) {
        for (const auto &slice : firsts)
            for (const qint64 id : slice)
                if (int(ids->size()) < pageSize)
                    ids->push_back(id);
        return true;
    }
    // The slice where the skipped hits end, and as many after it as the page needs.
    Identity identity;
    QString problem;
    Handle *handle = decided ? nullptr : database(&identity, &problem);
    if (!decided && !handle)
        return false;
    qint64 skip = start.skip;
    for (int i = 0; i < count && int(ids->size()) < pageSize; ++i) {
        if (skip >= counts[std::size_t(i)]) {
            skip -= counts[std::size_t(i)];
            continue;
        }
        if (decided)
            scanColumns(*checks, bounds[std::size_t(i)], bounds[std::size_t(i) + 1], skip, false,
                        ids);
        else if (!run(handle, sql.rangeIds, bounds[std::size_t(i)], bounds[std::size_t(i) + 1],
                 pageSize - int(ids->size()), int(skip),
                 [&](sqlite3_stmt *query) { ids->push_back(sqlite3_column_int64(query, 0)); }))
            return false;
        skip = 0;
    }
    return true;
}

void Service::Private::media(const std::string &rawPath, httplib::Response &res) const
{
    const QString path = QString::fromStdString(rawPath);
    // Photos that moved answer with a redirect, relative to this one; some are gone, and a
    // few are not pictures at all.
    if (path.startsWith(QLatin1String("moved/"))) {
        res.status = 302;
        res.set_header("Location", ("/media/" + path.mid(6)).toStdString());
        res.set_content("Moved", "text/plain");
        return;
    }
    if (path.startsWith(QLatin1String("broken/")))
        return fail(res, 404, QStringLiteral("This photo is no longer available."));
    if (path.startsWith(QLatin1String("garbage/"))) {
        res.set_content("this is not a picture", "image/jpeg");
        return;
    }

    QString original = path;
    bool thumbnail = false;
    const int marker = path.lastIndexOf(QLatin1String("-150x150"));
    if (marker >= 0 && path.indexOf(QLatin1Char('.'), marker) == marker + 8) {
        original = path.left(marker) + path.mid(marker + 8);
        thumbnail = true;
    }
    Identity identity;
    QString problem;
    Handle *handle = database(&identity, &problem);
    if (!handle)
        return fail(res, 503, problem);
    sqlite3 *db = handle->db;
    // A photo's file name is its record's path name, a dash and its number: its record lists
    // it with its type.
    QString slug = original.mid(original.lastIndexOf(QLatin1Char('/')) + 1);
    if (slug.contains(QLatin1Char('.')))
        slug.truncate(slug.lastIndexOf(QLatin1Char('.')));
    slug.truncate(std::max(0, int(slug.lastIndexOf(QLatin1Char('-')))));
    sqlite3_stmt *lookup = nullptr;
    QString type;
    int result = SQLITE_ERROR;
    if (sqlite3_prepare_v2(db, "SELECT photos FROM criminals WHERE id = ?1 AND slug = ?2", -1,
                           &lookup, nullptr)
        == SQLITE_OK) {
        const QByteArray key = slug.toUtf8();
        sqlite3_bind_int64(lookup, 1, idOfSlug(slug));
        sqlite3_bind_text(lookup, 2, key.constData(), key.size(), SQLITE_TRANSIENT);
        result = sqlite3_step(lookup);
        if (result == SQLITE_ROW) {
            const QString moved = QLatin1String("moved/") + original;
            for (const QJsonValue &photo :
                 QJsonDocument::fromJson(columnText(lookup, 0).toUtf8()).array()) {
                const QString listed = photo.toArray().at(0).toString();
                if (listed == original || listed == moved)
                    type = photo.toArray().at(1).toString();
            }
        }
    }
    sqlite3_finalize(lookup);
    if (result != SQLITE_ROW && result != SQLITE_DONE)
        return fail(res, 503,
                    QStringLiteral("The database cannot be read: %1")
                        .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    if (!type.startsWith(QLatin1String("image/")))
        return fail(res, 404, QStringLiteral("No such photo."));

    const bool png = type == QLatin1String("image/png");
    const QString cached
        = mediaCacheDir + QLatin1Char('/')
        + QString::fromLatin1(
              QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex())
        + (png ? QLatin1String(".png") : QLatin1String(".jpg"));
    QByteArray bytes;
    QFile file(cached);
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
    } else {
        const QByteArray digest
            = QCryptographicHash::hash(original.toUtf8(), QCryptographicHash::Sha1);
        std::uint64_t seed = 0;
        memcpy(&seed, digest.constData(), sizeof seed);
        const QSize sizes[] = {{360, 450}, {480, 600}, {600, 450}, {420, 560}};
        const QImage full = drawPortrait(seed, sizes[seed % 4]);
        bytes = encodeImage(thumbnail ? thumbnailOf(full) : full, png ? "png" : "jpeg");
        // Reserved before writing, so that workers drawing at once stay within the bound.
        if (mediaCacheBytes.fetch_add(bytes.size()) + bytes.size() <= mediaCacheLimit) {
            QSaveFile save(cached);
            if (!save.open(QIODevice::WriteOnly) || save.write(bytes) != bytes.size()
                || !save.commit())
                mediaCacheBytes -= bytes.size();
        } else {
            mediaCacheBytes -= bytes.size();
        }
    }
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(bytes.toStdString(), png ? "image/png" : "image/jpeg");
}

void Service::Private::record(const std::string &slug, httplib::Response &res) const
{
    Identity identity;
    QString problem;
    Handle *handle = database(&identity, &problem);
    if (!handle)
        return fail(res, 503, problem);
    sqlite3 *db = handle->db;
    sqlite3_stmt *lookup = nullptr;
    int result = SQLITE_ERROR;
    if (sqlite3_prepare_v2(db,
                           "SELECT name, translit, country, address, phone, description, "
                           "supplementary, photos FROM criminals WHERE id = ?1 AND slug = ?2",
                           -1, &lookup, nullptr)
        == SQLITE_OK) {
        sqlite3_bind_int64(lookup, 1, idOfSlug(QString::fromStdString(slug)));
        sqlite3_bind_text(lookup, 2, slug.data(), int(slug.size()), SQLITE_TRANSIENT);
        result = sqlite3_step(lookup);
    }
    if (result == SQLITE_DONE) {
        sqlite3_finalize(lookup);
        return notFound(res, QStringLiteral("There is no record with this address."));
    }
    if (result != SQLITE_ROW) {
        sqlite3_finalize(lookup);
        return fail(res, 503,
                    QStringLiteral("The database cannot be read: %1")
                        .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    }
    const QString title = columnText(lookup, 0);
    QString body
        = QStringLiteral("<p lang=\"ru-Latn\">%1</p><table>"
                         "<tr><th>Страна</th><td>%2</td></tr>"
                         "<tr><th>Адрес</th><td>%3</td></tr>"
                         "<tr><th>Телефон</th><td>%4</td></tr></table>\n")
              .arg(columnText(lookup, 1).toHtmlEscaped(), columnText(lookup, 2).toHtmlEscaped(),
                   columnText(lookup, 3).toHtmlEscaped(), columnText(lookup, 4).toHtmlEscaped());
    body += columnText(lookup, 5) + columnText(lookup, 6); // the service's own markup
    QString photos;
    int shown = 0;
    for (const QJsonValue &value :
         QJsonDocument::fromJson(columnText(lookup, 7).toUtf8()).array()) {
        const QString path = value.toArray().at(0).toString();
        if (!value.toArray().at(1).toString().startsWith(QLatin1String("image/")))
            continue;
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const QString thumbnail
            = dot < 0 ? path : path.left(dot) + QLatin1String("-150x150") + path.mid(dot);
        const QString url = QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
        photos
            += QStringLiteral("<a href=\"/media/%1\"><img src=\"/media/%2\" width=\"150\" "
                              "height=\"150\" alt=\"Фото %3\"></a>")
                   .arg(
                       url.toHtmlEscaped(),
                       QString::fromLatin1(QUrl::toPercentEncoding(thumbnail, "/")).toHtmlEscaped())
                   .arg(++shown);
    }
    sqlite3_finalize(lookup);
    if (!photos.isEmpty())
        body += QStringLiteral("<h2>Фотографии</h2><p class=\"photos\">%1</p>").arg(photos);
    res.set_content(layout("ru", title, body).toStdString(), "text/html; charset=utf-8");
}
