/*
 * Generates a made-up data set of person records from a seed, stores it in SQLite with full-text
 * indexes, checks such a file and appends to it. For a new database, maker threads build rows in
 * batches, and three writer threads each take every batch in order and fill a file of their own.
 * The two index files are then merged into the main one, which is synced and renamed into place.
 * Record ids tie everything together: the main tables, the filters and the full-text rowids use
 * the same number for the same person. Appending runs the same row generator inside one
 * transaction.
 */
#include "dataset.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The state only moves by a fixed step, modulo 2^64, and the mixing works on a copy. The n-th
// value thus depends on the starting state and n alone, which is why adding, removing or
// reordering draws in the generators below changes what follows for the same seed.
std::uint64_t Random::next()
{
    // splitmix64
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

const QStringList &countries()
{
    // The order matters: country() favours the entries at index 0 and 1. A country added here also
    // needs a city in cities() or in the capitals of address(), or its addresses fall back to
    // Вена.
    static const QStringList list {QStringLiteral("Украина"),     QStringLiteral("Россия"),
                                   QStringLiteral("Австрия"),     QStringLiteral("Азербайджан"),
                                   QStringLiteral("Армения"),     QStringLiteral("Беларусь"),
                                   QStringLiteral("Бразилия"),    QStringLiteral("Великобритания"),
                                   QStringLiteral("Германия"),    QStringLiteral("Греция"),
                                   QStringLiteral("Грузия"),      QStringLiteral("Израиль"),
                                   QStringLiteral("Испания"),     QStringLiteral("Италия"),
                                   QStringLiteral("Казахстан"),   QStringLiteral("Китай"),
                                   QStringLiteral("Кыргызстан"),  QStringLiteral("Латвия"),
                                   QStringLiteral("Молдова"),     QStringLiteral("Сербия"),
                                   QStringLiteral("Словакия"),    QStringLiteral("США"),
                                   QStringLiteral("Таджикистан"), QStringLiteral("Туркменистан"),
                                   QStringLiteral("Узбекистан"),  QStringLiteral("Финляндия"),
                                   QStringLiteral("Франция"),     QStringLiteral("Чехия"),
                                   QStringLiteral("Эстония"),     QStringLiteral("Япония")};
    return list;
}

QString transliterate(const QString &cyrillic)
{
    // Built once, on first use, and only read afterwards, so the maker threads can share it. The
    // two lists are matched by position and must keep the same length, 37 entries each; ъ and ь
    // map to an empty string.
    static const QMap<QChar, QString> table = [] {
        const QString from = QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюяієїґ");
        const QStringList to {"a", "b",  "v",  "g",  "d",  "e",  "e",    "zh", "z", "i",
                              "y", "k",  "l",  "m",  "n",  "o",  "p",    "r",  "s", "t",
                              "u", "f",  "kh", "ts", "ch", "sh", "shch", "",   "y", "",
                              "e", "yu", "ya", "i",  "ye", "yi", "g"};
        QMap<QChar, QString> map;
        for (int i = 0; i < from.size(); ++i)
            map.insert(from.at(i), to.at(i));
        return map;
    }();
    QString out;
    for (const QChar c : cyrillic) {
        const QChar lower = c.toLower();
        const auto it = table.constFind(lower);
        if (it == table.constEnd()) {
            // Characters outside the table, such as spaces, digits and Latin letters, pass through
            // unchanged.
            out += c;
            continue;
        }
        QString part = it.value();
        // Only the first letter of a replacement is raised, so "Щука" becomes "Shchuka" and not
        // "SHCHuka". The empty check is for a capital Ъ or Ь, which has no first letter to raise.
        if (c != lower && !part.isEmpty())
            part[0] = part.at(0).toUpper();
        out += part;
    }
    return out;
}

namespace {

struct NameParts
{
    // The two forms are the same for surnames that do not change with gender, such as Коваленко.
    QString male;
    QString female;
};

// Surnames with a long tail: the first few are common, as they are in life.
const QList<NameParts> &surnames()
{
    // Position decides how common a surname is: makeRow() draws from the first ten in one branch
    // and from all 40 in the other. The list must keep at least ten entries.
    static const QList<NameParts> list {
        {"Коваленко", "Коваленко"}, {"Иванов", "Иванова"},        {"Шевченко", "Шевченко"},
        {"Петров", "Петрова"},      {"Бондаренко", "Бондаренко"}, {"Смирнов", "Смирнова"},
        {"Кузнецов", "Кузнецова"},  {"Ткаченко", "Ткаченко"},     {"Попов", "Попова"},
        {"Кравченко", "Кравченко"}, {"Соколов", "Соколова"},      {"Олейник", "Олейник"},
        {"Лебедев", "Лебедева"},    {"Мельник", "Мельник"},       {"Козлов", "Козлова"},
        {"Новиков", "Новикова"},    {"Морозов", "Морозова"},      {"Бойко", "Бойко"},
        {"Волков", "Волкова"},      {"Савченко", "Савченко"},     {"Алексеев", "Алексеева"},
        {"Руденко", "Руденко"},     {"Зайцев", "Зайцева"},        {"Павленко", "Павленко"},
        {"Семенов", "Семенова"},    {"Мороз", "Мороз"},           {"Егоров", "Егорова"},
        {"Лысенко", "Лысенко"},     {"Орлов", "Орлова"},          {"Гаврилюк", "Гаврилюк"},
        {"Никитин", "Никитина"},    {"Климченко", "Климченко"},   {"Захаров", "Захарова"},
        {"Поляков", "Полякова"},    {"Марченко", "Марченко"},     {"Белов", "Белова"},
        {"Тарасов", "Тарасова"},    {"Гончаренко", "Гончаренко"}, {"Комаров", "Комарова"},
        {"Левченко", "Левченко"}};
    return list;
}

const QStringList &maleNames()
{
    static const QStringList list {"Александр", "Сергей",   "Андрей",  "Дмитрий", "Алексей",
                                   "Николай",   "Владимир", "Игорь",   "Олег",    "Виктор",
                                   "Юрий",      "Михаил",   "Павел",   "Роман",   "Василий",
                                   "Богдан",    "Тарас",    "Евгений", "Артем",   "Иван"};
    return list;
}

const QStringList &femaleNames()
{
    static const QStringList list {"Елена",  "Ольга",    "Наталья", "Ирина",  "Татьяна", "Светлана",
                                   "Юлия",   "Анна",     "Мария",   "Оксана", "Людмила", "Галина",
                                   "Марина", "Виктория", "Дарья",   "Алина"};
    return list;
}

// Derives a patronymic from a father's given name by its ending: "Сергей" loses its й and gives
// "Сергеевич" or "Сергеевна", while "Олег" simply gains an ending and gives "Олегович". "Павел"
// drops its vowel first and gives "Павлович".
QString patronymic(const QString &father, bool female)
{
    QString stem = father;
    if (stem.endsWith(QStringLiteral("й")))
        return stem.chopped(1) + (female ? QStringLiteral("евна") : QStringLiteral("евич"));
    if (stem == QStringLiteral("Павел"))
        stem = QStringLiteral("Павл");
    return stem + (female ? QStringLiteral("овна") : QStringLiteral("ович"));
}

const QMap<QString, QStringList> &cities()
{
    // Only countries with several cities are listed; address() takes a single city for the others
    // from its own table.
    static const QMap<QString, QStringList> map {
        {"Украина", {"Киев", "Харьков", "Одесса", "Днепр", "Львов", "Запорожье"}},
        {"Россия", {"Москва", "Санкт-Петербург", "Новосибирск", "Екатеринбург", "Казань"}},
        {"Беларусь", {"Минск", "Гомель", "Брест"}},
        {"Германия", {"Берлин", "Мюнхен", "Гамбург"}},
        {"Израиль", {"Тель-Авив", "Хайфа"}},
        {"США", {"Нью-Йорк", "Чикаго", "Майами"}}};
    return map;
}

const QStringList &streets()
{
    static const QStringList list {
        "ул. Садовая", "ул. Шевченко", "пр. Победы",         "ул. Лесная",  "ул. Центральная",
        "пер. Речной", "ул. Гагарина", "бул. Лесі Українки", "ул. Пушкина", "ул. Набережная"};
    return list;
}

const QMap<QString, QString> &dialCodes()
{
    // Countries without an entry get the default code in phones().
    static const QMap<QString, QString> map {{"Украина", "+380"},  {"Россия", "+7"},
                                             {"Беларусь", "+375"}, {"Германия", "+49"},
                                             {"Израиль", "+972"},  {"США", "+1"}};
    return map;
}

QString country(Random &random)
{
    if (random.chance(35))
        return countries().at(0);
    // Reached only when the first test fails, so the second country comes up less often than the
    // first although both tests use 35. The last draw is over the whole list and can still return
    // either of them.
    if (random.chance(35))
        return countries().at(1);
    return random.pick(countries());
}

QString address(Random &random, const QString &country)
{
    static const QMap<QString, QString> capitals {
        {"Австрия", "Вена"},        {"Азербайджан", "Баку"},      {"Армения", "Ереван"},
        {"Бразилия", "Сан-Паулу"},  {"Великобритания", "Лондон"}, {"Греция", "Афины"},
        {"Грузия", "Тбилиси"},      {"Испания", "Мадрид"},        {"Италия", "Рим"},
        {"Казахстан", "Алматы"},    {"Китай", "Пекин"},           {"Кыргызстан", "Бишкек"},
        {"Латвия", "Рига"},         {"Молдова", "Кишинев"},       {"Сербия", "Белград"},
        {"Словакия", "Братислава"}, {"Таджикистан", "Душанбе"},   {"Туркменистан", "Ашхабад"},
        {"Узбекистан", "Ташкент"},  {"Финляндия", "Хельсинки"},   {"Франция", "Париж"},
        {"Чехия", "Прага"},         {"Эстония", "Таллин"},        {"Япония", "Токио"}};
    // The default is a list of one, so pick() has something to choose from even for a country name
    // given through the traits that neither table knows.
    const QStringList list = cities().value(country, {capitals.value(country, "Вена")});
    // Gives for example "г. Киев, ул. Лесная, 17", to which the next step may add ", кв. 5". House
    // numbers run from 1 to 120 and flats from 1 to 200.
    QString text = QStringLiteral("г. %1, %2, %3")
                       .arg(random.pick(list), random.pick(streets()))
                       .arg(1 + random.below(120));
    if (random.chance(60))
        text += QStringLiteral(", кв. %1").arg(1 + random.below(200));
    return text;
}

QString phones(Random &random, const QString &country)
{
    const QString code = dialCodes().value(country, QStringLiteral("+44"));
    QStringList numbers;
    // One to three numbers. The lower bounds of 10 and 100 below keep each group at its full width
    // without padding, as in "+380 50 123-45-67".
    const int count = 1 + random.below(3);
    for (int i = 0; i < count; ++i)
        numbers << QStringLiteral("%1 %2 %3-%4-%5")
                       .arg(code)
                       .arg(10 + random.below(90))
                       .arg(100 + random.below(900))
                       .arg(10 + random.below(90))
                       .arg(10 + random.below(90));
    return numbers.join(QLatin1String(", "));
}

const QStringList &offences()
{
    static const QStringList list {"мошенничестве в особо крупном размере",
                                   "незаконном обороте оружия",
                                   "организации финансовой пирамиды",
                                   "уклонении от уплаты налогов",
                                   "подделке документов",
                                   "вымогательстве",
                                   "хищении бюджетных средств",
                                   "контрабанде",
                                   "отмывании денежных средств",
                                   "похищении имущества предприятия"};
    return list;
}

const QStringList &remarks()
{
    static const QStringList list {"По имеющимся сведениям, скрывается за границей.",
                                   "Может использовать поддельные документы на другое имя.",
                                   "Неоднократно менял место жительства.",
                                   "Связан с рядом фиктивных компаний.",
                                   "Разыскивается правоохранительными органами нескольких стран.",
                                   "Сведения подтверждены открытыми источниками.",
                                   "Может находиться в сопровождении родственников.",
                                   "Владеет несколькими иностранными языками."};
    return list;
}

QString description(Random &random)
{
    QString html = QStringLiteral("<p>Подозревается в %1.</p>").arg(random.pick(offences()));
    // A few remarks, each at most once; now and then a long one for the table's "…".
    QStringList pool = remarks();
    // The first draw sets the upper bound: usually 1 to 4 remarks, now and then 1 to 12. The cap
    // at the pool's size, 8 here, is needed because each remark is taken out of the pool, which
    // would otherwise run empty.
    const int sentences = qMin(int(pool.size()), 1 + random.below(random.chance(20) ? 12 : 4));
    QStringList body;
    for (int i = 0; i < sentences; ++i)
        body << pool.takeAt(random.below(pool.size()));
    html += QStringLiteral("<p>%1</p>").arg(body.join(QLatin1Char(' ')));
    // Tables with bgcolor values written the way the service's editors write them.
    const QStringList colours {"ffcc00", "#ddeeff", "e0e0e0", "#ffffff"};
    html += QStringLiteral("<table><tr><td bgcolor=\"%1\">Рост</td><td>%2 см</td></tr>"
                           "<tr><td bgcolor=\"%3\">Особые приметы</td><td>%4</td></tr></table>")
                .arg(random.pick(colours))
                .arg(155 + random.below(40))
                .arg(random.pick(colours))
                .arg(random.chance(50) ? QStringLiteral("шрам на левой руке")
                                       : QStringLiteral("нет"));
    return html;
}

QJsonArray photoList(Random &random, const QString &slug)
{
    QJsonArray photos;
    const int count = random.below(7); // 0 to 6
    for (int k = 0; k < count; ++k) {
        // One number from 0 to 99 picks the kind of entry by bands: 0-9 PNG, 10-15 video, 16-19 a
        // path without extension, 20-27 redirect, 28-29 missing, 30 not a picture, and 31-99 a
        // plain JPEG. Year and month are drawn for every kind, so the kind does not shift the
        // draws that follow.
        const int kind = random.below(100);
        const QString year = QString::number(2012 + random.below(10));
        const QString month
            = QStringLiteral("%1").arg(1 + random.below(12), 2, 10, QLatin1Char('0'));
        // The slug holds only a-z, 0-9 and dashes, so it cannot bring in a percent sign that the
        // second arg() would take for a placeholder. A result looks like
        // "uploads/2015/03/ivanov-12-1.jpg".
        QString path = QStringLiteral("uploads/%1/%2/%3-%4.jpg").arg(year, month, slug).arg(k + 1);
        QString type = QStringLiteral("image/jpeg");
        if (kind < 10) {
            // Drops the four characters of ".jpg" before the new ending is added.
            path.chop(4);
            path += QLatin1String(".png");
            type = QStringLiteral("image/png");
        } else if (kind < 16) {
            path = QStringLiteral("uploads/video/%1-%2.mp4").arg(slug).arg(k + 1);
            type = QStringLiteral("video/mp4");
        } else if (kind < 20) {
            path = QStringLiteral("uploads/raw/%1-%2").arg(slug).arg(k + 1); // no dot
        } else if (kind < 28) {
            path = QLatin1String("moved/") + path; // answered with a redirect
        } else if (kind < 30) {
            path = QLatin1String("broken/") + path; // 404
        } else if (kind < 31) {
            path = QLatin1String("garbage/") + path; // not a picture
        }
        // Each photo is an array of its own inside the list: [["path", "type"], ...].
        photos.append(QJsonArray {path, type});
    }
    return photos;
}

// Each tag becomes a space rather than nothing, so that neighbouring cells such as
// "Рост</td><td>180" do not run together into one word; simplified() then folds the extra spaces.
QString plainText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = html;
    return text.replace(tags, QStringLiteral(" ")).simplified();
}

// Makes an SQL string literal by doubling the quotes inside: a'b becomes 'a''b'. adopt() uses it
// to put a file path into the text of its ATTACH statement.
QString quoted(const QString &text)
{
    QString escaped = text;
    return QLatin1Char('\'') + escaped.replace(QLatin1Char('\''), QLatin1String("''"))
        + QLatin1Char('\'');
}

// The digits of each number, the numbers separated by commas.
QString phoneDigits(const QString &phone)
{
    // "+380 50 123-45-67, +380 44 765-43-21" becomes "380501234567,380447654321". The comma stays
    // so that a run of digits cannot match across the end of one number and the start of the next.
    QString digits;
    digits.reserve(phone.size());
    for (const QChar c : phone)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char(','))
            digits += c;
    return digits;
}

