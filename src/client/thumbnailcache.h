#pragma once

#include <QCache>
#include <QPixmap>
#include <QUrl>

// Decoded thumbnails by address, least recently used first out once their bytes pass the
// capacity. Shared by every window that shows thumbnails, so their memory follows what is on
// screen rather than what was ever loaded. GUI thread only.
class ThumbnailCache
{
    Q_DISABLE_COPY(ThumbnailCache)

public:
    explicit ThumbnailCache(qint64 capacity = kDefaultCapacity);

    // The picture for url, null when it is not held; counts as a use.
    QPixmap find(const QUrl &url);
    bool contains(const QUrl &url) const;
    // Keeps pixmap under url, evicting the least recently used as needed. A null pixmap or one
    // larger than the whole capacity is not kept.
    void insert(const QUrl &url, const QPixmap &pixmap);
    void remove(const QUrl &url);
    void clear();

    void setCapacity(qint64 bytes);
    qint64 capacity() const;
    qint64 usedBytes() const;
    int count() const;

    static qint64 costOf(const QPixmap &pixmap);

    static constexpr qint64 kDefaultCapacity = 64 * 1024 * 1024;

private:
    QCache<QUrl, QPixmap> cache;
};
