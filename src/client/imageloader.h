#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class ThumbnailCache;

// Thumbnails are decoded to fit this box (twice the table's cell, for high-density screens).
inline constexpr QSize kThumbnailFit {300, 300};

// Fetches pictures and delivers each one, or a null pixmap on any failure, exactly once per
// loadImage() call under the URL that was asked for. Calls for a picture already under way
// (same URL and fit) share its one request. Follows up to ten redirects itself, never from
// https down to http. A body is cut off (null pixmap) as soon as it passes 32 MiB. Pictures are
// decoded on the global thread pool; only the conversion to a pixmap runs on the caller's thread.
class ImageLoader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ImageLoader)

public:
    ImageLoader(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~ImageLoader() override;

    // Whether a picture's first request takes the disk cache's copy without asking the server.
    void setPreferCache(bool prefer) { preferCache = prefer; }
    bool prefersCache() const { return preferCache; }

    // The decoded thumbnails shown by every window that uses this loader.
    ThumbnailCache *thumbnails() const { return thumbnailCache.get(); }

public slots:
    // fit: the box a picture larger than it is scaled down into while decoding; an empty size
    // means full size.
    void loadImage(const QUrl &url,
                   QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority,
                   QSize fit = QSize());

    // A full-size photo with its original bytes, fetched and decoded as loadImage does;
    // delivered by photoLoaded once per call, bytes and picture empty on any failure.
    void loadPhoto(const QUrl &url,
                   QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority);

signals:
    void imageLoaded(QUrl url, QPixmap image);
    void photoLoaded(QUrl url, QByteArray data, QPixmap image);

private slots:
    void replyFinished();

private:
    struct Key
    {
        QUrl url;
        QSize fit;
        bool withData = false; // delivered by photoLoaded, with the bytes
        bool operator<(const Key &other) const;
    };
    struct Channel;

    void follow(const Key &key, QNetworkRequest request, unsigned int redirects);
    void decode(const Key &key, const QByteArray &data);
    void drainDecoded();
    void start(const Key &key, QNetworkRequest::Priority priority);
    void deliver(const Key &key, const QImage &image, const QByteArray &data = QByteArray());

    QNetworkAccessManager *manager;
    bool preferCache = false;
    QMap<Key, int> underWay; // picture -> how many loadImage() calls wait for it
    QList<QPointer<QNetworkReply>> outstanding; // aborted if the loader goes away first
    std::shared_ptr<Channel> channel; // how decoding workers reach this loader while it lives
    std::unique_ptr<ThumbnailCache> thumbnailCache;
};

// Decodes a picture from untrusted bytes. Refuses (null image) a body over 32 MiB and a header
// that declares more than 50 million pixels or a side over 16384, before decoding. A picture
// larger than a non-empty fit is decoded scaled down into it, keeping its aspect ratio. A
// non-negative budget refuses a picture whose decoded form would take more bytes than that.
// Safe on any thread.
QImage readGuardedImage(const QByteArray &data, QSize fit = QSize(), qint64 budget = -1);
QPixmap decodeGuardedImage(const QByteArray &data, QSize fit = QSize());

inline constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