// Owns one prepared statement and finalizes it at the end of its scope, which must come before the
// connection is closed. If preparing fails the handle is null; SQLite then refuses to step it, so
// the fault shows up as run() returning false.
struct Statement
{
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &handle, nullptr); }
    ~Statement() { sqlite3_finalize(handle); }
    void text(int column, const QByteArray &utf8)
    {
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy. The byte array must
        // therefore outlive the run() that uses it, which is why callers bind named variables or
        // fields of a row and never a temporary.
        sqlite3_bind_text(handle, column, utf8.constData(), utf8.size(), SQLITE_STATIC);
    }
    void number(int column, qint64 value) { sqlite3_bind_int64(handle, column, value); }
    bool run()
    {
        const int result = sqlite3_step(handle);
        // Makes the statement ready for the next set of values; the result was saved first because
        // this is about the step alone. A statement that returns rows does not count as done here,
        // so queries step the handle directly.
        sqlite3_reset(handle);
        return result == SQLITE_DONE;
    }
    sqlite3_stmt *handle = nullptr;
};

// One record, ready to be written.
struct Row
{
    // UTF-8 as it will be bound, so the conversion is done on the maker threads and not by the
    // writers. The lower-case copies are made with Qt because SQLite's built-in lower() folds
    // ASCII only and would leave Cyrillic as it is.
    QByteArray slug, name, translit, country, address, phone, description, supplementary, photos,
        addressLc, digits, text;
    // Kept as QString because the lower-case name is also the key of the name tables in
    // writeRecords() and addRecords().
    QString nameLc, translitLc;
};

