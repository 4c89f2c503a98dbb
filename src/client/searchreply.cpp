#include "searchreply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <cstring>

namespace {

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
    record.pageUrl = AddressText::servicePage(textAt(fields, 1));
    record.name = textAt(fields, 2);
    record.transliteratedName = textAt(fields, 3);
    record.country = sharedCountry(textAt(fields, 4));
    record.address = textAt(fields, 5);
    record.phone = textAt(fields, 6);
    record.description = textAt(fields, 7);
    record.supplementaryDescription = textAt(fields, 8);

    const QJsonArray list = fields.at(9).toArray();
    for (const QJsonValue photoValue : list) {
        const QJsonArray photo = photoValue.toArray();
        if (!photo.at(1).toString().startsWith(QLatin1String("image/")))
            continue;
        record.photoUrls.appendServicePhoto(text(photo.at(0)));
    }
    record.photoUrls.squeeze();
}

// Reads the pages the service writes straight from their bytes into the records: [total,
// [record, ...]], every record of the ten fields the service writes, numbers whole and of at most
// nine digits, texts of valid UTF-8 whose escapes name no surrogate. Everything else, errors
// included, it leaves to the general JSON reader (read() says false): what both read, they read
// alike.
class DirectReader
{
public:
    explicit DirectReader(const QByteArray &body) :
        at(body.constData()), end(body.constData() + body.size())
    {
    }
    bool read(SearchPage &page, unsigned int offset);

private:
    // A string's bytes between its quotes, and its length in UTF-16 units.
    struct Span
    {
        const char *begin;
        const char *close;
        int units;
        bool plain; // ASCII without escapes: its bytes are its text
    };

    void skipBlanks()
    {
        while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    }
    bool next(char c)
    {
        skipBlanks();
        return at < end && *at == c;
    }
    bool take(char c)
    {
        if (!next(c))
            return false;
        ++at;
        return true;
    }
    bool number(int &value);
    bool span(Span &s);
    template <typename Out> static bool scan(const Span &s, Out &out);
    bool text(QString &out);
    static int sequence(const char *p, const char *end, uint &code);
    static bool firstLetterBlock(const Span &s, uint &block);
    bool utf8Text(CompactText &out);
    static bool decoded(const Span &s, QString &out);
    bool record(Criminal &record);

    const char *at;
    const char *const end;
    QByteArray scratch; // a string's UTF-8 on its way
};

bool DirectReader::number(int &value)
{
    skipBlanks();
    const char *p = at;
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    const char *const digits = p;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 10)
        ++p;
    const auto count = p - digits;
    if (count == 0 || count > 9 || (count > 1 && *digits == '0'))
        return false;
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E' || (*p >= '0' && *p <= '9')))
        return false;
    int magnitude = 0;
    for (const char *d = digits; d < p; ++d)
        magnitude = magnitude * 10 + (*d - '0');
    value = negative ? -magnitude : magnitude;
    at = p;
    return true;
}

// From the opening quote at `at`: where the string ends and how long it is. The length counts
// one unit for each escape and each byte that leads a UTF-8 sequence, two for a four-byte one:
// exact for what scan() takes, and never less than what it writes before it refuses.
bool DirectReader::span(Span &s)
{
    if (!next('"'))
        return false;
    const char *p = at + 1;
    s.begin = p;
    int units = 0;
    bool plain = true;
    while (p < end) {
        const auto c = uchar(*p);
        if (c == '"') {
            s.close = p;
            s.units = units;
            s.plain = plain;
            return true;
        }
        if (c == '\\') {
            const int length = end - p > 1 && p[1] == 'u' ? 6 : 2;
            if (end - p < length) // never a pointer past the end, even for a body cut short
                return false;
            plain = false;
            p += length;
            ++units;
            continue;
        }
        if (c >= 0x80) {
            plain = false;
            units += (c & 0xc0) != 0x80;
            units += c >= 0xf0;
        } else {
            ++units;
        }
        ++p;
    }
    return false;
}

