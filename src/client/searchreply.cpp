#include "searchreply.h"

#include "tallowmereconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

namespace {

QString pageUrlPrefix()
{
    return QStringLiteral("https://") + QLatin1String(kServiceDomain) + QLatin1String("/criminal/");
}

// Countries come from a short list: every record of the same country shares one string.
QString sharedCountry(const QString &country)
{
    static QSet<QString> seen;
    if (country.isEmpty())
        return country; // null and empty stay what they were
    const auto it = seen.constFind(country);
    if (it != seen.constEnd())
        return *it;
    if (seen.size() < 512)
        seen.insert(country);
    return country;
}

Criminal readRecord(const QJsonArray &fields, const UrlJoiner &pages, const UrlJoiner &photos)
{
    Criminal record;
    record.id = fields.at(0).toInt(0);
    record.pageUrl = pages.join(fields.at(1).toString() + QLatin1Char('/'));
    record.name = fields.at(2).toString();
    record.transliteratedName = fields.at(3).toString();
    record.country = sharedCountry(fields.at(4).toString());
    record.address = fields.at(5).toString();
    record.phone = fields.at(6).toString();
    record.description = fields.at(7).toString();
    record.supplementaryDescription = fields.at(8).toString();

    const QJsonArray list = fields.at(9).toArray();
    record.photoUrls.reserve(list.size() * 2);
    for (const QJsonValue photoValue : list) {
        const QJsonArray photo = photoValue.toArray();
        if (!photo.at(1).toString().startsWith(QLatin1String("image/")))
            continue;
        const QString path = photo.at(0).toString();
        record.photoUrls.append(photos.join(thumbnailPath(path)));
        record.photoUrls.append(photos.join(path));
    }
    return record;
}

} // namespace

QString thumbnailPath(const QString &path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return path;
    QString thumbnail = path;
    return thumbnail.insert(dot, QLatin1String("-150x150"));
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
    if (records.isEmpty())
        return page;
    static const UrlJoiner pages(pageUrlPrefix());
    static const UrlJoiner photos {QLatin1String(kPhotoBaseUrl)};
    page.records.reserve(records.size());
    for (const QJsonValue value : records)
        page.records.append(readRecord(value.toArray(), pages, photos));
    return page;
}

UrlJoiner::UrlJoiner(const QString &base) :
    baseText(base),
    baseUrl(base, QUrl::TolerantMode),
    basePath(baseUrl.path(QUrl::FullyEncoded)),
    usable(baseUrl.isValid() && !baseUrl.hasQuery() && !baseUrl.hasFragment()
           && !baseUrl.host().isEmpty() && base.endsWith(QLatin1Char('/')))
{
}

QUrl UrlJoiner::join(const QString &text) const
{
    // "?" and "#" would end the path; "%" sequences are the only other thing the tolerant
    // parser treats specially, and it treats them the same way in a path of its own.
    if (!usable || text.contains(QLatin1Char('?')) || text.contains(QLatin1Char('#')))
        return QUrl(baseText + text, QUrl::TolerantMode);
    QUrl url = baseUrl;
    url.setPath(basePath + text, QUrl::TolerantMode);
    return url;
}