// Each record has a random source of its own, so records can be made in parallel and the
// same seed still gives the same data set.
Row makeRow(qint64 id, std::uint64_t seed, const RecordTraits &traits = {})
{
    // The multiplier is odd, so different ids give different products modulo 2^64 and thus
    // different starting states for one seed. A record depends on seed, id and traits, not on
    // which thread makes it or when.
    Random random(seed ^ (std::uint64_t(id) * 0xd1342543de82ef95ull));
    Row row;
    const bool female = random.chance(30);
    // Zipf-like: half the people share the ten most common surnames.
    const int surnameIndex = random.chance(50) ? random.below(10) : random.below(surnames().size());
    const NameParts &surname = surnames().at(surnameIndex);
    const QString given = random.pick(female ? femaleNames() : maleNames());
    QString name = QStringLiteral("%1 %2 %3")
                       .arg(female ? surname.female : surname.male, given,
                            patronymic(random.pick(maleNames()), female));
    // The random name is drawn first and then replaced, so a given name leaves the draws after it
    // where they were. The transliteration and the slug below follow the final name.
    if (!traits.name.isEmpty())
        name = traits.name;
    const QString latin = transliterate(name);
    QString slug = latin.toLower();
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9]+"));
    // Each run of other characters becomes one dash: "Ivanov Sergey Ivanovich" with id 12 ends up
    // as "ivanov-sergey-ivanovich-12". The id at the end keeps the slugs of namesakes apart.
    slug.replace(unsafe, QStringLiteral("-"));
    slug += QLatin1Char('-') + QString::number(id);
    // A name that starts with a character outside a-z and 0-9, or that transliterates to nothing,
    // would leave a dash in front.
    if (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    QString where = country(random);
    // As with the name, the draw is made even when it is overridden. City and dialling code below
    // follow the final country.
    if (!traits.country.isEmpty())
        where = traits.country;
    const QString street = address(random, where);
    const QString phone = phones(random, where);
    const QString html = description(random);
    const QString extra = random.chance(50)
        ? QStringLiteral("<p><i>Дополнительно:</i> %1</p>").arg(random.pick(remarks()))
        : QString();
    const QJsonArray photos = photoList(random, slug);
    row.slug = slug.toUtf8();
    row.name = name.toUtf8();
    row.translit = latin.toUtf8();
    row.country = where.toUtf8();
    row.address = street.toUtf8();
    row.phone = phone.toUtf8();
    row.description = html.toUtf8();
    row.supplementary = extra.toUtf8();
    row.photos = QJsonDocument(photos).toJson(QJsonDocument::Compact);
    row.addressLc = street.toLower().toUtf8();
    row.digits = phoneDigits(phone).toUtf8();
    row.text = plainText(html + QLatin1Char(' ') + extra).toUtf8();
    row.nameLc = name.toLower();
    row.translitLc = latin.toLower();
    return row;
}