// The well-formed UTF-8 sequence of two to four bytes at p, before end: its length and code
// point, or 0 (overlong forms, surrogates and what lies past U+10FFFF are not well formed).
int DirectReader::sequence(const char *p, const char *end, uint &code)
{
    const auto c = uchar(*p);
    const auto continued = [&](int count) {
        if (end - p <= count)
            return false;
        for (int i = 1; i <= count; ++i)
            if ((uchar(p[i]) & 0xc0) != 0x80)
                return false;
        return true;
    };
    if (c >= 0xc2 && c < 0xe0 && continued(1)) {
        code = ((c & 0x1f) << 6) | (uchar(p[1]) & 0x3f);
        return 2;
    }
    if (c >= 0xe0 && c < 0xf0 && continued(2)) {
        code = ((c & 0x0f) << 12) | ((uchar(p[1]) & 0x3f) << 6) | (uchar(p[2]) & 0x3f);
        return code >= 0x800 && (code < 0xd800 || code > 0xdfff) ? 3 : 0;
    }
    if (c >= 0xf0 && c < 0xf5 && continued(3)) {
        code = ((c & 0x07) << 18) | ((uchar(p[1]) & 0x3f) << 12) | ((uchar(p[2]) & 0x3f) << 6)
            | (uchar(p[3]) & 0x3f);
        return code >= 0x10000 && code <= 0x10ffff ? 4 : 0;
    }
    return 0;
}

// Hands each escape's unit, each ASCII byte and each checked UTF-8 sequence of the string to
// out; false at the first thing the general reader is to have.
template <typename Out> bool DirectReader::scan(const Span &s, Out &out)
{
    const auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (const char *p = s.begin; p < s.close;) {
        const auto c = uchar(*p);
        if (c == '\\') {
            char16_t unit = 0;
            switch (p[1]) {
            case '"':
            case '\\':
            case '/':
                unit = char16_t(p[1]);
                break;
            case 'b':
                unit = 0x08;
                break;
            case 'f':
                unit = 0x0c;
                break;
            case 'n':
                unit = 0x0a;
                break;
            case 'r':
                unit = 0x0d;
                break;
            case 't':
                unit = 0x09;
                break;
            case 'u': {
                int value = 0;
                for (int i = 2; i < 6; ++i) {
                    const int digit = hex(p[i]);
                    if (digit < 0)
                        return false;
                    value = value * 16 + digit;
                }
                if (value >= 0xd800 && value <= 0xdfff)
                    return false; // pairs and halves: the general reader's
                unit = char16_t(value);
                p += 4;
                break;
            }
            default:
                return false;
            }
            out.escaped(unit);
            p += 2;
        } else if (c < 0x80) {
            out.ascii(char(c));
            ++p;
        } else {
            uint code;
            const int length = sequence(p, s.close, code);
            if (!length)
                return false;
            out.sequence(p, length, code);
            p += length;
        }
    }
    return true;
}

// Writes UTF-16; span() measured the room.
struct Utf16Out
{
    QChar *out;
    void escaped(char16_t unit) { *out++ = QChar(unit); }
    void ascii(char c) { *out++ = QChar(char16_t(c)); }
    void sequence(const char *, int, uint code)
    {
        if (code >= 0x10000) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(char16_t(code));
        }
    }
};

// Writes UTF-8: never more bytes than the string's own, escapes being longer than what they
// stand for.
struct Utf8Out
{
    char *out;
    void escaped(char16_t unit)
    {
        if (unit < 0x80) {
            *out++ = char(unit);
        } else if (unit < 0x800) {
            *out++ = char(0xc0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3f));
        } else {
            *out++ = char(0xe0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3f));
            *out++ = char(0x80 | (unit & 0x3f));
        }
    }
    void ascii(char c) { *out++ = c; }
    void sequence(const char *bytes, int size, uint)
    {
        std::memcpy(out, bytes, size_t(size));
        out += size;
    }
};

// Writes CompactText's one-byte form; the same bytes as CompactText::fromValidUtf8 of its UTF-8.
struct CompactOut
{
    CompactTextWriter writer;
    void escaped(char16_t unit)
    {
        if (unit < 0x80)
            writer.ascii(char(unit));
        else
            writer.character(unit, unit < 0x800 ? 2 : 3);
    }
    void ascii(char c) { writer.ascii(c); }
    void sequence(const char *, int size, uint code) { writer.character(code, size); }
};

bool DirectReader::decoded(const Span &s, QString &out)
{
    if (s.plain) {
        out = QString::fromLatin1(s.begin, int(s.close - s.begin));
        return true;
    }
    out = QString(s.units, Qt::Uninitialized);
    Utf16Out sink {out.data()};
    return scan(s, sink);
}

// The block of the string's first letter beyond ASCII (CompactText::blockOf), 0 for none; false
// when an escaped character (\u) or bytes that are not UTF-8 come first: then the string is
// decoded first.
bool DirectReader::firstLetterBlock(const Span &s, uint &block)
{
    block = 0;
    for (const char *p = s.begin; p < s.close;) {
        const auto c = uchar(*p);
        if (c == '\\') {
            if (p[1] == 'u')
                return false;
            p += 2;
            continue;
        }
        if (c < 0x80) {
            ++p;
            continue;
        }
        uint code;
        const int length = sequence(p, s.close, code);
        if (!length)
            return false;
        block = CompactText::blockOf(code);
        if (block)
            return true;
        p += length;
    }
    return true;
}

