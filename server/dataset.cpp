#include "dataset.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <sqlite3.h>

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
            out += c;
            continue;
        }
        QString part = it.value();
        if (c != lower && !part.isEmpty())
            part[0] = part.at(0).toUpper();
        out += part;
    }
    return out;
}

namespace {

struct NameParts
{
    QString male;
    QString female;
};

// Surnames with a long tail: the first few are common, as they are in life.
const QList<NameParts> &surnames()
{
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
    static const QMap<QString, QString> map {{"Украина", "+380"},  {"Россия", "+7"},
                                             {"Беларусь", "+375"}, {"Германия", "+49"},
                                             {"Израиль", "+972"},  {"США", "+1"}};
    return map;
}

QString country(Random &random)
{
    if (random.chance(35))
        return countries().at(0);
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
    const QStringList list = cities().value(country, {capitals.value(country, "Вена")});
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
        const int kind = random.below(100);
        const QString year = QString::number(2012 + random.below(10));
        const QString month
            = QStringLiteral("%1").arg(1 + random.below(12), 2, 10, QLatin1Char('0'));
        QString path = QStringLiteral("uploads/%1/%2/%3-%4.jpg").arg(year, month, slug).arg(k + 1);
        QString type = QStringLiteral("image/jpeg");
        if (kind < 10) {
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
        photos.append(QJsonArray {path, type});
    }
    return photos;
}

QString plainText(const QString &html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = html;
    return text.replace(tags, QStringLiteral(" ")).simplified();
}

bool exec(sqlite3 *db, const char *sql, QString *error)
{
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = QString::fromUtf8(message);
        sqlite3_free(message);
        return false;
    }
    return true;
}

} // namespace

bool createDatabase(const QString &path, int count, std::uint64_t seed, QString *error)
{
    QFile::remove(path);
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    const char *schema
        = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
          "CREATE TABLE criminals(id INTEGER PRIMARY KEY, slug TEXT UNIQUE, name TEXT, translit "
          "TEXT,"
          " country TEXT, address TEXT, phone TEXT, description TEXT, supplementary TEXT,"
          " photos TEXT, name_lc TEXT, translit_lc TEXT, address_lc TEXT, phone_digits TEXT);"
          "CREATE INDEX criminals_country ON criminals(country);"
          "CREATE TABLE photos(path TEXT PRIMARY KEY, criminal INTEGER, position INTEGER, type "
          "TEXT);"
          "CREATE VIRTUAL TABLE descriptions USING fts5(text);"
          "BEGIN;";
    if (!exec(db, schema, error)) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *insert = nullptr;
    sqlite3_stmt *insertPhoto = nullptr;
    sqlite3_stmt *insertText = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO criminals VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)", -1,
        &insert, nullptr);
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO photos VALUES(?1,?2,?3,?4)", -1, &insertPhoto,
                       nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO descriptions(rowid, text) VALUES(?1,?2)", -1, &insertText,
                       nullptr);
    const auto bind = [](sqlite3_stmt *statement, int column, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement, column, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
    };

    Random random(seed);
    for (int id = 1; id <= count; ++id) {
        const bool female = random.chance(30);
        // Zipf-like: half the people share the ten most common surnames.
        const int surnameIndex
            = random.chance(50) ? random.below(10) : random.below(surnames().size());
        const NameParts &surname = surnames().at(surnameIndex);
        const QString given = random.pick(female ? femaleNames() : maleNames());
        const QString name = QStringLiteral("%1 %2 %3")
                                 .arg(female ? surname.female : surname.male, given,
                                      patronymic(random.pick(maleNames()), female));
        const QString latin = transliterate(name);
        const QString slug = latin.toLower().replace(QLatin1Char(' '), QLatin1Char('-'))
            + QLatin1Char('-') + QString::number(id);
        const QString where = country(random);
        const QString street = address(random, where);
        const QString phone = phones(random, where);
        const QString html = description(random);
        const QString extra = random.chance(50)
            ? QStringLiteral("<p><i>Дополнительно:</i> %1</p>").arg(random.pick(remarks()))
            : QString();
        const QJsonArray photos = photoList(random, slug);
        QString digits = phone;
        digits.remove(QRegularExpression(QStringLiteral("[^0-9,]")));

        sqlite3_reset(insert);
        sqlite3_bind_int(insert, 1, id);
        bind(insert, 2, slug);
        bind(insert, 3, name);
        bind(insert, 4, latin);
        bind(insert, 5, where);
        bind(insert, 6, street);
        bind(insert, 7, phone);
        bind(insert, 8, html);
        bind(insert, 9, extra);
        bind(insert, 10, QString::fromUtf8(QJsonDocument(photos).toJson(QJsonDocument::Compact)));
        bind(insert, 11, name.toLower());
        bind(insert, 12, latin.toLower());
        bind(insert, 13, street.toLower());
        bind(insert, 14, digits);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            *error = QString::fromUtf8(sqlite3_errmsg(db));
            break;
        }
        for (int k = 0; k < photos.size(); ++k) {
            sqlite3_reset(insertPhoto);
            bind(insertPhoto, 1, photos.at(k).toArray().at(0).toString());
            sqlite3_bind_int(insertPhoto, 2, id);
            sqlite3_bind_int(insertPhoto, 3, k);
            bind(insertPhoto, 4, photos.at(k).toArray().at(1).toString());
            sqlite3_step(insertPhoto);
        }
        sqlite3_reset(insertText);
        sqlite3_bind_int(insertText, 1, id);
        bind(insertText, 2, plainText(html + QLatin1Char(' ') + extra));
        sqlite3_step(insertText);
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(insertPhoto);
    sqlite3_finalize(insertText);
    const bool ok = error->isEmpty() && exec(db, "COMMIT;", error);
    sqlite3_close(db);
    return ok;
}
