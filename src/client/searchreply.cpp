#include "searchreply.h"

#include "tallowmereconfig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <cstring>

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

// JSON escapes may name half a surrogate pair; such text is no text, and what shows, copies or
// exports it would pass it on.
QString wellFormed(const QString &text)
{
    QString result;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool paired = c.isHighSurrogate() && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate();
        if (!c.isSurrogate() || paired) {
            if (!result.isNull())
                result += paired ? text.mid(i, 2) : QString(c);
            if (paired)
                ++i;
            continue;
        }
        if (result.isNull())
            result = text.left(i);
        result += QChar::ReplacementCharacter;
    }
    return result.isNull() ? text : result;
}

// Half a pair can only come from a \uD800-\uDFFF escape: the parser refuses such bytes in
// UTF-8. A body without one (the usual case) needs no look at its texts.
bool mayHoldLoneSurrogates(const QByteArray &body)
{
    static const QByteArray halfPairDigits("89abcdefABCDEF");
    // Escaped quotes are common in descriptions: memchr skips the runs between backslashes.
    const char *const end = body.constData() + body.size();
    for (const char *at = body.constData(); end - at > 3; at += 2) {
        at = static_cast<const char *>(std::memchr(at, '\\', size_t(end - at)));
        if (!at || end - at <= 3)
            return false;
        if (at[1] == 'u' && (at[2] == 'd' || at[2] == 'D') && halfPairDigits.contains(at[3]))
            return true;
    }
    return false;
}

struct RecordReader
{
    QString pagePrefix;
    bool checkSurrogates;

    QString text(const QJsonValue &value) const
    {
        return checkSurrogates ? wellFormed(value.toString()) : value.toString();
    }
    QString textAt(const QJsonArray &fields, int i) const { return text(fields.at(i)); }
    void read(const QJsonArray &fields, Criminal &record) const;
};

void RecordReader::read(const QJsonArray &fields, Criminal &record) const
{
    record.id = fields.at(0).toInt(0);
    record.pageUrl = AddressText::fromText(pagePrefix + textAt(fields, 1) + QLatin1Char('/'));
    record.name = textAt(fields, 2);
    record.transliteratedName = textAt(fields, 3);
    record.country = sharedCountry(textAt(fields, 4));
    record.address = textAt(fields, 5);
    record.phone = textAt(fields, 6);
    record.description = textAt(fields, 7);
    record.supplementaryDescription = textAt(fields, 8);

    const QJsonArray list = fields.at(9).toArray();
    record.photoUrls.reserve(list.size() * 2);
    for (const QJsonValue photoValue : list) {
        const QJsonArray photo = photoValue.toArray();
        if (!photo.at(1).toString().startsWith(QLatin1String("image/")))
            continue;
        record.photoUrls.appendServicePhoto(text(photo.at(0)));
    }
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
    static const QString pages = pageUrlPrefix();
    const RecordReader reader {pages, mayHoldLoneSurrogates(body)};
    page.records.reserve(records.size());
    for (const QJsonValue value : records) {
        page.records.append(Criminal()); // filled in place: no copy of its texts
        reader.read(value.toArray(), page.records.last());
    }
    return page;
}
