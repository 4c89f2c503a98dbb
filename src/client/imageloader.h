#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>

class ImageLoader;

// Thumbnails are decoded to fit this box (twice the table's cell, for high-density screens).
inline constexpr QSize kThumbnailFit {300, 300};

// Picture transfers at once to one host (the toolkit opens six connections per host): the
// service's pages, often from the same host, always find a connection free.
inline constexpr int kMaxPictureTransfersPerHost = 4;

// One asker's wish for a picture, returned by ImageLoader and owned by whoever asked. Dropping
// or cancelling it withdraws the wish before its delivery is called; once no other request
// wants the picture, its transfer stops and a decode not yet begun is skipped. Move-only.
class ImageRequest
{
public:
    ImageRequest() = default;
    ImageRequest(ImageRequest &&other) noexcept;
    ImageRequest &operator=(ImageRequest &&other) noexcept;
    ImageRequest(const ImageRequest &) = delete;
    ImageRequest &operator=(const ImageRequest &) = delete;
    ~ImageRequest();

    void cancel();
    // Asked and not yet delivered.
    bool isPending() const;

private:
    friend class ImageLoader;
    ImageRequest(ImageLoader *loader, quint64 id) : loader(loader), id(id) { }

    QPointer<ImageLoader> loader;
    quint64 id = 0;
};

// Fetches pictures and delivers each one, or a null pixmap on any failure, once per request
// that is still held. Requests for a picture under way (same URL and fit) share its one
// transfer. Follows up to ten redirects itself, never from https down to http. A body is cut off
// (null pixmap) as soon as it passes 32 MiB. At most kMaxPictureTransfersPerHost transfers run
// per host, the rest wait by priority (then in the order asked); a waiting request's time-out
// does not run. Pictures are decoded on the loader's own bounded pool, thumbnails before photos;
// only the conversion to a pixmap runs on the caller's thread.
class ImageLoader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ImageLoader)

public:
    // image: null on any failure; data: the original bytes of a photo (empty otherwise).
    using Delivery = std::function<void(const QPixmap &image, const QByteArray &data)>;

    ImageLoader(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~ImageLoader() override;

    // Whether a picture's first request takes the disk cache's copy without asking the server.
    void setPreferCache(bool prefer) { preferCache = prefer; }
    bool prefersCache() const { return preferCache; }

    // fit: the box a picture larger than it is scaled down into while decoding; an empty size
    // means full size.
    [[nodiscard]] ImageRequest loadImage(const QUrl &url, QSize fit,
                                         QNetworkRequest::Priority priority, Delivery delivery);
    // A full-size photo with its original bytes (empty, like the picture, on any failure).
    [[nodiscard]] ImageRequest loadPhoto(const QUrl &url, QNetworkRequest::Priority priority,
                                         Delivery delivery);

    // Transfers running now, all hosts together.
    int transfersUnderWay() const;
    // Where the pictures are decoded.
    QThreadPool *decodingPool() { return &decoders; }

private:
    friend class ImageRequest;
    struct Key
    {
        QUrl url;
        QSize fit;
        bool withData = false; // a photo: delivered with its bytes
        bool operator<(const Key &other) const;
    };
    struct Job;
    struct Channel;

    ImageRequest load(const Key &key, QNetworkRequest::Priority priority, Delivery delivery);
    void withdraw(quint64 id);
    bool isPending(quint64 id) const;
    void enqueue(Job *job);
    void dispatch();
    void dispatchLater();
    void start(Job *job);
    void transferFinished(Job *job);
    void decode(Job *job, const QByteArray &data);
    void drainDecoded();
    void deliver(Key key, quint64 serial, const QImage &image, const QByteArray &data);
    void drop(Job *job);

    QPointer<QNetworkAccessManager> manager; // its owner may delete it first
    bool preferCache = false;
    bool dispatchPosted = false;
    quint64 lastId = 0;
    std::map<Key, std::unique_ptr<Job>> jobs;
    std::map<quint64, Job *> requests; // request id -> its job; null while being delivered
    QList<Job *> waiting[3]; // for a transfer slot: high, normal, low priority
    QHash<QString, int> transfersPerHost;
    std::shared_ptr<Channel> channel; // how decoding workers reach this loader while it lives
    QThreadPool decoders;
};

// Decodes a picture from untrusted bytes. Refuses (null image) a body over 32 MiB and a header
// that declares more than 50 million pixels or a side over 16384, before decoding. A picture
// larger than a non-empty fit is decoded scaled down into it, keeping its aspect ratio. A
// non-negative budget refuses a picture whose decoded form would take more bytes than that.
// Safe on any thread.
QImage readGuardedImage(const QByteArray &data, QSize fit = QSize(), qint64 budget = -1);
QPixmap decodeGuardedImage(const QByteArray &data, QSize fit = QSize());

inline constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
