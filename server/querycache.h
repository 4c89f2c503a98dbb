#pragma once

#include <QHash>
#include <QString>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

// The names one name item matches, found in the list of distinct names.
struct NameMatch
{
    std::vector<int> ids;
    std::vector<char> wanted; // by name id; empty when nothing matched
    qint64 total = 0; // their records
};

// What the service remembers of the searches asked last, for one database file: each one's
// total, its matching names and where each page served ended, so that the next page starts
// there. Bounded on every insertion: the least recently asked search goes first.
class QueryCache
{
public:
    static constexpr int capacity = 1024;
    static constexpr int cursorsPerQuery = 2048;

    // Where the page at offset starts: after the id `after`, skipping `skip` hits.
    struct Start
    {
        int skip = 0;
        qint64 after = 0;
        qint64 total = -1; // -1: not known yet
        std::vector<qint64> ids; // the page's own ids, when it was served before
        bool known = false; // whether ids are those (an empty page as well)
    };
    static constexpr int pagesPerQuery = 16;
    Start start(const QString &key, int offset);
    // The page served at offset with these ids (in order); the total once known (-1
    // otherwise).
    void served(const QString &key, int offset, const std::vector<qint64> &ids, qint64 total);

    std::shared_ptr<const NameMatch> names(const QString &key);
    void setNames(const QString &key, std::shared_ptr<const NameMatch> names);

    int size() const;

private:
    struct Query
    {
        qint64 total = -1;
        std::map<int, qint64> cursors; // offset -> every hit from there has a greater id
        std::map<int, std::vector<qint64>> pages; // offset -> its ids, the first pages asked
        std::shared_ptr<const NameMatch> names;
        std::list<QString>::iterator place;
    };
    struct Hash
    {
        std::size_t operator()(const QString &text) const { return qHash(text); }
    };
    Query &entry(const QString &key); // with mutex held

    mutable std::mutex mutex;
    std::list<QString> order; // most recent first
    std::unordered_map<QString, Query, Hash> queries;
};
