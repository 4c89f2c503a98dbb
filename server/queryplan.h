#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <vector>

// A search as the service reads it from its query items, each item in the form its match needs.
struct SearchQuery
{
    QString name; // lower case
    QString country;
    QString address; // lower case
    QString digits; // the phone value's digits
    QString words; // a full-text expression: every word quoted, all of them required
    // An item with nothing to look for (a phone value without digits, a description without
    // a word): such a search finds nothing.
    bool matchesNothing = false;

    bool filters() const;
    QString key() const; // equal for searches that find the same records
};

SearchQuery parseSearch(const QMap<QString, QString> &items);

// How a search runs: one index drives it, giving rows in id order, and every other item is
// checked on those rows.
struct QueryPlan
{
    enum class Driver { Table, Name, Address, Phone, Words, Country };
    enum class Check { Name, Country, Address, Phone, Words };
    // How the total of a search with a full first page is known: every record; the records
    // of the matching names; the full-text index alone; or counting the plan's rows.
    enum class Total { Records, Names, Words, Counted };

    Driver driver = Driver::Table;
    QList<Check> checks;
    Total total = Total::Records;
};

// Names whose records together are at most this many drive a search through the name index.
qint64 sparseNames(qint64 records);

// The plan for a search in `records` records, whose name item (if any) matches names with
// `nameRecords` records in all.
QueryPlan planSearch(const SearchQuery &query, qint64 nameRecords, qint64 records);

// A plan as SQL. The page's statement takes `parameters`, then the id after which the page
// starts, the page size and the rows to skip; it yields the records' columns, id first.
//
// The range statements run the plan over the ids in one slice of the table, so that slices can
// be searched side by side: after `parameters` they take the slice's bounds (ids greater than
// the first, up to the second); rangeIds then the page size and the rows to skip.
struct QuerySql
{
    QByteArray page;
    QByteArray count; // empty when the total needs no counting
    QByteArray rangeCount;
    QByteArray rangeIds;
    QStringList parameters;
    QStringList countParameters;
};

//
// With checkedInMemory, the name, country, address and phone checks are one call of the SQL
// function checked(id), which the caller provides (the service holds those columns in memory),
// and an index drives without joining the filters table.
QuerySql assembleSql(const QueryPlan &plan, const SearchQuery &query,
                     const std::vector<int> &nameIds, bool checkedInMemory = false);
