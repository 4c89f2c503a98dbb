#include "service.h"

#include "portraits.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <mutex>

namespace {

constexpr int maxValueLength = 1024;

// Well-formed UTF-8: no overlong forms, surrogates, code points past U+10FFFF or cut-off
// sequences.
bool isUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p++;
        if (lead < 0x80)
            continue;
        int follow = 0;
        unsigned char low = 0x80, high = 0xBF; // range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (end - p < follow || *p < low || *p > high)
            return false;
        for (int i = 1; i < follow; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += follow;
    }
    return true;
}

// One read-only connection per worker thread.
class Connection
{
public:
    explicit Connection(const QByteArray &path)
    {
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr)
            != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
        }
    }
    ~Connection() { sqlite3_close(db); }
    sqlite3 *db = nullptr;
};

sqlite3 *connectionFor(const QByteArray &path)
{
    thread_local std::unique_ptr<Connection> connection;
    if (!connection)
        connection = std::make_unique<Connection>(path);
    return connection->db;
}

QString columnText(sqlite3_stmt *statement, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

QString likePattern(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// Every word as a quoted FTS5 string: the words must all occur, operators mean nothing.
QString matchExpression(const QString &text)
{
    QStringList terms;
    for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        terms << QLatin1Char('"') + word.replace(QLatin1Char('"'), QLatin1String("\"\""))
                + QLatin1Char('"');
    return terms.join(QLatin1Char(' '));
}

void fail(httplib::Response &res, int status, const QString &message)
{
    res.status = status;
    res.set_content((message + QLatin1Char('\n')).toStdString(), "text/plain; charset=utf-8");
}

QString html(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
                          "<title>%1</title></head><body><h1>%1</h1>%2"
                          "<p><a href=\"/\">Tallowmere Research Center</a></p></body></html>")
        .arg(title.toHtmlEscaped(), body);
}

struct Page
{
    const char *path;
    const char *title;
    const char *text;
};

const Page pages[] = {
    {"/", "Tallowmere Research Center",
     "A fictional service that publishes a generated, searchable database of persons, for "
     "trying out the Tallowmere client. Every name, address and picture here is made up."},
    {"/about/", "About the Research Center",
     "The Research Center collects and publishes information about persons suspected of "
     "serious crimes. This local copy holds generated data only."},
    {"/legal-basis/", "The legal basis of our work",
     "Publication follows the laws on freedom of information of the countries concerned."},
    {"/crimes/", "The crimes we research",
     "Fraud, money laundering, tax evasion, smuggling and other serious economic crimes."},
    {"/contacts/", "Contacts",
     "<span id=\"support\">You can support the work by sending verified information.</span>"},
    {"/complaints/", "Complaints and requests for removal",
     "Write to the complaints address with the page of the record concerned."},
};

} // namespace

struct Service::Private
{
    QByteArray databasePath;
    QString mediaCacheDir;
    std::unique_ptr<httplib::SSLServer> server;

    void search(const httplib::Request &req, httplib::Response &res) const;
    void media(const std::string &path, httplib::Response &res) const;
    void record(const std::string &slug, httplib::Response &res) const;
};

Service::Service(const QString &databasePath, const QString &mediaCacheDir, const QString &certPath,
                 const QString &keyPath) :
    d(new Private)
{
    d->databasePath = databasePath.toUtf8();
    d->mediaCacheDir = mediaCacheDir;
    QDir().mkpath(mediaCacheDir);
    d->server = std::make_unique<httplib::SSLServer>(certPath.toLocal8Bit().constData(),
                                                     keyPath.toLocal8Bit().constData());
    // A client scrolling through results asks for many pictures over few connections.
    d->server->set_keep_alive_max_count(1000);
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
    for (const Page &page : pages) {
        d->server->Get(page.path, [page](const httplib::Request &, httplib::Response &res) {
            res.set_content(html(QString::fromUtf8(page.title),
                                 QStringLiteral("<p>%1</p>").arg(QString::fromUtf8(page.text)))
                                .toStdString(),
                            "text/html; charset=utf-8");
        });
    }
}

Service::~Service() = default;

bool Service::isValid() const
{
    return d->server->is_valid();
}

int Service::bind(const QString &address, int port)
{
    if (port == 0)
        return d->server->bind_to_any_port(address.toStdString());
    return d->server->bind_to_port(address.toStdString(), port) ? port : -1;
}

void Service::listen()
{
    d->server->listen_after_bind();
}

void Service::stop()
{
    d->server->stop();
}

