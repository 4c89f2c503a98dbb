#include "searchreply.h"

#include "tallowmereconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

QString pageUrlPrefix()
{
    return QStringLiteral("https://") + QLatin1String(kServiceDomain)
        + QLatin1String("/criminal/");
}

Criminal readRecord(const QJsonArray &fields, const QString &pagePrefix, const QString &photoBase)
{
    Criminal record;
    record.id = fields.at(0).toInt(0);
    record.pageUrl = QUrl(pagePrefix + fields.at(1).toString() + QLatin1Char('/'),
                          QUrl::TolerantMode);
    record.name = fields.at(2).toString();
    record.transliteratedName = fields.at(3).toString();
    record.country = fields.at(4).toString();
    record.address = fields.at(5).toString();
    record.phone = fields.at(6).toString();
    record.description = fields.at(7).toString();
    record.supplementaryDescription = fields.at(8).toString();

    const QJsonArray photos = fields.at(9).toArray();
    record.photoUrls.reserve(photos.size() * 2);
    record.photos.reserve(photos.size() * 2);
    for (const QJsonValue photoValue : photos) {
        const QJsonArray photo = photoValue.toArray();
        if (!photo.at(1).toString().startsWith(QLatin1String("image/")))
            continue;
        const QString path = photo.at(0).toString();
        record.photoUrls.append(QUrl(photoBase + thumbnailPath(path), QUrl::TolerantMode));
        record.photoUrls.append(QUrl(photoBase + path, QUrl::TolerantMode));
        record.photos.append(QPixmap());
        record.photos.append(QPixmap());
    }
    return record;
}

} // namespace

QString thumbnailPath(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return path;
    return path.left(dot) + QLatin1String("-150x150") + path.midRef(dot);
}

SearchPage parseSearchReply(const QByteArray &body, unsigned int offset)
{
    SearchPage page;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        page.error = parseError.errorString();
        return page;
    }
    page.valid = true;

    // A top-level object reads as an empty array.
    const QJsonArray top = document.array();
    if (offset == 0)
        page.total = qMax(top.at(0).toInt(0), 0);
    else
        page.total = -1;

    const QJsonArray records = top.at(1).toArray();
    const QString pagePrefix = pageUrlPrefix();
    const QString photoBase = QLatin1String(kPhotoBaseUrl);
    page.records.reserve(records.size());
    for (const QJsonValue value : records)
        page.records.append(readRecord(value.toArray(), pagePrefix, photoBase));
    return page;
}
