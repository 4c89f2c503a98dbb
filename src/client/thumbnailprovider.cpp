#include "thumbnailprovider.h"

#include "thumbnailcache.h"

#include <QElapsedTimer>

#include <utility>

ThumbnailProvider::ThumbnailProvider(QNetworkAccessManager *manager, QObject *parent) :
    QObject(parent),
    loader(new ImageLoader(manager, this)),
    thumbnails(std::make_unique<ThumbnailCache>())
{
    setClock(nullptr);
}

ThumbnailProvider::~ThumbnailProvider()
{
    // The loader first: dropping the requests then starts nothing that waited for a slot.
    delete loader;
    entries.clear();
}

void ThumbnailProvider::setCapacity(qint64 bytes)
{
    thumbnails->setCapacity(bytes);
}

void ThumbnailProvider::setClock(Clock clock)
{
    if (clock) {
        this->clock = std::move(clock);
        return;
    }
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    this->clock = [started] {
        return started->elapsed();
    };
}

const ThumbnailProvider::Entry *ThumbnailProvider::entryOf(const QUrl &url) const
{
    const auto it = entries.find(url);
    return it == entries.end() ? nullptr : &it->second;
}

ThumbnailProvider::State ThumbnailProvider::state(const QUrl &url) const
{
    if (thumbnails->contains(url))
        return Loaded;
    const Entry *entry = entryOf(url);
    if (!entry)
        return NotAsked;
    if (entry->state == Failed && clock() - entry->failedAt >= retryDelay)
        return NotAsked;
    return entry->state;
}

QPixmap ThumbnailProvider::thumbnail(const QUrl &url, Priority priority)
{
    const QPixmap cached = thumbnails->find(url);
    if (!cached.isNull() || url.isEmpty())
        return cached;
    auto it = entries.find(url);
    if (it != entries.end()) {
        Entry &entry = it->second;
        if (entry.state == Loading) {
            if (priority == Shown && entry.priority == LookAhead) {
                entry.priority = Shown;
                waitingLookAhead.removeOne(url);
                request(url, entry);
            }
            return QPixmap();
        }
        if (clock() - entry.failedAt < retryDelay)
            return QPixmap();
    } else {
        it = entries.emplace(url, Entry()).first;
    }
    Entry &entry = it->second;
    entry.state = Loading;
    entry.priority = priority;
    entry.request = ImageRequest();
    if (priority == LookAhead && shownUnderWay > 0)
        waitingLookAhead.append(url); // sent once the shown ones have arrived
    else
        request(url, entry);
    return QPixmap();
}

void ThumbnailProvider::request(const QUrl &url, Entry &entry)
{
    if (entry.priority == Shown)
        ++shownUnderWay;
    // Rows not on screen go last, so that they neither go first nor hold up the shown ones.
    const auto priority
        = entry.priority == Shown ? QNetworkRequest::NormalPriority : QNetworkRequest::LowPriority;
    entry.request = loader->loadImage(
        url, kThumbnailFit, priority,
        [this, url](const QPixmap &pixmap, const QByteArray &) { arrived(url, pixmap); });
}

void ThumbnailProvider::arrived(const QUrl &url, const QPixmap &pixmap)
{
    const auto it = entries.find(url);
    if (it == entries.end())
        return;
    const bool shown = it->second.priority == Shown;
    if (pixmap.isNull()) {
        it->second.state = Failed;
        it->second.failedAt = clock();
        it->second.request = ImageRequest();
    } else {
        // Kept for every window, even when the one that asked has closed meanwhile.
        thumbnails->insert(url, pixmap);
        entries.erase(it);
    }
    if (shown && --shownUnderWay == 0)
        startLookAhead();
    emit thumbnailChanged(url);
}

void ThumbnailProvider::startLookAhead()
{
    // Hundreds may wait (a strip of many photos): they go to the loader a slice at a time, so
    // that no turn of the event loop is spent asking for all of them, and only while no shown
    // one is under way.
    constexpr qint64 sliceNs = 2'000'000;
    QElapsedTimer slice;
    slice.start();
    while (!waitingLookAhead.isEmpty() && shownUnderWay == 0) {
        if (slice.nsecsElapsed() > sliceNs) {
            if (!lookAheadPosted) {
                lookAheadPosted = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        lookAheadPosted = false;
                        startLookAhead();
                    },
                    Qt::QueuedConnection);
            }
            return;
        }
        const QUrl url = waitingLookAhead.takeFirst();
        const auto it = entries.find(url);
        if (it != entries.end() && it->second.state == Loading && !it->second.request.isPending())
            request(url, it->second);
    }
}

void ThumbnailProvider::cancel(const QUrl &url)
{
    const auto it = entries.find(url);
    if (it == entries.end() || it->second.state != Loading)
        return;
    const bool shown = it->second.priority == Shown && it->second.request.isPending();
    waitingLookAhead.removeOne(url);
    entries.erase(it); // drops its request
    if (shown && --shownUnderWay == 0)
        startLookAhead();
    emit thumbnailChanged(url);
}

void ThumbnailProvider::forgetFailures()
{
    QList<QUrl> failed;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.state == Failed) {
            failed << it->first;
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
    for (const QUrl &url : qAsConst(failed))
        emit thumbnailChanged(url);
}
