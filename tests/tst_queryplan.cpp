/*
 * Runs searches through the steps they take before a database sees them and compares each result
 * with fixed values. Typed items go through parseSearch, then planSearch chooses what drives the
 * search and what is left to check, and assembleSql turns that plan into SQL with its bound
 * parameters. A cache of page ends, page ids, totals and name matches is tested on its own, and so
 * is the JSON text writer. The tests share no state: each builds its own queries and cache, so
 * they can run in any order or alone.
 */
#include "jsontext.h"
#include "querycache.h"
#include "queryplan.h"

#include <QtTest>

// The local service's search planning, what it remembers of searches and how it writes their
// texts, without a database.
class QueryPlanTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot named X_data before X and then runs X once for each row it added. The
    // pairing goes by name, so both must be renamed together.
    void parse_data();
    void parse();
    void plan_data();
    void plan();
    void sql();
    void cursors();
    void cacheBounds();
    void jsonText_data();
    void jsonText();
};

using Driver = QueryPlan::Driver;
using Check = QueryPlan::Check;
using Total = QueryPlan::Total;
using Items = QMap<QString, QString>;
// The alias is needed here: the comma in QMap<QString, QString> would split the macro's argument
// in two.
Q_DECLARE_METATYPE(Items)
Q_DECLARE_METATYPE(Driver)
Q_DECLARE_METATYPE(QList<Check>)
Q_DECLARE_METATYPE(Total)

void QueryPlanTest::parse_data()
{
    QTest::addColumn<Items>("items");
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("words");
    // True where an item was given but leaves nothing to search for. Empty digits and words alone
    // do not say so, since a search without items has them too.
    QTest::addColumn<bool>("nothing");
    const QString d = QStringLiteral("d"), p = QStringLiteral("p");
    QTest::newRow("phone with blanks, plus and brackets")
        << Items {{p, QStringLiteral("+380 (44) 12")}} << QStringLiteral("3804412") << QString()
        << false;
    QTest::newRow("phone without digits")
        << Items {{p, QStringLiteral("+ ()")}} << QString() << QString() << true;
    // The words are quoted so that the full-text index takes NOT and OR as terms, not as its
    // operators. The lone quotation mark yields no word and must not upset the quoting.
    QTest::newRow("description, operators are words")
        << Items {{d, QStringLiteral("NOT OR \"")}} << QString()
        << QStringLiteral("\"NOT\" AND \"OR\"") << false;
    QTest::newRow("description, a word twice") << Items {{d, QStringLiteral("шрам, шрам")}}
                                               << QString() << QStringLiteral("\"шрам\"") << false;
    for (const char *lone : {"-", "*", "(", "\"", "  "})
        QTest::addRow("description %s alone", lone)
            << Items {{d, QString::fromLatin1(lone)}} << QString() << QString() << true;
    // No item at all is no restriction, so unlike the rows above it must not be taken for a search
    // that finds nothing.
    QTest::newRow("nothing given") << Items {} << QString() << QString() << false;
}

void QueryPlanTest::parse()
{
    QFETCH(Items, items);
    const SearchQuery query = parseSearch(items);
    QTEST(query.digits, "digits");
    QTEST(query.words, "words");
    QTEST(query.matchesNothing, "nothing");
    // The rows give descriptions and phones alone, so digits and words are all that could filter.
    // A search that matches nothing therefore reports no filters, and matchesNothing has to be
    // asked separately.
    QCOMPARE(query.filters(), !query.digits.isEmpty() || !query.words.isEmpty());

    // Case goes where the match ignores it; the key tells the items apart.
    const SearchQuery name = parseSearch({{QStringLiteral("n"), QStringLiteral("ИВАНОВ")}});
    const SearchQuery address = parseSearch({{QStringLiteral("a"), QStringLiteral("Иванов")}});
    QCOMPARE(name.name, QStringLiteral("иванов"));
    QCOMPARE(address.address, QStringLiteral("иванов"));
    QVERIFY(name.key() != address.key());
}