constexpr int batchSize = 2000;

// Batches of rows made by several threads and taken, in order, by each of several writers.
class Batches
{
public:
    // The division rounds up: 12,000 records make 6 batches, 12,001 make 7, and 0 make none. The
    // entries are all created here and never resized, so size() can be read without the lock.
    Batches(int count, std::uint64_t seed, int readers) :
        count(count), seed(seed), readers(readers), entries((count + batchSize - 1) / batchSize)
    {
    }
    int size() const { return int(entries.size()); }

    void make() // run by each maker thread
    {
        for (;;) {
            // The atomic counter hands each batch to exactly one maker, in rising order. It runs
            // past the end by one step for each maker that finds nothing left, which does no harm.
            const int index = next++;
            if (index >= size())
                return;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Holds makers to 16 batches counted from the oldest one not yet finished by the
                // readers, about 32,000 rows, so fast makers cannot fill the memory. This cannot
                // lock up: batches are claimed in order, so the one the readers wait for lies
                // inside the window and its maker is not held back.
                changed.wait(lock, [&] { return index < released + window || cancelled; });
                if (cancelled)
                    return;
            }
            // The rows are built without the lock, which is what lets the makers run in parallel;
            // only publishing the result needs it.
            auto rows = std::make_shared<std::vector<Row>>();
            // Ids start at 1, so batch 0 holds 1 to 2000. With 4500 records, batch 2 starts at
            // 4001 and is cut at 4500, giving 500 rows.
            const int first = index * batchSize + 1;
            const int last = std::min(count, first + batchSize - 1);
            rows->reserve(std::size_t(last - first + 1));
            for (int id = first; id <= last; ++id)
                rows->push_back(makeRow(id, seed));
            std::lock_guard<std::mutex> lock(mutex);
            entries[std::size_t(index)].rows = rows;
            changed.notify_all();
        }
    }

    // Blocks until the batch is made or the work is cancelled. Null means cancelled before the
    // batch was ready; one that is already there is still handed out. A reader must not ask again
    // for a batch it has passed to done(), since its rows may be gone.
    std::shared_ptr<const std::vector<Row>> take(int index) // by each reader, in order
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return entries[std::size_t(index)].rows || cancelled; });
        return entries[std::size_t(index)].rows;
    }

    // Each reader must call this exactly once for each batch it has written. With three readers
    // the third call frees the rows and moves the window on, which wakes makers waiting for room.
    // A reader that stops early never completes the count, so cancel() has to follow.
    void done(int index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (++entries[std::size_t(index)].finished == readers) {
            entries[std::size_t(index)].rows.reset();
            while (released < size() && entries[std::size_t(released)].finished == readers)
                ++released;
            changed.notify_all();
        }
    }

    void cancel()
    {
        // Setting the flag under the lock ensures that a thread which has just tested its
        // condition cannot miss the wake-up and sleep on.
        std::lock_guard<std::mutex> lock(mutex);
        cancelled = true;
        changed.notify_all();
    }

