#include "imageloader.h"

#include "replyguard.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <atomic>
#include <utility>

namespace {

constexpr unsigned int maxRedirects = 10;
constexpr qint64 maxPixels = 50'000'000;
constexpr int maxSide = 16384;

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

// The toolkit limits its connections per host and port.
QString hostOf(const QUrl &url)
{
    return url.host() + QLatin1Char(':')
        + QString::number(url.port(url.scheme() == QLatin1String("http") ? 80 : 443));
}

int queueOf(QNetworkRequest::Priority priority)
{
    switch (priority) {
    case QNetworkRequest::HighPriority:
        return 0;
    case QNetworkRequest::NormalPriority:
        return 1;
    default:
        return 2;
    }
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
        quint64 serial = 0;
        QImage image;
        QByteArray data;
    };
    QList<Decoded> decoded;
    bool drainPosted = false;
};

// One picture and everyone who waits for it.
struct ImageLoader::Job
{
    Key key;
    quint64 serial = 0; // tells a decoded result from one of an earlier job of the same key
    int queue = 2; // the most urgent priority asked
    std::map<quint64, Delivery> waiters;
    QNetworkRequest next; // the hop to fetch once a slot is free
    unsigned int redirects = 0;
    QString host; // of the hop waiting or under way
    std::unique_ptr<ReplyGuard> transfer;
    bool queued = false;
    // Cleared when nobody wants the picture any more: a decode not begun is skipped.
    std::shared_ptr<std::atomic_bool> wanted = std::make_shared<std::atomic_bool>(true);
};

ImageRequest::ImageRequest(ImageRequest &&other) noexcept :
    loader(std::move(other.loader)), id(std::exchange(other.id, 0))
{
}

ImageRequest &ImageRequest::operator=(ImageRequest &&other) noexcept
{
    if (this != &other) {
        cancel();
        loader = std::move(other.loader);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

ImageRequest::~ImageRequest()
{
    cancel();
}

void ImageRequest::cancel()
{
    if (loader && id)
        loader->withdraw(id);
    loader = nullptr;
    id = 0;
}

bool ImageRequest::isPending() const
{
    return loader && id && loader->isPending(id);
}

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
    QObject(parent), manager(manager), channel(std::make_shared<Channel>())
{
    channel->loader = this;
    // Decoding shares the machine with painting: a few workers, never the whole machine.
    decoders.setMaxThreadCount(qBound(1, QThread::idealThreadCount() - 1, 4));
}

ImageLoader::~ImageLoader()
{
    {
        QMutexLocker lock(&channel->mutex);
        channel->loader = nullptr;
    }
    // Nobody waits for these pictures any more: stop the transfers and the decodes.
    for (auto &entry : jobs)
        entry.second->wanted->store(false);
    decoders.clear();
    jobs.clear();
    decoders.waitForDone();
}

ImageRequest ImageLoader::loadImage(const QUrl &url, QSize fit, QNetworkRequest::Priority priority,
                                    Delivery delivery)
{
    return load({url, fit.isEmpty() ? QSize() : fit, false}, priority, std::move(delivery));
}

ImageRequest ImageLoader::loadPhoto(const QUrl &url, QNetworkRequest::Priority priority,
                                    Delivery delivery)
{
    return load({url, QSize(), true}, priority, std::move(delivery));
}

ImageRequest ImageLoader::load(const Key &key, QNetworkRequest::Priority priority,
                               Delivery delivery)
{
    const quint64 id = ++lastId;
    std::unique_ptr<Job> &slot = jobs[key];
    const bool fresh = !slot;
    if (fresh) {
        slot = std::make_unique<Job>();
        slot->key = key;
        slot->serial = id;
        slot->queue = queueOf(priority);
        slot->next = guardedRequest(key.url);
        slot->next.setPriority(priority);
        if (preferCache)
            slot->next.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                    QNetworkRequest::PreferCache);
    }
    Job *job = slot.get();
    job->waiters.emplace(id, std::move(delivery));
    requests.emplace(id, job);
    if (fresh) {
        enqueue(job);
        dispatch();
    } else if (job->queued && queueOf(priority) < job->queue) {
        // Now wanted sooner: it moves up to the queue of its new priority.
        waiting[job->queue].removeOne(job);
        job->queue = queueOf(priority);
        waiting[job->queue].append(job);
        dispatch();
    }
    return ImageRequest(this, id);
}

bool ImageLoader::isPending(quint64 id) const
{
    return requests.count(id) > 0;
}

int ImageLoader::transfersUnderWay() const
{
    int sum = 0;
    for (int count : transfersPerHost)
        sum += count;
    return sum;
}

void ImageLoader::withdraw(quint64 id)
{
    const auto it = requests.find(id);
    if (it == requests.end())
        return;
    Job *job = it->second;
    requests.erase(it);
    if (!job) // being delivered: it now is not
        return;
    job->waiters.erase(id);
    if (job->waiters.empty())
        drop(job);
}

// Nobody wants job any more.
void ImageLoader::drop(Job *job)
{
    job->wanted->store(false);
    if (job->queued)
        waiting[job->queue].removeOne(job);
    const bool transferring = job->transfer != nullptr;
    if (transferring)
        --transfersPerHost[job->host];
    const Key key = job->key;
    jobs.erase(key); // stops its transfer
    if (transferring)
        dispatchLater();
}

// A window that closes drops many requests at once: the slots they free are filled once it
// is done, not with requests it drops a moment later.
void ImageLoader::dispatchLater()
{
    if (dispatchPosted)
        return;
    dispatchPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            dispatchPosted = false;
            dispatch();
        },
        Qt::QueuedConnection);
}