void Service::Private::search(const httplib::Request &req, httplib::Response &res) const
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
            const QString text = QString::fromUtf8(bytes);
            if (text.size() > maxValueLength)
                return fail(res, 400,
                            QStringLiteral("Query values are limited to %1 characters.")
                                .arg(maxValueLength));
            items.insert(QString::fromLatin1(eq < 0 ? item : item.left(eq)), text);
        }
    }

    QStringList where;
    QStringList parameters;
    const QString name = items.value(QStringLiteral("n"));
    if (!name.isEmpty()) {
        where << QStringLiteral("(name_lc LIKE ? ESCAPE '\\' OR translit_lc LIKE ? ESCAPE '\\')");
        parameters << likePattern(name.toLower()) << likePattern(name.toLower());
    }
    const QString country = items.value(QStringLiteral("c"));
    if (!country.isEmpty()) {
        where << QStringLiteral("country = ?");
        parameters << country;
    }
    const QString address = items.value(QStringLiteral("a"));
    if (!address.isEmpty()) {
        where << QStringLiteral("address_lc LIKE ? ESCAPE '\\'");
        parameters << likePattern(address.toLower());
    }
    QString digits = items.value(QStringLiteral("p"));
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    if (!digits.isEmpty()) {
        where << QStringLiteral("phone_digits LIKE ?");
        parameters << likePattern(digits);
    }
    const QString words = matchExpression(items.value(QStringLiteral("d")));
    if (!words.isEmpty()) {
        where << QStringLiteral(
            "id IN (SELECT rowid FROM descriptions WHERE descriptions MATCH ?)");
        parameters << words;
    }
    const QString filter = where.isEmpty()
        ? QString()
        : QLatin1String(" WHERE ") + where.join(QLatin1String(" AND "));

    sqlite3 *db = connectionFor(databasePath);
    if (!db)
        return fail(res, 503, QStringLiteral("The database is not available."));
    const auto prepare = [&](const QString &sql) {
        sqlite3_stmt *statement = nullptr;
        const QByteArray utf8 = sql.toUtf8();
        if (sqlite3_prepare_v2(db, utf8.constData(), utf8.size(), &statement, nullptr) != SQLITE_OK)
            return static_cast<sqlite3_stmt *>(nullptr);
        for (int i = 0; i < parameters.size(); ++i) {
            const QByteArray value = parameters.at(i).toUtf8();
            sqlite3_bind_text(statement, i + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
        }
        return statement;
    };

    int total = 0;
    sqlite3_stmt *count = prepare(QLatin1String("SELECT count(*) FROM criminals") + filter);
    if (!count)
        return fail(res, 500, QString::fromUtf8(sqlite3_errmsg(db)));
    if (sqlite3_step(count) == SQLITE_ROW)
        total = sqlite3_column_int(count, 0);
    sqlite3_finalize(count);

    sqlite3_stmt *rows
        = prepare(QLatin1String("SELECT id, slug, name, translit, country, address, "
                                "phone, description, supplementary, photos FROM criminals")
                  + filter + QLatin1String(" ORDER BY id LIMIT ? OFFSET ?"));
    if (!rows)
        return fail(res, 500, QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_bind_int(rows, parameters.size() + 1, pageSize);
    sqlite3_bind_int(rows, parameters.size() + 2, offset);
    QJsonArray records;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        QJsonArray record {sqlite3_column_int(rows, 0)};
        for (int column = 1; column < 9; ++column)
            record.append(columnText(rows, column));
        record.append(QJsonDocument::fromJson(columnText(rows, 9).toUtf8()).array());
        records.append(record);
    }
    sqlite3_finalize(rows);
    res.set_content(
        QJsonDocument(QJsonArray {total, records}).toJson(QJsonDocument::Compact).toStdString(),
        "application/json; charset=utf-8");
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
    sqlite3 *db = connectionFor(databasePath);
    sqlite3_stmt *lookup = nullptr;
    sqlite3_prepare_v2(db, "SELECT type FROM photos WHERE path = ?1 OR path = 'moved/' || ?1", -1,
                       &lookup, nullptr);
    const QByteArray key = original.toUtf8();
    sqlite3_bind_text(lookup, 1, key.constData(), key.size(), SQLITE_TRANSIENT);
    QString type;
    if (lookup && sqlite3_step(lookup) == SQLITE_ROW)
        type = columnText(lookup, 0);
    sqlite3_finalize(lookup);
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
        QSaveFile save(cached);
        if (save.open(QIODevice::WriteOnly)) {
            save.write(bytes);
            save.commit();
        }
    }
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(bytes.toStdString(), png ? "image/png" : "image/jpeg");
}

void Service::Private::record(const std::string &slug, httplib::Response &res) const
{
    sqlite3 *db = connectionFor(databasePath);
    sqlite3_stmt *lookup = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT name, translit, country, address, phone, description, "
                       "supplementary FROM criminals WHERE slug = ?1",
                       -1, &lookup, nullptr);
    sqlite3_bind_text(lookup, 1, slug.data(), int(slug.size()), SQLITE_TRANSIENT);
    if (!lookup || sqlite3_step(lookup) != SQLITE_ROW) {
        sqlite3_finalize(lookup);
        return fail(res, 404, QStringLiteral("No such record."));
    }
    QString body
        = QStringLiteral("<p>%1</p><p>%2, %3</p><p>%4</p>")
              .arg(columnText(lookup, 1).toHtmlEscaped(), columnText(lookup, 2).toHtmlEscaped(),
                   columnText(lookup, 3).toHtmlEscaped(), columnText(lookup, 4).toHtmlEscaped());
    body += columnText(lookup, 5) + columnText(lookup, 6); // the service's own markup
    const QString title = columnText(lookup, 0);
    sqlite3_finalize(lookup);
    res.set_content(html(title, body).toStdString(), "text/html; charset=utf-8");
}
