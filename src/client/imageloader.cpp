#include "imageloader.h"

#include "replyguard.h"
#include "thumbnailcache.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadPool>

namespace {

constexpr unsigned int maxRedirects = 10;
constexpr qint64 maxPixels = 50'000'000;
constexpr int maxSide = 16384;

const char urlProperty[] = "url";
const char redirectsProperty[] = "redirects";
const char fitProperty[] = "fit";
const char withDataProperty[] = "withData";

// Redirects are followed here, hop by hop; the manager must not follow them by itself (as
// Qt 6's does by default).
bool withinLimits(QSize size)
{
    return size.isValid() && size.width() <= maxSide && size.height() <= maxSide
        && qint64(size.width()) * size.height() <= maxPixels;
}

// A GIF decodes to its logical screen, which its header may make far larger than the
// image size the reader reports.
QSize gifScreenSize(const QByteArray &data)
{
    if (data.size() < 10 || !data.startsWith("GIF8"))
        return QSize();
    const auto byte = [&data](int i) {
        return int(uchar(data.at(i)));
    };
    return QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

QImage readGuardedImage(const QByteArray &data, QSize fit, qint64 budget)
{
    if (data.isEmpty() || data.size() > kMaxImageBytes)
        return QImage();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize declared = reader.size();
    if (!withinLimits(declared))
        return QImage();
    const QSize screen = gifScreenSize(data);
    if (screen.isValid() && !withinLimits(screen))
        return QImage();
    const bool scale
        = !fit.isEmpty() && (declared.width() > fit.width() || declared.height() > fit.height());
    const QSize target
        = scale ? declared.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)) : declared;
    const auto cost = [](QSize size) {
        return qint64(size.width()) * size.height() * 4;
    };
    if (budget >= 0 && cost(target) > budget)
        return QImage();
    if (scale)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull() || !withinLimits(image.size()))
        return QImage();
    if (budget >= 0 && image.sizeInBytes() > budget)
        return QImage();
    // A reader that ignores the scaled size (or a picture whose frames differ from its header)
    // still yields nothing larger than asked for.
    if (!fit.isEmpty() && (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QPixmap decodeGuardedImage(const QByteArray &data, QSize fit)
{
    const QImage image = readGuardedImage(data, fit);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// Decoding workers queue their results here while the loader lives; its destructor cuts the
// link under the lock, so nothing is posted to a loader that is gone.
struct ImageLoader::Channel
{
    QMutex mutex;
    ImageLoader *loader = nullptr;
    struct Decoded
    {
        Key key;
        QImage image;
        QByteArray data;
    };
    QList<Decoded> decoded;
    bool drainPosted = false;
};

bool ImageLoader::Key::operator<(const Key &other) const
{
    if (url != other.url)
        return url < other.url;
    if (fit.width() != other.fit.width())
        return fit.width() < other.fit.width();
    if (fit.height() != other.fit.height())
        return fit.height() < other.fit.height();
    return withData < other.withData;
}

ImageLoader::ImageLoader(QNetworkAccessManager *manager, QObject *parent) :
    QObject(parent),
    manager(manager),
    channel(std::make_shared<Channel>()),
    thumbnailCache(std::make_unique<ThumbnailCache>())
{
    channel->loader = this;
}

ImageLoader::~ImageLoader()
{
    {
        QMutexLocker lock(&channel->mutex);
        channel->loader = nullptr;
    }
    // Nobody waits for these pictures any more: stop the transfers and free the replies.
    for (const QPointer<QNetworkReply> &reply : qAsConst(outstanding)) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void ImageLoader::loadImage(const QUrl &url, QNetworkRequest::Priority priority, QSize fit)
{
    start({url, fit.isEmpty() ? QSize() : fit, false}, priority);
}

void ImageLoader::loadPhoto(const QUrl &url, QNetworkRequest::Priority priority)
{
    start({url, QSize(), true}, priority);
}

void ImageLoader::start(const Key &key, QNetworkRequest::Priority priority)
{
    int &waiting = underWay[key];
    if (waiting++ > 0)
        return; // the request under way answers this call too
    QNetworkRequest request = guardedRequest(key.url);
    request.setPriority(priority);
    if (preferCache)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferCache);
    follow(key, request, 0);
}

void ImageLoader::follow(const Key &key, QNetworkRequest request, unsigned int redirects)
{
    markPictureRequest(request);
    QNetworkReply *reply = manager->get(request);
    reply->setProperty(urlProperty, key.url);
    reply->setProperty(redirectsProperty, redirects);
    reply->setProperty(fitProperty, key.fit);
    reply->setProperty(withDataProperty, key.withData);
    guardReply(reply, kMaxImageBytes);
    outstanding.removeAll(nullptr);
    outstanding.append(reply);
    connect(reply, &QNetworkReply::finished, this, &ImageLoader::replyFinished);
}

void ImageLoader::replyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    outstanding.removeOne(reply);
    reply->deleteLater();
    const Key key {reply->property(urlProperty).toUrl(), reply->property(fitProperty).toSize(),
                   reply->property(withDataProperty).toBool()};

    if (reply->error() != QNetworkReply::NoError) {
        deliver(key, QImage());
        return;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const unsigned int redirects = reply->property(redirectsProperty).toUInt();
        if (!target.isValid() || redirects >= maxRedirects) {
            deliver(key, QImage());
            return;
        }
        const QUrl from = reply->request().url();
        if (target.isRelative())
            target = from.resolved(target);
        // The photo host may send us elsewhere on the web, but never to local files or data,
        // and never from an encrypted address to a plain one.
        const QString scheme = target.scheme();
        const bool secure = from.scheme() == QLatin1String("https");
        if (scheme != QLatin1String("https") && (secure || scheme != QLatin1String("http"))) {
            deliver(key, QImage());
            return;
        }
        // A follow-up is a plain request: no priority, no cache preference.
        follow(key, guardedRequest(target), redirects + 1);
        return;
    }

    decode(key, reply->readAll());
}

void ImageLoader::decode(const Key &key, const QByteArray &data)
{
    // Large photos take tens of milliseconds to decode: never on the thread that paints.
    QThreadPool::globalInstance()->start([channel = channel, key, data] {
        QImage image = readGuardedImage(data, key.fit);
        QMutexLocker lock(&channel->mutex);
        ImageLoader *loader = channel->loader;
        if (!loader)
            return;
        channel->decoded.append({key, std::move(image), key.withData ? data : QByteArray()});
        if (!channel->drainPosted) {
            channel->drainPosted = true;
            QMetaObject::invokeMethod(loader, &ImageLoader::drainDecoded, Qt::QueuedConnection);
        }
    });
}

void ImageLoader::drainDecoded()
{
    // Many pictures finish at once: hand them over a slice at a time, so the event loop (and
    // with it painting and input) gets a turn in between.
    constexpr qint64 sliceNs = 4'000'000;
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        Channel::Decoded next;
        {
            QMutexLocker lock(&channel->mutex);
            if (channel->decoded.isEmpty()) {
                channel->drainPosted = false;
                return;
            }
            if (slice.nsecsElapsed() >= sliceNs) {
                QMetaObject::invokeMethod(this, &ImageLoader::drainDecoded, Qt::QueuedConnection);
                return;
            }
            next = channel->decoded.takeFirst();
        }
        deliver(next.key, next.image, next.data);
    }
}

void ImageLoader::deliver(const Key &key, const QImage &image, const QByteArray &data)
{
    const int waiting = underWay.take(key);
    const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    // Kept for every window, even when the one that asked has closed meanwhile.
    if (!pixmap.isNull() && key.fit == kThumbnailFit && !key.withData)
        thumbnailCache->insert(key.url, pixmap);
    // Bytes that do not decode are no photo either.
    const QByteArray bytes = pixmap.isNull() ? QByteArray() : data;
    for (int i = 0; i < waiting; ++i) {
        if (key.withData)
            emit photoLoaded(key.url, bytes, pixmap);
        else
            emit imageLoaded(key.url, pixmap);
    }
}
