#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPixmap>
#include <QUrl>

class QNetworkAccessManager;

// Fetches pictures and delivers each one, or a null pixmap on any failure, exactly once per
// loadImage() call under the URL that was asked for. Follows up to ten redirects itself.
class ImageLoader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ImageLoader)

public:
    ImageLoader(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~ImageLoader() override;

    bool preferCache = false;

public slots:
    void loadImage(const QUrl &url,
                   QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority);

signals:
    void imageLoaded(QUrl url, QPixmap image);

private slots:
    void replyFinished();

private:
    QNetworkAccessManager *manager;
};

// Decodes a picture from untrusted bytes. Refuses (null pixmap) a body over 32 MiB and a
// header that declares more than 50 million pixels or a side over 16384, before decoding.
QPixmap decodeGuardedImage(const QByteArray &data);
