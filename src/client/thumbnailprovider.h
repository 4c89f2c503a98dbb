#pragma once

#include "imageloader.h"

#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class QNetworkAccessManager;
class ThumbnailCache;

// The one owner of the thumbnails every window shows (GUI thread only): it holds the image
// loader and the cache of decoded thumbnails, knows where each address stands, and asks for a
// thumbnail at most once while it is under way, and again after a failure only once the retry
// delay has passed. Thumbnails shown now go first; look-ahead ones wait until none of those is
// under way. Every change of an address's state is announced once, for every row or tile that
// shows that address.
class ThumbnailProvider : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ThumbnailProvider)

public:
    enum Priority { Shown, LookAhead };
    enum State {
        NotAsked, // also: evicted from the cache, or failed longer ago than the retry delay
        Loading,
        Failed, // within the retry delay
        Loaded
    };
    Q_ENUM(State)

    // A monotonic clock in milliseconds.
    using Clock = std::function<qint64()>;

    explicit ThumbnailProvider(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~ThumbnailProvider() override;

    ImageLoader *imageLoader() const { return loader; }
    ThumbnailCache *cache() const { return thumbnails.get(); }
    // Bytes of decoded thumbnails kept; the least recently used go first.
    void setCapacity(qint64 bytes);

    // The thumbnail of url when it is held; otherwise a null pixmap, and url is asked for
    // unless it is under way or failed within the retry delay. A shown request overtakes a
    // look-ahead one of the same address still waiting.
    QPixmap thumbnail(const QUrl &url, Priority priority = Shown);
    State state(const QUrl &url) const;
    // Withdraws the request for url (nothing when it is not under way); the transfer stops
    // unless another part of the program wants the same picture. Announced as a change, so
    // that anything still showing url asks again when painted.
    void cancel(const QUrl &url);
    // Forgets every failure at once (the service answers again): announced for each address.
    void forgetFailures();

    // A failed thumbnail is asked for again when shown this long after the failure.
    void setRetryDelay(int ms) { retryDelay = ms; }
    void setClock(Clock clock);

signals:
    void thumbnailChanged(const QUrl &url);

private:
    struct Entry
    {
        State state = Loading;
        Priority priority = Shown;
        qint64 failedAt = 0; // on clock
        ImageRequest request; // none while a look-ahead waits for the shown ones
    };

    void request(const QUrl &url, Entry &entry);
    void arrived(const QUrl &url, const QPixmap &pixmap);
    void startLookAhead();
    const Entry *entryOf(const QUrl &url) const;

    ImageLoader *loader;
    std::unique_ptr<ThumbnailCache> thumbnails;
    std::map<QUrl, Entry> entries; // addresses under way or failed
    QList<QUrl> waitingLookAhead;
    int shownUnderWay = 0;
    bool lookAheadPosted = false; // the next slice of look-ahead requests
    int retryDelay = 30000; // ms
    Clock clock;
};