private:
    struct Entry
    {
        std::shared_ptr<const std::vector<Row>> rows;
        int finished = 0;
    };
    const int count;
    const std::uint64_t seed;
    const int readers;
    // How many batches may be in progress or waiting for readers at once.
    const int window = 16;
    std::vector<Entry> entries;
    std::atomic<int> next {0};
    // Guards the entries' contents, the released count and the cancelled flag. One condition
    // variable serves both makers and readers, hence notify_all() throughout.
    std::mutex mutex;
    std::condition_variable changed;
    // All batches below this index have been finished by every reader.
    int released = 0;
    bool cancelled = false;
};

// The page size has to be set before the first table is created. Without a journal a failed
// transaction cannot be rolled back, and without syncing nothing is sure to be on disk;
// createDatabase() covers both by building under temporary names, deleting them on failure and
// syncing the result itself. A negative cache size counts KiB, so each writer may use 128 MiB.
const char *const pragmas
    = "PRAGMA page_size=16384; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
      " PRAGMA cache_size=-131072;";
// With content='' the table keeps only the index and answers with rowids, which equal
// criminals.id. With detail=none no positions are kept, so phrase queries are not possible. The
// choice of options also decides which shadow tables exist, and adopt() relies on that.
const char *const descriptionsTable
    = "CREATE VIRTUAL TABLE descriptions USING fts5(text, content='', columnsize=0,"
      " detail=none);";
// The trigram tokenizer indexes every three neighbouring characters, so parts of words can be
// found, but a search term needs at least three characters. Matching is case-sensitive over text
// that is already in lower case, so search terms have to be lowered as well.
const char *const trigramTables
    = "CREATE VIRTUAL TABLE address_index USING fts5(text, content='', columnsize=0,"
      " detail=none, tokenize='trigram case_sensitive 1');"
      "CREATE VIRTUAL TABLE phone_index USING fts5(text, content='', columnsize=0,"
      " detail=none, tokenize='trigram case_sensitive 1');";

// A database file written by one thread.
struct Writer
{
    // Removes what an earlier interrupted run may have left, since the tables are created without
    // IF NOT EXISTS.
    explicit Writer(const QString &path) : path(path)
    {
        QFile::remove(path);
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK)
            fail();
    }
    ~Writer() { sqlite3_close(db); }
    bool exec(const char *sql)
    {
        char *message = nullptr;
        // The first error sticks: once one is set, later calls do nothing and return false.
        // Callers can thus chain steps and look at the error once at the end.
        if (!error.isEmpty())
            return false;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            error = QString::fromUtf8(message);
            sqlite3_free(message);
            return false;
        }
        return true;
    }
    void fail()
    {
        if (error.isEmpty())
            error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    QString path;
    sqlite3 *db = nullptr;
    QString error;
};

