#include "querycache.h"

QueryCache::Query &QueryCache::entry(const QString &key)
{
    const auto found = queries.find(key);
    if (found != queries.end()) {
        order.splice(order.begin(), order, found->second.place);
        return found->second;
    }
    if (int(queries.size()) >= capacity) {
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
    const std::map<int, qint64> &cursors = found->second.cursors;
    const auto next = cursors.upper_bound(offset);
    if (next != cursors.begin()) {
        start.skip = offset - std::prev(next)->first;
        start.after = std::prev(next)->second;
    }
    return start;
}

void QueryCache::served(const QString &key, int offset, int count, qint64 first, qint64 last,
                        qint64 total)
{
    std::lock_guard<std::mutex> lock(mutex);
    Query &query = entry(key);
    if (total >= 0)
        query.total = total;
    if (count > 0 && int(query.cursors.size()) + 2 <= cursorsPerQuery) {
        query.cursors[offset] = first - 1;
        query.cursors[offset + count] = last;
    }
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