void ImageLoader::enqueue(Job *job)
{
    job->host = hostOf(job->next.url());
    job->queued = true;
    waiting[job->queue].append(job);
}

void ImageLoader::dispatch()
{
    if (!manager)
        return;
    for (QList<Job *> &queue : waiting) {
        for (auto it = queue.begin(); it != queue.end();) {
            Job *job = *it;
            if (transfersPerHost.value(job->host) >= kMaxPictureTransfersPerHost) {
                ++it;
                continue;
            }
            it = queue.erase(it);
            job->queued = false;
            start(job);
        }
    }
}

void ImageLoader::start(Job *job)
{
    ++transfersPerHost[job->host];
    QNetworkRequest request = job->next;
    markPictureRequest(request);
    job->transfer = std::make_unique<ReplyGuard>(manager, request, kMaxImageBytes);
    connect(job->transfer.get(), &ReplyGuard::finished, this,
            [this, job] { transferFinished(job); });
}

void ImageLoader::transferFinished(Job *job)
{
    --transfersPerHost[job->host];
    // Inside its own signal: the guard goes once that has returned.
    ReplyGuard *guard = job->transfer.release();
    guard->deleteLater();
    const QNetworkReply *reply = guard->reply();
    const auto fail = [this, job] {
        deliver(job->key, job->serial, QImage(), QByteArray());
        dispatch();
    };

    if (reply->error() != QNetworkReply::NoError) {
        fail();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        // Redirects are followed here, hop by hop; the manager must not follow them by itself
        // (as Qt 6's does by default).
        QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!target.isValid() || job->redirects >= maxRedirects) {
            fail();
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
            fail();
            return;
        }
        // A follow-up is a plain request: no priority, no cache preference.
        job->next = guardedRequest(target);
        ++job->redirects;
        enqueue(job);
        dispatch();
        return;
    }

    decode(job, guard->reply()->readAll());
    dispatch();
}

void ImageLoader::decode(Job *job, const QByteArray &data)
{
    const Key key = job->key;
    const quint64 serial = job->serial;
    // Thumbnails are what a screen of rows waits for: they go before photos.
    const int priority = key.withData || key.fit.isEmpty() ? 0 : 1;
    // Large photos take tens of milliseconds to decode: never on the thread that paints.
    decoders.start(
        [channel = channel, wanted = job->wanted, key, serial, data] {
            if (!wanted->load())
                return;
            QImage image = readGuardedImage(data, key.fit);
            QMutexLocker lock(&channel->mutex);
            ImageLoader *loader = channel->loader;
            if (!loader)
                return;
            channel->decoded.append(
                {key, serial, std::move(image), key.withData ? data : QByteArray()});
            if (!channel->drainPosted) {
                channel->drainPosted = true;
                QMetaObject::invokeMethod(loader, &ImageLoader::drainDecoded, Qt::QueuedConnection);
            }
        },
        priority);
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
        deliver(next.key, next.serial, next.image, next.data);
    }
}

void ImageLoader::deliver(Key key, quint64 serial, const QImage &image, const QByteArray &data)
{
    const auto found = jobs.find(key);
    if (found == jobs.end() || found->second->serial != serial)
        return; // dropped meanwhile
    const std::map<quint64, Delivery> waiters = std::move(found->second->waiters);
    jobs.erase(found);
    // A delivery may drop other requests of the same picture (their owner closing): those
    // are not called any more.
    for (const auto &waiter : waiters)
        requests[waiter.first] = nullptr;
    const QPixmap pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    // Bytes that do not decode are no photo either.
    const QByteArray bytes = pixmap.isNull() ? QByteArray() : data;
    for (const auto &waiter : waiters) {
        const auto it = requests.find(waiter.first);
        if (it == requests.end())
            continue;
        requests.erase(it);
        waiter.second(pixmap, bytes);
    }
}