void writeRecords(Writer &writer, Batches &batches, int count)
{
    if (!writer.exec(pragmas)
        || !writer.exec(
            "CREATE TABLE meta(key TEXT PRIMARY KEY, value);"
            "CREATE TABLE names(id INTEGER PRIMARY KEY, name_lc TEXT, translit_lc TEXT,"
            " records INTEGER);"
            "CREATE TABLE criminals(id INTEGER PRIMARY KEY, slug TEXT, name TEXT, translit TEXT,"
            " country TEXT, address TEXT, phone TEXT, description TEXT, supplementary TEXT,"
            " photos TEXT);"
            // What the filters read, narrow, so that checking many rows reads few pages.
            "CREATE TABLE filters(id INTEGER PRIMARY KEY, name_id INTEGER, country TEXT,"
            " address_lc TEXT, phone_digits TEXT);"
            "BEGIN;"))
        return;
    // Prepared only now because preparing fails while the tables do not exist. The values go in by
    // position, so their order must match the CREATE TABLE above and the same statements in
    // addRecords().
    Statement insert(writer.db, "INSERT INTO criminals VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    Statement insertFilter(writer.db, "INSERT INTO filters VALUES(?1,?2,?3,?4,?5)");
    // People with the same lower-case name share one row in the names table, and filters.name_id
    // points to it.
    struct NameEntry
    {
        int id;
        QString translit;
        int records;
    };
    QHash<QString, NameEntry> names; // lower-case name -> its entry
    int id = 0;
    for (int b = 0; b < batches.size(); ++b) {
        const auto rows = batches.take(b);
        if (!rows)
            return;
        for (const Row &row : *rows) {
            // Counting up gives the id makeRow() used, because batches arrive in order and hold
            // consecutive ids. The other two writers count the same way, which keeps their rowids
            // in step with this table.
            ++id;
            auto entry = names.find(row.nameLc);
            // Name ids run from 1 in order of first appearance, so they do not depend on the order
            // in which the hash is walked later.
            if (entry == names.end())
                entry = names.insert(row.nameLc, {int(names.size()) + 1, row.translitLc, 0});
            ++entry->records;
            insert.number(1, id);
            insert.text(2, row.slug);
            insert.text(3, row.name);
            insert.text(4, row.translit);
            insert.text(5, row.country);
            insert.text(6, row.address);
            insert.text(7, row.phone);
            insert.text(8, row.description);
            insert.text(9, row.supplementary);
            insert.text(10, row.photos);
            insertFilter.number(1, id);
            insertFilter.number(2, entry->id);
            insertFilter.text(3, row.country);
            insertFilter.text(4, row.addressLc);
            insertFilter.text(5, row.digits);
            if (!insert.run() || !insertFilter.run())
                return writer.fail();
        }
        batches.done(b);
    }
    // Names are written after all rows because the number of records for each is known only then.
    Statement insertName(writer.db, "INSERT INTO names VALUES(?1,?2,?3,?4)");
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        const QByteArray translit = it->translit.toUtf8();
        insertName.number(1, it->id);
        insertName.text(2, name);
        insertName.text(3, translit);
        insertName.number(4, it->records);
        if (!insertName.run())
            return writer.fail();
    }
    // checkDatabase() reads these two values: the format tells whether the layout is the expected
    // one, and the record count is compared with the rows actually present. The value column has
    // no declared type, so the integers stay integers and addRecords() can add to them.
    Statement insertMeta(writer.db, "INSERT INTO meta VALUES(?1,?2)");
    const QByteArray format("format"), records("records");
    insertMeta.text(1, format);
    insertMeta.number(2, datasetFormat);
    insertMeta.run();
    insertMeta.text(1, records);
    insertMeta.number(2, count);
    insertMeta.run();
    // Indexes built at the end, from sorted runs, cost a fraction of growing them row by row.
    writer.exec("CREATE INDEX filters_country ON filters(country);"
                "CREATE INDEX filters_name ON filters(name_id);"
                "COMMIT;");
}

// Fills a separate file with the word index over the plain text of each record. It ends without
// COMMIT when a batch is missing or an insert fails, and createDatabase() then deletes the file.
void writeDescriptions(Writer &writer, Batches &batches)
{
    if (!writer.exec(pragmas) || !writer.exec(descriptionsTable) || !writer.exec("BEGIN;"))
        return;
    Statement insert(writer.db, "INSERT INTO descriptions(rowid, text) VALUES(?1,?2)");
    int id = 0;
    for (int b = 0; b < batches.size(); ++b) {
        const auto rows = batches.take(b);
        if (!rows)
            return;
        for (const Row &row : *rows) {
            insert.number(1, ++id);
            insert.text(2, row.text);
            if (!insert.run())
                return writer.fail();
        }
        batches.done(b);
    }
    writer.exec("COMMIT;");
}

// Fills a separate file with the substring indexes over lower-case addresses and phone digits,
// both under the record's id.
void writeTrigrams(Writer &writer, Batches &batches)
{
    if (!writer.exec(pragmas) || !writer.exec(trigramTables) || !writer.exec("BEGIN;"))
        return;
    Statement address(writer.db, "INSERT INTO address_index(rowid, text) VALUES(?1,?2)");
    Statement phone(writer.db, "INSERT INTO phone_index(rowid, text) VALUES(?1,?2)");
    int id = 0;
    for (int b = 0; b < batches.size(); ++b) {
        const auto rows = batches.take(b);
        if (!rows)
            return;
        for (const Row &row : *rows) {
            ++id;
            address.number(1, id);
            address.text(2, row.addressLc);
            phone.number(1, id);
            phone.text(2, row.digits);
            if (!address.run() || !phone.run())
                return writer.fail();
        }
        batches.done(b);
    }
    writer.exec("COMMIT;");
}

// Moves the full-text tables that another file holds into this one: the same declaration,
// then the rows of their shadow tables.
bool adopt(Writer &target, const QString &path, const char *declaration, const QStringList &tables)
{
    // Attaching comes before BEGIN and detaching after COMMIT, since SQLite refuses to detach a
    // database inside a transaction. The writer of the other file must have closed it by now.
    const QByteArray attach = "ATTACH " + quoted(path).toUtf8() + " AS part;";
    if (!target.exec(attach.constData()) || !target.exec("BEGIN;") || !target.exec(declaration))
        return false;
    for (const QString &table : tables) {
        // These are all the shadow tables FTS5 makes for the options used above: content='' leaves
        // out the content table and columnsize=0 the table of sizes. Other options in the
        // declarations would need another list here.
        for (const char *shadow : {"_data", "_idx", "_config"}) {
            const QByteArray name = table.toUtf8() + shadow;
            // The declaration has just created the shadow tables with rows of their own for an
            // empty index, so these are deleted first; the copied rows would clash with them
            // otherwise.
            const QByteArray copy = "DELETE FROM main." + name + "; INSERT INTO main." + name
                + " SELECT * FROM part." + name + ";";
            if (!target.exec(copy.constData()))
                return false;
        }
    }
    return target.exec("COMMIT; DETACH part;");
}

} // namespace

