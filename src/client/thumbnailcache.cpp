/*
 * Wraps a toolkit cache whose cost is each picture's size in bytes, so the capacity bounds memory,
 * not the number of pictures; find renews an entry's place in the eviction order, contains does
 * not.
 */
#include "thumbnailcache.h"

#include <QVariant>

#include <limits>

namespace {

// The toolkit's cache counts its cost in an int.
int boundedCost(qint64 bytes)
{
    return int(qBound(qint64(0), bytes, qint64(std::numeric_limits<int>::max())));
}

} // namespace

ThumbnailCache::ThumbnailCache(qint64 capacity)
{
    setCapacity(capacity);
}

QPixmap ThumbnailCache::find(const QUrl &url)
{
    const QPixmap *pixmap = cache.object(url);
    return pixmap ? *pixmap : QPixmap();
}

bool ThumbnailCache::contains(const QUrl &url) const
{
    return cache.contains(url);
}

void ThumbnailCache::insert(const QUrl &url, const QPixmap &pixmap)
{
    // Any older picture under url goes too, so find cannot return a stale one.
    if (pixmap.isNull() || costOf(pixmap) > capacity()) {
        cache.remove(url);
        return;
    }
    cache.insert(url, new QPixmap(pixmap), boundedCost(costOf(pixmap)));
}

void ThumbnailCache::remove(const QUrl &url)
{
    cache.remove(url);
}

void ThumbnailCache::clear()
{
    cache.clear();
}

void ThumbnailCache::setCapacity(qint64 bytes)
{
    cache.setMaxCost(boundedCost(bytes));
}

qint64 ThumbnailCache::capacity() const
{
    return cache.maxCost();
}

qint64 ThumbnailCache::usedBytes() const
{
    return cache.totalCost();
}

int ThumbnailCache::count() const
{
    return cache.count();
}

qint64 ThumbnailCache::costOf(const QPixmap &pixmap)
{
    // Widened before multiplying, so large pictures do not overflow an int: 150 x 150 at depth 32
    // costs 90000 bytes.
    return qint64(pixmap.width()) * pixmap.height() * qMax(pixmap.depth(), 8) / 8;
}