void QueryPlanTest::plan_data()
{
    QTest::addColumn<Items>("items");
    // How many records the name matches and how many there are in all are plain numbers to the
    // planner, which is why no database is needed. Rows without a name pass 0.
    QTest::addColumn<qint64>("nameRecords");
    QTest::addColumn<qint64>("records");
    QTest::addColumn<Driver>("driver");
    // What is still to be tested on the records the driver yields. A name or words that drive are
    // settled and drop out; an address, phone or country that drives stays in the list. The order
    // counts, as the lists are compared element by element.
    QTest::addColumn<QList<Check>>("checks");
    QTest::addColumn<Total>("total");
    const QString n = QStringLiteral("n"), c = QStringLiteral("c"), a = QStringLiteral("a"),
                  p = QStringLiteral("p"), d = QStringLiteral("d");
    const qint64 many = 500000;
    QTest::newRow("nothing") << Items {} << qint64(0) << many << Driver::Table << QList<Check> {}
                             << Total::Records;
    // With this row and the next the limit for a driving name is held between 3000 and 3200 of
    // 500000 records. The total comes from the names on both sides of it, because the name is the
    // sole condition.
    QTest::newRow("rare name") << Items {{n, QStringLiteral("иванов")}} << qint64(3000) << many
                               << Driver::Name << QList<Check> {} << Total::Names;
    QTest::newRow("common name") << Items {{n, QStringLiteral("ов")}} << qint64(3200) << many
                                 << Driver::Table << QList<Check> {Check::Name} << Total::Names;
    QTest::newRow("common name, address")
        << Items {{n, QStringLiteral("ов")}, {a, QStringLiteral("садовая")}} << qint64(200000)
        << many << Driver::Address << QList<Check> {Check::Name, Check::Address} << Total::Counted;
    QTest::newRow("rare name, address")
        << Items {{n, QStringLiteral("иванов")}, {a, QStringLiteral("садовая")}} << qint64(40)
        << many << Driver::Name << QList<Check> {Check::Address} << Total::Counted;
    // Two letters make no trigram, so the address cannot drive; the three digits of the phone make
    // exactly one and can.
    QTest::newRow("short address, phone")
        << Items {{a, QStringLiteral("кв")}, {p, QStringLiteral("380")}} << qint64(0) << many
        << Driver::Phone << QList<Check> {Check::Address, Check::Phone} << Total::Counted;
    // Three characters, six bytes: the trigram index finds it.
    QTest::newRow("address of three Cyrillic letters")
        << Items {{a, QStringLiteral("кие")}} << qint64(0) << many << Driver::Address
        << QList<Check> {Check::Address} << Total::Counted;
    // Two characters, six UTF-16 units.
    QTest::newRow("address of two characters beyond the BMP")
        << Items {{a, QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x81")}} << qint64(0) << many
        << Driver::Table << QList<Check> {Check::Address} << Total::Counted;
    QTest::newRow("two phone digits")
        << Items {{p, QStringLiteral("38")}} << qint64(0) << many << Driver::Table
        << QList<Check> {Check::Phone} << Total::Counted;
    QTest::newRow("words") << Items {{d, QStringLiteral("шрам")}} << qint64(0) << many
                           << Driver::Words << QList<Check> {} << Total::Words;
    QTest::newRow("words, country")
        << Items {{d, QStringLiteral("шрам")}, {c, QStringLiteral("Япония")}} << qint64(0) << many
        << Driver::Words << QList<Check> {Check::Country} << Total::Counted;
    // Both could drive here. The address goes first and the words become a check.
    QTest::newRow("long address, words")
        << Items {{a, QStringLiteral("садовая")}, {d, QStringLiteral("шрам")}} << qint64(0) << many
        << Driver::Address << QList<Check> {Check::Address, Check::Words} << Total::Counted;
    QTest::newRow("country") << Items {{c, QStringLiteral("Япония")}} << qint64(0) << many
                             << Driver::Country << QList<Check> {Check::Country} << Total::Counted;
    // 4000 of 500000 is above the limit for a name, so the country drives and the name is checked
    // on its records.
    QTest::newRow("common name, country")
        << Items {{n, QStringLiteral("ов")}, {c, QStringLiteral("Япония")}} << qint64(4000) << many
        << Driver::Country << QList<Check> {Check::Name, Check::Country} << Total::Counted;
    // A small data set still lets a name of 64 records drive, and no more.
    QTest::newRow("small set, 64 records")
        << Items {{n, QStringLiteral("ов")}} << qint64(64) << qint64(100) << Driver::Name
        << QList<Check> {} << Total::Names;
    QTest::newRow("small set, 65 records")
        << Items {{n, QStringLiteral("ов")}} << qint64(65) << qint64(100) << Driver::Table
        << QList<Check> {Check::Name} << Total::Names;
}

void QueryPlanTest::plan()
{
    QFETCH(Items, items);
    QFETCH(qint64, nameRecords);
    QFETCH(qint64, records);
    const QueryPlan plan = planSearch(parseSearch(items), nameRecords, records);
    QTEST(plan.driver, "driver");
    QTEST(plan.checks, "checks");
    QTEST(plan.total, "total");
}

void QueryPlanTest::sql()
{
    // A rare name: its ids inline; nothing to bind but the page's own three.
    SearchQuery name = parseSearch({{QStringLiteral("n"), QStringLiteral("ко")}});
    QuerySql sql = assembleSql(planSearch(name, 10, 1000), name, {3, 7});
    QVERIFY2(sql.page.contains("f.name_id IN (3,7)"), sql.page.constData());
    QVERIFY(sql.parameters.isEmpty());
    // No count query: the total of a name alone is known from its matches (Total::Names).
    QVERIFY(sql.count.isEmpty());

    // An address drives with its trigrams, then every check binds in order; LIKE's own
    // characters are taken literally.
    const SearchQuery address = parseSearch({{QStringLiteral("a"), QStringLiteral("Сад_%")},
                                             {QStringLiteral("c"), QStringLiteral("Россия")}});
    sql = assembleSql(planSearch(address, 0, 1000), address, {});
    // Placeholders bind by position, so the driver's text comes first and the checks follow in
    // plan order. "Сад_%" is lowered to five characters, which give three overlapping trigrams. In
    // the LIKE pattern the outer percent signs are wildcards, while the typed _ and % carry a
    // backslash.
    QCOMPARE(sql.parameters,
             QStringList({QStringLiteral("\"сад\" AND \"ад_\" AND \"д_%\""),
                          QStringLiteral("Россия"), QStringLiteral("%сад\\_\\%%")}));
    QVERIFY2(sql.page.contains("address_index MATCH ?"), sql.page.constData());
    QVERIFY(sql.page.indexOf("f.country = ?") < sql.page.indexOf("f.address_lc LIKE ?"));
    // Three values here plus the page's own three make six placeholders. The count query has no
    // page to bound and takes the three values alone.
    QCOMPARE(sql.page.count('?'), sql.parameters.size() + 3);
    QCOMPARE(sql.countParameters, sql.parameters);
    QVERIFY2(sql.count.startsWith("SELECT count(*) FROM address_index"), sql.count.constData());

    // Checked in memory: one call for the checks, and the index drives without a join; the
    // country the country index drives by stays in SQL.
    sql = assembleSql(planSearch(address, 0, 1000), address, {}, true);
    // The country and the LIKE pattern are no longer bound, since checked() stands for both; the
    // trigrams remain because they drive.
    QCOMPARE(sql.parameters, QStringList {QStringLiteral("\"сад\" AND \"ад_\" AND \"д_%\"")});
    QVERIFY2(sql.page.contains("FROM address_index WHERE address_index MATCH ? AND "
                               "checked(address_index.rowid) AND"),
             sql.page.constData());
    QVERIFY(!sql.page.contains("filters"));
    const SearchQuery country = parseSearch({{QStringLiteral("c"), QStringLiteral("Россия")},
                                             {QStringLiteral("p"), QStringLiteral("12")}});
    sql = assembleSql(planSearch(country, 0, 1000), country, {}, true);
    // Two digits cannot drive, so the phone goes into checked() and leaves the country as the one
    // value to bind.
    QCOMPARE(sql.parameters, QStringList {QStringLiteral("Россия")});
    QVERIFY2(sql.page.contains("f.country = ? AND checked(f.id)"), sql.page.constData());

    // A long value: eight trigrams spread over it, and its last one.
    const SearchQuery longer
        = parseSearch({{QStringLiteral("a"), QStringLiteral("abcdefghijklmnopqrstuvwxyz")}});
    sql = assembleSql(planSearch(longer, 0, 1000), longer, {});
    // 26 letters have 24 trigrams. Eight are taken at every third position, 0 to 21, and "xyz" at
    // 23 is added so that the end of the value counts too.
    QCOMPARE(sql.parameters.first(),
             QStringLiteral("\"abc\" AND \"def\" AND \"ghi\" AND \"jkl\" AND \"mno\" AND "
                            "\"pqr\" AND \"stu\" AND \"vwx\" AND \"xyz\""));

    // Words alone are counted by the full-text index by itself.
    const SearchQuery words = parseSearch({{QStringLiteral("d"), QStringLiteral("шрам руке")}});
    sql = assembleSql(planSearch(words, 0, 1000), words, {});
    QCOMPARE(sql.count, QByteArray("SELECT count(*) FROM descriptions WHERE descriptions MATCH ?"));
    QCOMPARE(sql.countParameters, QStringList {QStringLiteral("\"шрам\" AND \"руке\"")});
}

namespace {

// A page of 20 ids from first to last.
std::vector<qint64> page(qint64 first, qint64 last)
{
    std::vector<qint64> ids;
    // Nineteen ids in a row and then a gap: page(5, 90) is 5 to 23 and 90. A cursor that is
    // counted on instead of read from the page's end would show. The last id must be above first +
    // 18 to keep the page ascending.
    for (qint64 id = first; ids.size() < 19; ++id)
        ids.push_back(id);
    ids.push_back(last);
    return ids;
}

} // namespace

void QueryPlanTest::cursors()
{
    QueryCache cache;
    const QString key = QStringLiteral("k");
    QueryCache::Start start = cache.start(key, 40);
    // Nothing is known of this key yet, so all 40 rows are skipped from id 0, and -1 stands for an
    // unknown total.
    QCOMPARE(start.skip, 40);
    QCOMPARE(start.after, qint64(0));
    QCOMPARE(start.total, qint64(-1));

    cache.served(key, 0, page(5, 90), 300);
    cache.served(key, 20, page(91, 170), -1); // a further page does not know the total
    // A start is the last id before the nearest page known at or below the offset, and the rows
    // still to skip from there. Offset 45 follows the page ending in 170 at offset 40, so 5
    // remain. The first page starts after 4, one below its first id 5.
    const struct
    {
        int offset, skip;
        qint64 after;
    } expected[] = {{0, 0, 4}, {10, 10, 4}, {20, 0, 90}, {40, 0, 170}, {45, 5, 170}};
    for (const auto &row : expected) {
        start = cache.start(key, row.offset);
        QCOMPARE(start.skip, row.skip);
        QCOMPARE(start.after, row.after);
        // Still 300, although the second page was served with -1: an unknown total must not
        // replace a known one.
        QCOMPARE(start.total, qint64(300));
        // The pages served are known by their ids, the others are not.
        QCOMPARE(start.known, row.offset == 0 || row.offset == 20);
    }
    QCOMPARE(cache.start(key, 20).ids, page(91, 170));
    cache.served(key, 40, {}, -1); // past the end: known to be empty
    QVERIFY(cache.start(key, 40).known);
    QVERIFY(cache.start(key, 40).ids.empty());

    // Page ends are kept up to their bound; further pages start from the last one kept.
    for (int page = 2; page < 3000; ++page)
        cache.served(key, page * 20, ::page(page * 100, page * 100 + 50), -1);
    start = cache.start(key, 2500 * 20);
    QVERIFY(start.skip > 0);
    QVERIFY(start.skip % 20 == 0);
    // Page n ends in id n * 100 + 50. If 20 rows are to be skipped to reach page 2500, the last
    // end kept is that of page 2498, id 249850. The formula holds for whatever bound the cache
    // has.
    QCOMPARE(start.after, qint64(2500 - start.skip / 20 - 1) * 100 + 50);
}

void QueryPlanTest::cacheBounds()
{
    // Each search counts against the bound, also one whose name matched nothing; the least
    // recently asked goes first.
    QueryCache cache;
    const auto key = [](int i) {
        return QStringLiteral("q%1").arg(i);
    };
    // A match that is empty but not null: names() gives null for a search it does not remember, so
    // the two must stay distinct.
    const auto nothing = std::make_shared<const NameMatch>();
    for (int i = 0; i < QueryCache::capacity; ++i)
        cache.setNames(key(i), nothing);
    // Serving a page counts as use and moves q0 behind q1 to q10, which the ten further searches
    // then push out.
    cache.served(key(0), 0, page(1, 20), 99); // asked again
    for (int i = QueryCache::capacity; i < QueryCache::capacity + 10; ++i)
        cache.setNames(key(i), nothing);
    QCOMPARE(cache.size(), QueryCache::capacity);
    QCOMPARE(cache.start(key(0), 0).total, qint64(99));
    QCOMPARE(cache.names(key(0)), nothing);
    for (int i = 1; i <= 10; ++i)
        QVERIFY(!cache.names(key(i)));
    // The oldest search that survives, next to the last one dropped, so one eviction too many
    // would show here.
    QCOMPARE(cache.names(key(11)), nothing);
    QCOMPARE(cache.names(key(QueryCache::capacity + 9)), nothing);
}

void QueryPlanTest::jsonText_data()
{
    // Eight bytes are looked at together: what matters is where in such a group, or across
    // two of them, a character falls. Text that is not UTF-8 has no JSON of its own (null
    // here): it is read back with its faults replaced, whatever the replacement.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
    QTest::newRow("ASCII, two groups and a few")
        << QByteArray("abcdefghijklmnopqr") << QByteArray("\"abcdefghijklmnopqr\"");
    // The quotation mark is byte 7, the last of the first group, and the backslash byte 8, the
    // first of the second. The line feed ends that group at byte 15.
    QTest::newRow("escapes ending and starting a group")
        << QByteArray("abcdefg\"\\bcdefg\nh\ti\rj")
        << QByteArray("\"abcdefg\\\"\\\\bcdefg\\nh\\ti\\rj\"");
    // The zero byte is added by itself, as a plain literal would end at it. The length 11 is eight
    // letters and three control characters.
    QTest::newRow("other control characters, DEL as it is")
        << QByteArray("abcdefgh\x01\x1f\x7f", 11) + QByteArray(1, '\0') + "abcdefgh"
        << QByteArray("\"abcdefgh\\u0001\\u001f\x7f\\u0000abcdefgh\"");
    const QByteArray cyrillic = QStringLiteral("Подозревается в").toUtf8();
    QTest::newRow("two-byte letters") << cyrillic << '"' + cyrillic + '"';
    // Seven letters in front move the first Cyrillic letter to bytes 7 and 8, one in each group;
    // in the row above it starts at byte 0.
    QTest::newRow("a two-byte letter across two groups")
        << "abcdefg" + cyrillic << "\"abcdefg" + cyrillic + '"';
    QTest::newRow("a quotation mark after a letter across groups")
        << QByteArray("abcdefg\xd0\xb4\"abcdefgh") << QByteArray("\"abcdefg\xd0\xb4\\\"abcdefgh\"");
    // U+2028 may stand unescaped in JSON, so it is expected as it is, like the other characters
    // here.
    const QByteArray longer = QStringLiteral("ab\u2028cdefg\U0001F600hijklm\u00e9").toUtf8();
    QTest::newRow("three- and four-byte characters") << longer << '"' + longer + '"';
    QTest::newRow("a lone continuation byte") << QByteArray("abcdefgh\x80ijklmnop") << QByteArray();
    QTest::newRow("a letter cut off by the next group")
        << QByteArray("abcdefg\xd0ijklmnop") << QByteArray();
    QTest::newRow("a letter cut off by the end") << QByteArray("abcdefghijk\xd0") << QByteArray();
    QTest::newRow("a letter whose second byte comes first")
        << QByteArray("abcdefg\xb4\xd0ijklmnop") << QByteArray();
    // C1 BF would decode to 7F, which fits in one byte; UTF-8 allows the shortest form alone.
    QTest::newRow("an overlong form") << QByteArray("abcdefgh\xc1\xbfijklmnop") << QByteArray();
    // ED A0 80 would decode to U+D800, half of a UTF-16 pair and no character in UTF-8.
    QTest::newRow("a surrogate") << QByteArray("abcdefgh\xed\xa0\x80ijklmnop") << QByteArray();
}

void QueryPlanTest::jsonText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    std::string out;
    appendJsonText(out, text.constData(), std::size_t(text.size()));
    const QByteArray written = QByteArray::fromStdString(out);
    // Rows with faulty text have no exact bytes to compare; the checks below cover them together
    // with the rest.
    if (!json.isNull())
        QCOMPARE(written, json);
    QVERIFY(isUtf8(written));
    // What a reader makes of it: the text itself, or its faults replaced.
    QJsonParseError error;
    // The array is there because a QJsonDocument holds an array or an object at its top, not a
    // bare string.
    const QJsonArray read = QJsonDocument::fromJson('[' + written + ']', &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // For faulty text this asks for as many replacement characters, in the same places, as Qt puts
    // in when it decodes the bytes itself.
    QCOMPARE(read.at(0).toString(), QString::fromUtf8(text.constData(), text.size()));
}

QTEST_APPLESS_MAIN(QueryPlanTest)
#include "tst_queryplan.moc"