bool createDatabase(const QString &path, int count, std::uint64_t seed, QString *error)
{
    // The temporary files lie beside the target, hence on the same file system, which the rename
    // at the end needs.
    const QString part = path + QLatin1String(".part");
    const QString textPart = part + QLatin1String("-text");
    const QString trigramPart = part + QLatin1String("-trigrams");
    bool ok = false;
    {
        Writer records(part), descriptions(textPart), trigrams(trigramPart);
        Batches batches(count, seed, 3);
        std::vector<std::thread> threads;
        // Leaves three cores to the writers: 8 cores give 5 makers. The lower bound of 2 also
        // covers hardware_concurrency() returning 0 when the number is unknown.
        const int makers = std::max(2, int(std::thread::hardware_concurrency()) - 3);
        for (int i = 0; i < makers; ++i)
            threads.emplace_back([&] { batches.make(); });
        const auto writing = [&](auto write, Writer &writer) {
            // The writing function is captured by value because the parameter ends when this
            // lambda returns, before the thread is done with it. The writer and the batches
            // outlive the threads, which are joined in the same block.
            return [&batches, &writer, write] {
                write(writer);
                // A writer that stops no longer calls done(), so without this the makers would
                // wait for room in the window and the other writers for batches that never come.
                if (!writer.error.isEmpty())
                    batches.cancel();
            };
        };
        threads.emplace_back(writing([&](Writer &w) { writeRecords(w, batches, count); }, records));
        threads.emplace_back(
            writing([&](Writer &w) { writeDescriptions(w, batches); }, descriptions));
        threads.emplace_back(writing([&](Writer &w) { writeTrigrams(w, batches); }, trigrams));
        // Makers and writers share one list; after this loop no other thread touches the writers,
        // so their errors can be read without a lock.
        for (std::thread &thread : threads)
            thread.join();
        *error = !records.error.isEmpty()   ? records.error
            : !descriptions.error.isEmpty() ? descriptions.error
                                            : trigrams.error;
        // Closed here so that both files are complete before they are attached. Clearing the
        // pointer keeps the destructor from closing the connection a second time.
        sqlite3_close(descriptions.db);
        descriptions.db = nullptr;
        sqlite3_close(trigrams.db);
        trigrams.db = nullptr;
        ok = error->isEmpty()
            && adopt(records, textPart, descriptionsTable, {QStringLiteral("descriptions")})
            && adopt(records, trigramPart, trigramTables,
                     {QStringLiteral("address_index"), QStringLiteral("phone_index")});
        // The merge runs on the main writer's connection, so that is where its error is found.
        if (!ok && error->isEmpty())
            *error = records.error;
        if (ok && sqlite3_close(records.db) != SQLITE_OK) {
            *error = QStringLiteral("cannot close %1").arg(part);
            ok = false;
        }
        records.db = nullptr;
    }
    QFile::remove(textPart);
    QFile::remove(trigramPart);
    if (ok) {
        // On disk before it takes the database's name.
        QFile file(part);
        // The writers ran with syncing off, so this is the point at which the contents are forced
        // to disk.
        ok = file.open(QIODevice::ReadWrite) && ::fsync(file.handle()) == 0;
        file.close();
        if (!ok)
            *error = QStringLiteral("cannot write %1").arg(part);
    }
    // rename() replaces the target in one step: whoever opens the path finds either the former
    // database or the complete new one, never a half-written file.
    if (ok
        && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData())
            != 0) {
        *error = QStringLiteral("cannot rename %1 to %2").arg(part, path);
        ok = false;
    }
    if (!ok)
        QFile::remove(part);
    return ok;
}

// Sorts a database file into missing, unreadable, damaged, outdated or usable. The problem text
// must be empty on entry, because its being empty is how the later steps know that the earlier
// ones found nothing.
DatabaseState checkDatabase(const QString &path, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    // lstat() does not follow links, so a link that points nowhere is not missing; it fails to
    // open below and counts as unreadable. Other lstat() errors also go on to open(), which
    // reports them.
    if (::lstat(name.constData(), &status) != 0 && errno == ENOENT)
        return DatabaseState::Missing;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    char first = 0;
    // Reading one byte brings out faults that opening does not, such as the path being a
    // directory. An empty file returns 0, not an error, and is left to SQLite to judge.
    if (fd < 0 || ::read(fd, &first, 1) < 0) {
        *problem = QStringLiteral("%1 cannot be read: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return DatabaseState::Unreadable;
    }
    ::close(fd);
    sqlite3 *db = nullptr;
    // Stays in force unless a later step finds a better fitting state, so a failed quick_check and
    // a wrong record count both come out as damaged.
    DatabaseState state = DatabaseState::Damaged;
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // quick_check reads every page but skips the costly cross-checks of the indexes.
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            const QString verdict = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            if (verdict != QLatin1String("ok"))
                *problem = verdict;
        } else {
            *problem = QString::fromUtf8(sqlite3_errmsg(db));
            // The mask reduces an extended result code to its primary one. Only codes that speak
            // of the file's contents count as damage; a busy or locked database, for example, ends
            // up as unreadable.
            const int code = sqlite3_errcode(db) & 0xff;
            if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT && code != SQLITE_FORMAT)
                state = DatabaseState::Unreadable; // not the file's fault
        }
        sqlite3_finalize(statement);
        if (problem->isEmpty()) {
            statement = nullptr;
            int format = 0;
            // The starting values differ, so a query that returns nothing cannot pass as a
            // matching count.
            qint64 records = -1, rows = -2;
            if (sqlite3_prepare_v2(db,
                                   "SELECT (SELECT value FROM meta WHERE key = 'format'),"
                                   " (SELECT value FROM meta WHERE key = 'records'),"
                                   " (SELECT count(*) FROM criminals)",
                                   -1, &statement, nullptr)
                    == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW) {
                format = sqlite3_column_int(statement, 0);
                records = sqlite3_column_int64(statement, 1);
                rows = sqlite3_column_int64(statement, 2);
            }
            sqlite3_finalize(statement);
            // The format is tested before the counts, because a file with another layout may keep
            // its counts differently.
            if (format != datasetFormat) {
                state = DatabaseState::Outdated;
                *problem = QStringLiteral("written by another version of the service");
            } else if (records != rows) {
                *problem = QStringLiteral("incomplete");
            } else {
                state = DatabaseState::Usable;
            }
        }
    } else {
        *problem = QString::fromUtf8(sqlite3_errmsg(db));
        state = DatabaseState::Unreadable;
    }
    // SQLite can hand out a handle even when opening fails, so it is closed on every path that got
    // this far; closing null does nothing.
    sqlite3_close(db);
    return state;
}

