/*
 * Remembers recent searches so that a repeated page needs no query and a later one can start near
 * its place. served and setNames record results through entry, which also keeps the recency order;
 * start and names only look, without refreshing it. Public methods take the mutex, so threads can
 * share one cache.
 */
#include "querycache.h"

QueryCache::Query &QueryCache::entry(const QString &key)
{
    const auto found = queries.find(key);
    if (found != queries.end()) {
        // splice moves the node without invalidating iterators, so place stays right.
        order.splice(order.begin(), order, found->second.place);
        return found->second;
    }
    if (int(queries.size()) >= capacity) {
        // The map entry goes first, as its key is read from the list's last node.
        queries.erase(order.back());
        order.pop_back();
    }
    order.push_front(key);
    Query &query = queries[key];
    query.place = order.begin();
    return query;
}

QueryCache::Start QueryCache::start(const QString &key, int offset)
{
    std::lock_guard<std::mutex> lock(mutex);
    Start start;
    start.skip = offset;
    const auto found = queries.find(key);
    if (found == queries.end())
        return start;
    start.total = found->second.total;
    const auto page = found->second.pages.find(offset);
    if (page != found->second.pages.end()) {
        start.ids = page->second;
        start.known = true;
    }
    const std::map<int, qint64> &cursors = found->second.cursors;
    const auto next = cursors.upper_bound(offset);
    // Takes the nearest cursor at or before offset. If 20 hits from offset 0 ended at id 57,
    // offset 60 starts after 57 and skips 40.
    if (next != cursors.begin()) {
        start.skip = offset - std::prev(next)->first;
        start.after = std::prev(next)->second;
    }
    return start;
}

void QueryCache::served(const QString &key, int offset, const std::vector<qint64> &ids,
                        qint64 total)
{
    std::lock_guard<std::mutex> lock(mutex);
    Query &query = entry(key);
    if (total >= 0)
        query.total = total;
    if (!ids.empty() && int(query.cursors.size()) + 2 <= cursorsPerQuery) {
        query.cursors[offset] = ids.front() - 1;
        query.cursors[offset + int(ids.size())] = ids.back();
    }
    if (int(query.pages.size()) < pagesPerQuery || query.pages.count(offset))
        query.pages[offset] = ids;
}

std::shared_ptr<const NameMatch> QueryCache::names(const QString &key)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = queries.find(key);
    return found == queries.end() ? nullptr : found->second.names;
}

void QueryCache::setNames(const QString &key, std::shared_ptr<const NameMatch> names)
{
    std::lock_guard<std::mutex> lock(mutex);
    entry(key).names = std::move(names);
}

int QueryCache::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(queries.size());
}