bool DirectReader::utf8Text(CompactText &out)
{
    Span s;
    if (!span(s))
        return false;
    const int length = int(s.close - s.begin);
    if (s.plain) {
        out = CompactText::fromValidUtf8(s.begin, length);
        at = s.close + 1;
        return true;
    }
    // Straight to the one-byte form where the string's first letter tells its block; no byte of
    // the string takes more than two there.
    uint block;
    if (firstLetterBlock(s, block) && block) {
        scratch.resize(2 * length + 2);
        CompactOut sink {CompactTextWriter(scratch.data(), block)};
        if (!scan(s, sink))
            return false;
        if (sink.writer.shorter()) {
            out = sink.writer.text();
            at = s.close + 1;
            return true;
        }
    }
    scratch.resize(length);
    Utf8Out sink {scratch.data()};
    if (!scan(s, sink))
        return false;
    out = CompactText::fromValidUtf8(scratch.constData(), int(sink.out - scratch.data()));
    at = s.close + 1;
    return true;
}

bool DirectReader::text(QString &out)
{
    Span s;
    if (!span(s) || !decoded(s, out))
        return false;
    at = s.close + 1;
    return true;
}

bool DirectReader::record(Criminal &record)
{
    // A plain name or path goes on as its bytes; any other is decoded, which checks it.
    Span slug;
    if (!take('[') || !number(record.id) || !take(',') || !span(slug))
        return false;
    if (slug.plain) {
        record.pageUrl = AddressText::servicePage(slug.begin, int(slug.close - slug.begin));
    } else {
        QString name;
        if (!decoded(slug, name))
            return false;
        record.pageUrl = AddressText::servicePage(name);
    }
    at = slug.close + 1;
    QString country;
    if (!take(',') || !text(record.name) || !take(',') || !utf8Text(record.transliteratedName)
        || !take(',') || !text(country) || !take(',') || !utf8Text(record.address) || !take(',')
        || !utf8Text(record.phone) || !take(',') || !utf8Text(record.description) || !take(',')
        || !utf8Text(record.supplementaryDescription) || !take(',') || !take('['))
        return false;
    record.country = sharedCountry(country);
    if (next(']')) {
        ++at;
        return take(']');
    }
    do {
        Span path;
        Span type;
        if (!take('[') || !span(path))
            return false;
        at = path.close + 1;
        if (!take(',') || !span(type))
            return false;
        at = type.close + 1;
        if (!take(']'))
            return false;
        bool image;
        if (type.plain) {
            image = type.close - type.begin >= 6 && std::memcmp(type.begin, "image/", 6) == 0;
        } else {
            QString decodedType;
            if (!decoded(type, decodedType))
                return false;
            image = decodedType.startsWith(QLatin1String("image/"));
        }
        if (path.plain) {
            if (image)
                record.photoUrls.appendServicePhoto(path.begin, int(path.close - path.begin));
        } else {
            QString decodedPath;
            if (!decoded(path, decodedPath))
                return false;
            if (image)
                record.photoUrls.appendServicePhoto(decodedPath);
        }
    } while (take(','));
    record.photoUrls.squeeze();
    return take(']') && take(']');
}

bool DirectReader::read(SearchPage &page, unsigned int offset)
{
    int total = 0;
    if (!take('[') || !number(total) || !take(',') || !take('['))
        return false;
    if (next(']')) {
        ++at;
    } else {
        do {
            page.records.append(Criminal()); // filled in place: no copy of its texts
            if (!record(page.records.last()))
                return false;
        } while (take(','));
        if (!take(']'))
            return false;
    }
    if (!take(']'))
        return false;
    skipBlanks();
    if (at != end)
        return false;
    page.valid = true;
    page.total = offset == 0 ? qMax(total, 0) : -1;
    return true;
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
    if (DirectReader(body).read(page, offset))
        return page;
    return parseSearchReplyThroughDocument(body, offset);
}

SearchPage parseSearchReplyThroughDocument(const QByteArray &body, unsigned int offset)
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
    const RecordReader reader {mayHoldLoneSurrogates(body)};
    page.records.reserve(records.size());
    for (const QJsonValue value : records) {
        page.records.append(Criminal()); // filled in place: no copy of its texts
        reader.read(value.toArray(), page.records.last());
    }
    return page;
}
