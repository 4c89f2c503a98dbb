#pragma once

#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QUrl>

class QNetworkAccessManager;

// Thumbnails are decoded to fit this box (twice the table's cell, for high-density screens).
inline constexpr QSize kThumbnailFit {300, 300};

// Fetches pictures and delivers each one, or a null pixmap on any failure, exactly once per
// loadImage() call under the URL that was asked for. Follows up to ten redirects itself, never
// from https down to http. A body is cut off (null pixmap) as soon as it passes 32 MiB.
class ImageLoader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ImageLoader)

public:
    ImageLoader(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~ImageLoader() override;

    bool preferCache = false;

public slots:
    // fit: the box a picture larger than it is scaled down into while decoding; an empty size
    // means full size.
    void loadImage(const QUrl &url,
                   QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority,
                   QSize fit = QSize());

signals:
    void imageLoaded(QUrl url, QPixmap image);

private slots:
    void replyFinished();

private:
    void follow(const QUrl &url, const QNetworkRequest &request, unsigned int redirects, QSize fit);

    QNetworkAccessManager *manager;
};

// Decodes a picture from untrusted bytes. Refuses (null image) a body over 32 MiB and a header
// that declares more than 50 million pixels or a side over 16384, before decoding. A picture
// larger than a non-empty fit is decoded scaled down into it, keeping its aspect ratio. A
// non-negative budget refuses a picture whose decoded form would take more bytes than that.
// Safe on any thread.
QImage readGuardedImage(const QByteArray &data, QSize fit = QSize(), qint64 budget = -1);
QPixmap decodeGuardedImage(const QByteArray &data, QSize fit = QSize());

inline constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
