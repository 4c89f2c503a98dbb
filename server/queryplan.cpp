/*
 * Turns a search form's items into SQL for SQLite with its FTS5 indexes. parseSearch normalises
 * the items, planSearch picks the one index or table that drives the search and the checks left
 * for its rows, and assembleSql writes the statements with their parameters. The functions run no
 * SQL and keep no state; the caller supplies the record counts and name ids they need. Driver,
 * checks and total belong together: a condition the driver does not fully settle must be among the
 * checks, or wrong rows appear.
 */
#include "queryplan.h"

#include <QRegularExpression>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace {

// FTS5 reads a doubled quotation mark inside a string as one mark.
QString quoted(const QString &text)
{
    QString escaped = text;
    return QLatin1Char('"') + escaped.replace(QLatin1Char('"'), QLatin1String("\"\""))
        + QLatin1Char('"');
}

// Every word as a quoted FTS5 string: the words must all occur, operators mean nothing. The
// words are split as the index's tokenizer splits them: letters, digits and private-use
// characters make words, everything else separates them.
QString matchExpression(const QString &text)
{
    // Typing red AND "car" red gives "red" AND "AND" AND "car": the typed operator becomes a plain
    // word and the repeat is dropped. Text made of separators alone gives an empty expression,
    // which parseSearch turns into matchesNothing.
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}\\p{Co}\\p{Mn}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList terms;
    for (const QString &word : text.split(separators, Qt::SkipEmptyParts))
        if (!terms.contains(quoted(word)))
            terms << quoted(word);
    return terms.join(QLatin1String(" AND "));
}

// Candidates for a substring of three characters or more from a trigram index: a few of its
// trigrams, spread over it; the rows are checked against the whole text afterwards.
QString trigramExpression(const QString &text)
{
    // Counted in code points, as the trigram index does, not in UTF-16 units. The text must have
    // at least three, or the last trigram below would be read from before the start; planSearch
    // chooses these drivers only then.
    const QVector<uint> characters = text.toUcs4();
    const int count = characters.size() - 2;
    // Limits the terms for long text. 40 characters have 38 trigrams, so the step is 4 and the
    // loop takes those at 0, 4 and so on up to 36; the last one, at 37, is added after it. Up to
    // 15 trigrams are all used.
    const int step = std::max(1, count / 8);
    QStringList terms;
    for (int i = 0; i < count; i += step) {
        const QString trigram
            = QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData() + i), 3);
        if (!terms.contains(quoted(trigram)))
            terms << quoted(trigram);
    }
    const QString last = QString::fromUcs4(
        reinterpret_cast<const char32_t *>(characters.constData() + count - 1), 3);
    if (!terms.contains(quoted(last)))
        terms << quoted(last);
    return terms.join(QLatin1String(" AND "));
}

QString likePattern(const QString &text)
{
    QString escaped = text;
    // The backslash has to be escaped first, or those added for % and _ would be doubled. The text
    // 50%_a becomes %50\%\_a%.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('%'), QLatin1String("\\%"))
        .replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

int characters(const QString &text)
{
    return text.toUcs4().size();
}

} // namespace

// False also for a phone item without digits or a description without words, which look like an
// empty search here; matchesNothing tells them apart.
bool SearchQuery::filters() const
{
    return !name.isEmpty() || !country.isEmpty() || !address.isEmpty() || !digits.isEmpty()
        || !words.isEmpty();
}

// Built from the normalised fields, so phone numbers typed as 12-34 and 1234 share one key. The
// separator keeps a text from counting the same under another item.
QString SearchQuery::key() const
{
    return QStringList {name, country, address, digits, words}.join(QChar(1));
}

