#include "imageloader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

constexpr unsigned int maxRedirects = 10;
constexpr qint64 maxBodyBytes = 32 * 1024 * 1024;
constexpr qint64 maxPixels = 50'000'000;
constexpr int maxSide = 16384;

const char urlProperty[] = "url";
const char redirectsProperty[] = "redirects";

// Redirects are followed here, hop by hop; the manager must not follow them by itself (as
// Qt 6's does by default).
QNetworkRequest hopRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    return request;
}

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

QPixmap decodeGuardedImage(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maxBodyBytes)
        return QPixmap();
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!withinLimits(reader.size()))
        return QPixmap();
    const QSize screen = gifScreenSize(data);
    if (screen.isValid() && !withinLimits(screen))
        return QPixmap();
    const QImage image = reader.read();
    if (image.isNull() || !withinLimits(image.size()))
        return QPixmap();
    return QPixmap::fromImage(image);
}

ImageLoader::ImageLoader(QNetworkAccessManager *manager, QObject *parent) :
    QObject(parent), manager(manager)
{
}

ImageLoader::~ImageLoader() = default;

void ImageLoader::loadImage(const QUrl &url, QNetworkRequest::Priority priority)
{
    QNetworkRequest request = hopRequest(url);
    request.setPriority(priority);
    if (preferCache)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::PreferCache);
    QNetworkReply *reply = manager->get(request);
    reply->setProperty(urlProperty, url);
    reply->setProperty(redirectsProperty, 0u);
    connect(reply, &QNetworkReply::finished, this, &ImageLoader::replyFinished);
}

void ImageLoader::replyFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QUrl url = reply->property(urlProperty).toUrl();

    if (reply->error() != QNetworkReply::NoError) {
        emit imageLoaded(url, QPixmap());
        return;
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        unsigned int redirects = reply->property(redirectsProperty).toUInt();
        if (!target.isValid() || redirects >= maxRedirects) {
            emit imageLoaded(url, QPixmap());
            return;
        }
        ++redirects;
        if (target.isRelative())
            target = reply->request().url().resolved(target);
        // The photo host may send us elsewhere on the web, but never to local files or data.
        const QString scheme = target.scheme();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
            emit imageLoaded(url, QPixmap());
            return;
        }
        // A follow-up is a plain request: no priority, no cache preference.
        QNetworkReply *next = manager->get(hopRequest(target));
        next->setProperty(urlProperty, url);
        next->setProperty(redirectsProperty, redirects);
        connect(next, &QNetworkReply::finished, this, &ImageLoader::replyFinished);
        return;
    }

    emit imageLoaded(url, decodeGuardedImage(reply->readAll()));
}