// Appends records to an existing database in one transaction and returns the id of the first new
// one, or 0 with a message on failure. 0 cannot be mistaken for an id, since ids start at 1. With
// no traits and the original seed, the new rows are the ones a larger createDatabase() run would
// have made for those ids.
qint64 addRecords(const QString &path, int count, std::uint64_t seed, const RecordTraits &traits,
                  QString *error)
{
    if (!QFile::exists(path)) {
        *error = QStringLiteral("there is no database at %1 yet: start the service on its folder "
                                "first")
                     .arg(path);
        return 0;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return 0;
    }
    // Declared before the statements, so it is destroyed after them; SQLite refuses to close a
    // connection with unfinalized statements.
    const std::unique_ptr<sqlite3, int (*)(sqlite3 *)> closing(db, sqlite3_close);
    // A serving process reads between statements; it waits for the commit, not the other way.
    sqlite3_busy_timeout(db, 30000);
    // The message is read before the rollback, which would replace it with its own result.
    const auto failed = [&] {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return 0;
    };
    // Takes the write lock at once, before the highest ids are read. Two processes adding at the
    // same time therefore cannot both start from the same id; the second waits for up to 30
    // seconds.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    qint64 last = 0, lastName = 0;
    {
        // coalesce() turns the null that max() gives for an empty table into 0, so numbering then
        // starts at 1.
        Statement state(db,
                        "SELECT (SELECT value FROM meta WHERE key = 'format'),"
                        " (SELECT coalesce(max(id), 0) FROM criminals),"
                        " (SELECT coalesce(max(id), 0) FROM names)");
        if (!state.handle || sqlite3_step(state.handle) != SQLITE_ROW)
            return failed();
        if (sqlite3_column_int(state.handle, 0) != datasetFormat) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            *error = QStringLiteral("%1 was written by another version of the service").arg(path);
            return 0;
        }
        last = sqlite3_column_int64(state.handle, 1);
        lastName = sqlite3_column_int64(state.handle, 2);
    }
    QHash<QString, qint64> names; // lower-case name -> its id
    {
        // The names are loaded into memory because the names table has no index on name_lc, and a
        // query for each new record would scan it.
        Statement all(db, "SELECT id, name_lc FROM names");
        while (all.handle && sqlite3_step(all.handle) == SQLITE_ROW)
            names.insert(QString::fromUtf8(
                             reinterpret_cast<const char *>(sqlite3_column_text(all.handle, 1)),
                             sqlite3_column_bytes(all.handle, 1)),
                         sqlite3_column_int64(all.handle, 0));
    }
    const qint64 first = last + 1;
    {
        Statement insert(db, "INSERT INTO criminals VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
        Statement insertFilter(db, "INSERT INTO filters VALUES(?1,?2,?3,?4,?5)");
        Statement insertName(db, "INSERT INTO names VALUES(?1,?2,?3,1)");
        Statement countName(db, "UPDATE names SET records = records + 1 WHERE id = ?1");
        Statement insertText(db, "INSERT INTO descriptions(rowid, text) VALUES(?1,?2)");
        Statement insertAddress(db, "INSERT INTO address_index(rowid, text) VALUES(?1,?2)");
        Statement insertPhone(db, "INSERT INTO phone_index(rowid, text) VALUES(?1,?2)");
        for (qint64 id = first; id < first + count; ++id) {
            const Row row = makeRow(id, seed, traits);
            auto name = names.find(row.nameLc);
            bool ok = true;
            // A new name gets the next id and a count of 1, which is fixed in the INSERT; a known
            // one only has its count raised. A name added here is found again by later records of
            // the same call.
            if (name == names.end()) {
                name = names.insert(row.nameLc, ++lastName);
                const QByteArray nameLc = row.nameLc.toUtf8(), translitLc = row.translitLc.toUtf8();
                insertName.number(1, *name);
                insertName.text(2, nameLc);
                insertName.text(3, translitLc);
                // Checked together with the other inserts below, so that any failure leads to one
                // rollback.
                ok = insertName.run();
            } else {
                countName.number(1, *name);
                ok = countName.run();
            }
            insert.number(1, id);
            insert.text(2, row.slug);
            insert.text(3, row.name);
            insert.text(4, row.translit);
            insert.text(5, row.country);
            insert.text(6, row.address);
            insert.text(7, row.phone);
            insert.text(8, row.description);
            insert.text(9, row.supplementary);
            insert.text(10, row.photos);
            insertFilter.number(1, id);
            insertFilter.number(2, *name);
            insertFilter.text(3, row.country);
            insertFilter.text(4, row.addressLc);
            insertFilter.text(5, row.digits);
            insertText.number(1, id);
            insertText.text(2, row.text);
            insertAddress.number(1, id);
            insertAddress.text(2, row.addressLc);
            insertPhone.number(1, id);
            insertPhone.text(2, row.digits);
            // A record has to appear in all of these tables or in none: a row missing from an
            // index would exist but not be found through it.
            if (!ok || !insert.run() || !insertFilter.run() || !insertText.run()
                || !insertAddress.run() || !insertPhone.run())
                return failed();
        }
        // Must grow by exactly the number of rows inserted, or checkDatabase() would call the file
        // incomplete.
        Statement counted(db, "UPDATE meta SET value = value + ?1 WHERE key = 'records'");
        counted.number(1, count);
        if (!counted.run())
            return failed();
    }
    // The statements above went out of scope first, so none of them is still open at the commit,
    // which may wait for readers in other processes.
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    return first;
}