SearchQuery parseSearch(const QMap<QString, QString> &items)
{
    SearchQuery query;
    query.name = items.value(QStringLiteral("n")).toLower();
    query.country = items.value(QStringLiteral("c"));
    query.address = items.value(QStringLiteral("a")).toLower();
    const QString phone = items.value(QStringLiteral("p"));
    for (const QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            query.digits += c;
    const QString description = items.value(QStringLiteral("d"));
    query.words = matchExpression(description);
    // An item was given but nothing searchable is left of it. This has to be tested before
    // filters() or key() is relied on, since such a search would otherwise pass for one without
    // conditions and find every record.
    query.matchesNothing = (!phone.isEmpty() && query.digits.isEmpty())
        || (!description.isEmpty() && query.words.isEmpty());
    return query;
}

// The limit up to which a name drives the search. It grows with the square root of the table: 5000
// records give 316, and below 205 records the floor of 64 applies.
qint64 sparseNames(qint64 records)
{
    return std::max<qint64>(64, qint64(std::sqrt(20.0 * double(records))));
}

// nameRecords is how many records the matching names have. With 5000 records, a name with 400 is
// over the limit of 316, so a search with an address of three characters or more is driven by the
// address index, and name and address are both checked.
QueryPlan planSearch(const SearchQuery &query, qint64 nameRecords, qint64 records)
{
    using Driver = QueryPlan::Driver;
    using Check = QueryPlan::Check;
    QueryPlan plan;
    // A name with few records drives through its index; otherwise a trigram or full-text
    // index does (the trigram ones only know substrings of three characters or more);
    // otherwise the country's index, or the table itself in id order.
    if (!query.name.isEmpty() && nameRecords <= sparseNames(records))
        plan.driver = Driver::Name;
    else if (characters(query.address) >= 3)
        plan.driver = Driver::Address;
    else if (query.digits.size() >= 3)
        plan.driver = Driver::Phone;
    else if (!query.words.isEmpty())
        plan.driver = Driver::Words;
    else if (!query.country.isEmpty())
        plan.driver = Driver::Country;

    // The trigram indexes give candidates only, so their own item is checked as well.
    if (!query.name.isEmpty() && plan.driver != Driver::Name)
        plan.checks << Check::Name;
    // Added even when the country's index drives, because assembleSql takes the country condition
    // itself from this check.
    if (!query.country.isEmpty())
        plan.checks << Check::Country;
    if (!query.address.isEmpty())
        plan.checks << Check::Address;
    if (!query.digits.isEmpty())
        plan.checks << Check::Phone;
    if (!query.words.isEmpty() && plan.driver != Driver::Words)
        plan.checks << Check::Words;

    // One condition in all: the driver's own, or one check on the table in id order.
    const bool indexed = plan.driver != Driver::Table && plan.driver != Driver::Country;
    // A name alone counts as one condition whether its index drives (0 + 1) or the table does (1 +
    // 0), so its total comes from the names. An address through its index makes two, candidates
    // and check, and has to be counted.
    const bool alone = plan.checks.size() + (indexed ? 1 : 0) == 1;
    if (!query.filters())
        plan.total = QueryPlan::Total::Records;
    else if (alone && !query.name.isEmpty())
        plan.total = QueryPlan::Total::Names;
    else if (alone && plan.driver == Driver::Words)
        plan.total = QueryPlan::Total::Words;
    else
        plan.total = QueryPlan::Total::Counted;
    return plan;
}

// Parameters are appended in the order of their question marks, so a condition and its value must
// be added together. After them the caller binds, for the page, the id to start after, the limit
// and the offset; for the ranges, the lower and upper id, then limit and offset where ids are
// listed.
QuerySql assembleSql(const QueryPlan &plan, const SearchQuery &query,
                     const std::vector<int> &nameIds, bool checkedInMemory)
{
    using Driver = QueryPlan::Driver;
    using Check = QueryPlan::Check;
    QuerySql sql;
    // The default walks the table by id; NOT INDEXED keeps SQLite from picking another index.
    QString from = QStringLiteral("filters f NOT INDEXED");
    QString key = QStringLiteral("f.id");
    QStringList where;
    // SQLite does not reorder a CROSS JOIN, so the full-text index stays the outer loop. With
    // checks in memory no column of filters is needed and the join is dropped.
    const auto byIndex = [&](const char *table, const QString &expression) {
        from = checkedInMemory ? QString::fromLatin1(table)
                               : QStringLiteral("%1 CROSS JOIN filters f ON f.id = %1.rowid")
                                     .arg(QLatin1String(table));
        key = QLatin1String(table) + QLatin1String(".rowid");
        where << QLatin1String(table) + QLatin1String(" MATCH ?");
        sql.parameters << expression;
    };
    switch (plan.driver) {
    case Driver::Name: {
        // The ids are integers, so they can go into the text directly. An empty list gives IN (),
        // which SQLite accepts and which matches nothing.
        QStringList ids;
        for (const int id : nameIds)
            ids << QString::number(id);
        from = QStringLiteral("filters f INDEXED BY filters_name");
        where << QStringLiteral("f.name_id IN (%1)").arg(ids.join(QLatin1Char(',')));
        break;
    }
    case Driver::Address:
        byIndex("address_index", trigramExpression(query.address));
        break;
    case Driver::Phone:
        byIndex("phone_index", trigramExpression(query.digits));
        break;
    case Driver::Words:
        byIndex("descriptions", query.words);
        break;
    case Driver::Country:
        // INDEXED BY makes the statement fail if the index cannot be used, so the country
        // condition must stay in the SQL.
        from = QStringLiteral("filters f INDEXED BY filters_country");
        break;
    case Driver::Table:
        break;
    }
    bool checked = false;
    for (const Check check : plan.checks) {
        // A single checked() call stands for all checks done in memory, however many there are.
        // Words stay in SQL, and so does the country when its index drives.
        if (checkedInMemory && check != Check::Words
            && !(check == Check::Country && plan.driver == Driver::Country)) {
            if (!checked)
                where << QStringLiteral("checked(%1)").arg(key);
            checked = true;
            continue;
        }
        switch (check) {
        case Check::Name:
            where << QStringLiteral("wanted_name(f.name_id)");
            break;
        case Check::Country:
            where << QStringLiteral("f.country = ?");
            sql.parameters << query.country;
            break;
        case Check::Address:
            where << QStringLiteral("f.address_lc LIKE ? ESCAPE '\\'");
            sql.parameters << likePattern(query.address);
            break;
        case Check::Phone:
            where << QStringLiteral("f.phone_digits LIKE ?");
            // Needs no ESCAPE clause, unlike the address: digits contain nothing that likePattern
            // escapes.
            sql.parameters << likePattern(query.digits);
            break;
        case Check::Words:
            where << QStringLiteral("EXISTS (SELECT 1 FROM descriptions WHERE descriptions"
                                    " MATCH ? AND rowid = %1)")
                         .arg(key);
            sql.parameters << query.words;
            break;
        }
    }
    const QString filter = where.isEmpty()
        ? QString()
        : QLatin1String(" WHERE ") + where.join(QLatin1String(" AND "));
    // The page's ids from the filters, then their records.
    sql.page = (QLatin1String("SELECT c.id, c.slug, c.name, c.translit, c.country, c.address,"
                              " c.phone, c.description, c.supplementary, c.photos FROM (SELECT ")
                + key + QLatin1String(" AS id FROM ") + from + filter
                + (where.isEmpty() ? QLatin1String(" WHERE ") : QLatin1String(" AND ")) + key
                + QLatin1String(" > ? ORDER BY ") + key
                + QLatin1String(" LIMIT ? OFFSET ?) AS hits"
                                " CROSS JOIN criminals c ON c.id = hits.id ORDER BY c.id"))
                   .toUtf8();
    // Open below and closed above, so adjoining ranges such as 0 to 1000 and 1000 to 2000 count no
    // hit twice and miss none.
    const QString range = (where.isEmpty() ? QLatin1String(" WHERE ") : QLatin1String(" AND "))
        + key + QLatin1String(" > ? AND ") + key + QLatin1String(" <= ?");
    sql.rangeCount = (QLatin1String("SELECT count(*) FROM ") + from + filter + range).toUtf8();
    sql.rangeIds = (QLatin1String("SELECT ") + key + QLatin1String(" FROM ") + from + filter + range
                    + QLatin1String(" ORDER BY ") + key + QLatin1String(" LIMIT ? OFFSET ?"))
                       .toUtf8();
    if (plan.total == QueryPlan::Total::Words) {
        // With the words as the only condition, the full-text index can count alone, without
        // visiting filters.
        sql.count = "SELECT count(*) FROM descriptions WHERE descriptions MATCH ?";
        sql.countParameters << query.words;
    } else if (plan.total == QueryPlan::Total::Counted) {
        sql.count = (QLatin1String("SELECT count(*) FROM ") + from + filter).toUtf8();
        sql.countParameters = sql.parameters;
    }
    // For totals from the records or the names no count statement is set; the caller has those
    // numbers already.
    return sql;
}
