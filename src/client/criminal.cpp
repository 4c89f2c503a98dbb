#include "criminal.h"

#include "searchreply.h"
#include "tallowmereconfig.h"

#include <QStringView>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

QString photoBase()
{
    static const QString base = QLatin1String(kPhotoBaseUrl);
    return base;
}

// The recipe of a DerivedText is a row of unsigned numbers, seven bits a byte, low first: the
// text's length, then its pieces. A piece is a copy, (length << 1) and the distance of its start
// past the end of the one before in the source, or literal characters, (count << 1 | 1) and
// each one's UTF-16 unit.
void appendNumber(QByteArray &recipe, uint value)
{
    while (value >= 0x80) {
        recipe.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    recipe.append(char(value));
}

uint takeNumber(const char *&at, const char *end)
{
    uint value = 0;
    for (int shift = 0; at < end && shift < 32; shift += 7) {
        const auto byte = uchar(*at++);
        value |= uint(byte & 0x7f) << shift;
        if (byte < 0x80)
            break;
    }
    return value;
}

// The code point of the UTF-8 sequence at p, and how many bytes it takes; a byte that starts
// no sequence, or a cut one, reads as U+FFFD of one byte.
int decodeOne(const char *p, const char *end, uint &code)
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
    if (c < 0x80) {
        code = c;
        return 1;
    }
    if (c >= 0xc2 && c < 0xe0 && continued(1)) {
        code = ((c & 0x1f) << 6) | (uchar(p[1]) & 0x3f);
        return 2;
    }
    if (c >= 0xe0 && c < 0xf0 && continued(2)) {
        code = ((c & 0x0f) << 12) | ((uchar(p[1]) & 0x3f) << 6) | (uchar(p[2]) & 0x3f);
        if (code >= 0x800 && (code < 0xd800 || code > 0xdfff))
            return 3;
    }
    if (c >= 0xf0 && c < 0xf5 && continued(3)) {
        code = ((c & 0x07) << 18) | ((uchar(p[1]) & 0x3f) << 12) | ((uchar(p[2]) & 0x3f) << 6)
            | (uchar(p[3]) & 0x3f);
        if (code >= 0x10000 && code <= 0x10ffff)
            return 4;
    }
    code = QChar::ReplacementCharacter;
    return 1;
}

// The first byte at or after p that is not ASCII, or end.
const char *skipAscii(const char *p, const char *end)
{
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            break;
    }
    while (p < end && uchar(*p) < 0x80)
        ++p;
    return p;
}

// The code point at p of a CompactText's characters, in the form that base gives (0: UTF-8),
// and how many bytes it takes.
int decodeCompact(const char *p, const char *end, uint base, uint &code)
{
    const auto c = uchar(*p);
    if (c < 0x80) {
        code = c;
        return 1;
    }
    if (!base)
        return decodeOne(p, end, code);
    if (c != CompactText::formMark) {
        code = base + (c - 0x80);
        return 1;
    }
    if (end - p < 2) {
        code = QChar::ReplacementCharacter;
        return 1;
    }
    return 1 + decodeOne(p + 1, end, code);
}

// Decodes characters until either end, in the form that base gives. Returns where the units end.
QChar *decodeUnits(const char *p, const char *end, uint base, QChar *out, QChar *outEnd)
{
    while (p < end && out < outEnd) {
        uint code;
        const int bytes = decodeCompact(p, end, base, code);
        if (code >= 0x10000) {
            if (outEnd - out < 2)
                break;
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(char16_t(code));
        }
        p += bytes;
    }
    return out;
}

// Shorter matches go as characters: a copy costs about as much as two of them.
constexpr int shortestCopy = 3;
// How far past the last piece a copy is looked for, and for how many characters in all, for
// each character of text and source: a text that does not follow its source costs bounded time.
constexpr int searchWindow = 1024;
constexpr int searchBudget = 32;

} // namespace

CompactText::CompactText(const QString &text)
{
    if (!text.isNull()) {
        const QByteArray utf8 = text.toUtf8(); // a lone surrogate as "?"
        *this = fromValidUtf8(utf8.constData(), utf8.size());
    }
}

CompactText CompactText::fromUtf8(const QByteArray &utf8)
{
    if (utf8.isNull())
        return CompactText();
    const char *const end = utf8.constData() + utf8.size();
    const char *p = utf8.constData();
    for (p = skipAscii(p, end); p < end; p = skipAscii(p, end)) {
        uint code;
        const int length = decodeOne(p, end, code);
        if (code == QChar::ReplacementCharacter && length == 1)
            break;
        p += length;
    }
    if (p == end)
        return fromValidUtf8(utf8.constData(), utf8.size());
    // Each byte that is not UTF-8 becomes U+FFFD.
    QByteArray valid(utf8.constData(), int(p - utf8.constData()));
    while (p < end) {
        uint code;
        const int length = decodeOne(p, end, code);
        if (code == QChar::ReplacementCharacter && length == 1)
            valid += "\xef\xbf\xbd";
        else
            valid.append(p, length);
        p += length;
    }
    return fromValidUtf8(valid.constData(), valid.size());
}

CompactText CompactText::fromValidUtf8(const char *utf8, int size)
{
    CompactText text;
    if (!utf8)
        return text;
    const char *const end = utf8 + size;
    const char *const ascii = skipAscii(utf8, end);
    uint block = 0;
    for (const char *p = ascii; p < end && !block;) {
        uint code;
        p += decodeOne(p, end, code);
        block = blockOf(code);
    }
    if (!block) {
        text.bytes = QByteArray(utf8, size);
        return text;
    }

    // The one-byte form, kept when it is shorter than the UTF-8: given up once it is as long.
    // Texts up to 64 KiB are written in room kept for the next.
    thread_local std::vector<char> keptRoom;
    std::vector<char> ownRoom;
    std::vector<char> &room = size <= 65536 ? keptRoom : ownRoom;
    if (room.size() < size_t(size) + 8)
        room.resize(size_t(size) + 8);
    CompactTextWriter writer(room.data(), block);
    const uint base = block << 7;
    for (const char *p = utf8; p < ascii; ++p)
        writer.ascii(*p);
    const char *p = ascii;
    while (p < end && writer.written() < size) {
        // ASCII and the block's two-byte characters at once: they take turns every few bytes
        // in the service's texts.
        if (end - p > 1) {
            const uint c = uchar(p[0]), next = uchar(p[1]);
            const bool isAscii = c < 0x80;
            const uint inBlock = (((c & 0x1f) << 6) | (next & 0x3f)) - base;
            if (isAscii || (c - 0xc2 < 0x1e && (next & 0xc0) == 0x80 && inBlock < 0x7f)) {
                if (isAscii)
                    writer.ascii(char(c));
                else
                    writer.character(base + inBlock, 2);
                p += isAscii ? 1 : 2;
                continue;
            }
        }
        uint code;
        const int length = decodeOne(p, end, code);
        if (code < 0x80)
            writer.ascii(char(code));
        else
            writer.character(code, length);
        p += length;
    }
    if (p == end && writer.shorter())
        text = writer.text();
    else
        text.bytes = QByteArray(utf8, size);
    return text;
}

QString CompactText::toString() const
{
    if (bytes.isNull())
        return QString();
    if (bytes.isEmpty())
        return QString(QLatin1String(""));
    const uint base = blockBase();
    if (!base)
        return QString::fromUtf8(bytes.constData(), bytes.size());
    // Every unit takes a byte at least.
    QString text(bytes.size() - 2, Qt::Uninitialized);
    QChar *const end = decodeUnits(bytes.constData() + 2, bytes.constData() + bytes.size(), base,
                                   text.data(), text.data() + text.size());
    text.truncate(int(end - text.constData()));
    return text;
}

int CompactText::size() const
{
    int units = 0;
    const uint base = blockBase();
    if (!base) {
        for (const char c : bytes)
            units += ((uchar(c) & 0xc0) != 0x80) + (uchar(c) >= 0xf0);
        return units;
    }
    for (const char *p = bytes.constData() + 2, *end = bytes.constData() + bytes.size(); p < end;) {
        uint code;
        p += decodeCompact(p, end, base, code);
        units += 1 + (code >= 0x10000);
    }
    return units;
}

CompactText &CompactText::operator+=(const QString &text)
{
    *this = CompactText(toString() + text);
    return *this;
}

DerivedText DerivedText::of(const QString &text, const CompactText &source)
{
    DerivedText derived;
    derived.source = source;
    QByteArray &recipe = derived.recipe;
    recipe.reserve(16 + text.size() / 8);
    appendNumber(recipe, uint(text.size()));

    // The source as UTF-16, read as toString() reads its pieces, and where each unit's bytes
    // start (-1 inside a pair: no piece starts or ends there).
    const QByteArray &bytes = source.bytes;
    const uint base = source.blockBase();
    QString from(bytes.size(), Qt::Uninitialized);
    std::vector<int> byteAt;
    byteAt.reserve(size_t(bytes.size()) + 1);
    {
        QChar *out = from.data();
        const char *const end = bytes.constData() + bytes.size();
        for (const char *p = bytes.constData() + source.textStart(); p < end;) {
            byteAt.push_back(int(p - bytes.constData()));
            uint code;
            const int length = decodeCompact(p, end, base, code);
            if (code >= 0x10000) {
                *out++ = QChar(QChar::highSurrogate(code));
                *out++ = QChar(QChar::lowSurrogate(code));
                byteAt.push_back(-1);
            } else {
                *out++ = QChar(char16_t(code));
            }
            p += length;
        }
        from.truncate(int(out - from.constData()));
        byteAt.push_back(bytes.size());
    }

    qint64 budget = qint64(searchBudget) * (text.size() + from.size());
    const QStringView view(from);
    int end = 0; // unit after the last copy in the source
    int endByte = 0;
    int literalsFrom = 0;
    const auto flushLiterals = [&](int upTo) {
        if (upTo == literalsFrom)
            return;
        appendNumber(recipe, uint(upTo - literalsFrom) << 1 | 1);
        for (int i = literalsFrom; i < upTo; ++i)
            appendNumber(recipe, text.at(i).unicode());
    };
    for (int i = 0; i < text.size();) {
        int found = -1;
        if (text.size() - i >= shortestCopy && budget > 0) {
            const int window = qMin(searchWindow, int(view.size()) - end);
            budget -= window;
            if (window >= shortestCopy)
                found = int(view.mid(end, window).indexOf(QStringView(text).mid(i, shortestCopy)));
        }
        const int start = end + found;
        if (found >= 0 && byteAt[size_t(start)] < 0)
            found = -1; // inside a pair
        int length = shortestCopy;
        if (found >= 0) {
            while (i + length < text.size() && start + length < view.size()
                   && text.at(i + length) == view.at(start + length))
                ++length;
            if (byteAt[size_t(start + length)] < 0)
                --length; // a pair is copied whole or not at all
        }
        if (found < 0 || length < shortestCopy) {
            ++i;
            continue;
        }
        const int startByte = byteAt[size_t(start)];
        const int lengthBytes = byteAt[size_t(start + length)] - startByte;
        flushLiterals(i);
        appendNumber(recipe, uint(lengthBytes) << 1);
        appendNumber(recipe, uint(startByte - endByte));
        end = start + length;
        endByte = startByte + lengthBytes;
        i += length;
        literalsFrom = i;
    }
    flushLiterals(text.size());
    recipe.squeeze(); // kept for the record's life: no slack
    return derived;
}

QString DerivedText::toString() const
{
    if (recipe.isNull())
        return QString();
    const char *at = recipe.constData();
    const char *const recipeEnd = at + recipe.size();
    const int length = int(takeNumber(at, recipeEnd));
    if (length == 0)
        return QString(QLatin1String(""));
    QString text(length, Qt::Uninitialized);
    QChar *out = text.data();
    QChar *const outEnd = out + length;
    const QByteArray &bytes = source.bytes;
    const uint base = source.blockBase();
    int endByte = 0;
    while (at < recipeEnd && out < outEnd) {
        const uint piece = takeNumber(at, recipeEnd);
        const int count = int(piece >> 1);
        if (piece & 1) {
            for (int i = 0; i < count && out < outEnd; ++i)
                *out++ = QChar(char16_t(takeNumber(at, recipeEnd)));
        } else {
            const int start = qMin(endByte + int(takeNumber(at, recipeEnd)), int(bytes.size()));
            const int stop = qMin(start + count, int(bytes.size()));
            out = decodeUnits(bytes.constData() + start, bytes.constData() + stop, base, out,
                              outEnd);
            endByte = stop;
        }
    }
    std::fill(out, outEnd, QChar()); // never for a recipe made by of()
    return text;
}

// The first byte of a service page's name in AddressText: it continues a UTF-8 sequence, so no
// UTF-8 text starts with it.
constexpr char pageMark = char(0x80);

AddressText AddressText::fromText(const QString &text)
{
    AddressText address;
    address.text = text.toUtf8();
    return address;
}

AddressText AddressText::servicePage(const char *utf8, int size)
{
    AddressText address;
    address.text.reserve(size + 1);
    address.text.append(pageMark).append(utf8, size);
    return address;
}

AddressText AddressText::servicePage(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    return servicePage(utf8.constData(), utf8.size());
}

QString AddressText::fullText() const
{
    if (text.startsWith(pageMark)) {
        static const QString prefix = QStringLiteral("https://") + QLatin1String(kServiceDomain)
            + QLatin1String("/criminal/");
        return prefix + QString::fromUtf8(text.constData() + 1, text.size() - 1) + QLatin1Char('/');
    }
    return QString::fromUtf8(text);
}

PhotoAddresses::PhotoAddresses(std::initializer_list<QUrl> urls)
{
    for (const QUrl &url : urls)
        appendEntry(url.toString(QUrl::FullyEncoded));
}

PhotoAddresses::PhotoAddresses(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls)
        appendEntry(url.toString(QUrl::FullyEncoded));
}

void PhotoAddresses::appendEntry(const char *utf8, int size)
{
    appendNumber(entries, uint(size));
    entries.append(utf8, size);
    ++entryCount;
}

void PhotoAddresses::appendEntry(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    appendEntry(utf8.constData(), utf8.size());
}

int PhotoAddresses::offsetOf(int k) const
{
    const char *at = entries.constData();
    const char *const end = at + entries.size();
    for (int i = 0; i < k && at < end; ++i) {
        const uint size = takeNumber(at, end);
        at += qMin(qsizetype(size), qsizetype(end - at));
    }
    return int(at - entries.constData());
}

QString PhotoAddresses::entryAt(int k) const
{
    const char *at = entries.constData() + offsetOf(k);
    const char *const end = entries.constData() + entries.size();
    const int size = int(qMin(qsizetype(takeNumber(at, end)), qsizetype(end - at)));
    return QString::fromUtf8(at, size);
}

void PhotoAddresses::appendServicePhoto(const char *utf8, int size)
{
    if (!servicePaths && entryCount > 0) {
        appendServicePhoto(QString::fromUtf8(utf8, size));
        return;
    }
    servicePaths = true;
    appendEntry(utf8, size);
}

void PhotoAddresses::appendServicePhoto(const QString &path)
{
    if (!servicePaths && entryCount > 0) {
        const QString base = photoBase();
        appendEntry(base + thumbnailPath(path));
        appendEntry(base + path);
        return;
    }
    servicePaths = true;
    appendEntry(path);
}

QString PhotoAddresses::textAt(int i) const
{
    if (!servicePaths)
        return entryAt(i);
    const QString path = entryAt(i / 2);
    return photoBase() + (i % 2 == 0 ? thumbnailPath(path) : path);
}

QUrl PhotoAddresses::at(int i) const
{
    // The same URL as the page's joiner gives: base and path read together, tolerantly.
    return QUrl(textAt(i), QUrl::TolerantMode);
}

void PhotoAddresses::expand()
{
    if (!servicePaths)
        return;
    PhotoAddresses full;
    for (int i = 0; i < size(); ++i)
        full.appendEntry(textAt(i));
    *this = full;
}

void PhotoAddresses::append(const QUrl &url)
{
    expand();
    appendEntry(url.toString(QUrl::FullyEncoded));
}

PhotoAddresses &PhotoAddresses::operator+=(const PhotoAddresses &other)
{
    if (isEmpty()) {
        *this = other;
    } else if (servicePaths && other.servicePaths) {
        entries += other.entries;
        entryCount += other.entryCount;
    } else {
        expand();
        for (int i = 0; i < other.size(); ++i)
            appendEntry(other.textAt(i));
    }
    return *this;
}

PhotoAddresses PhotoAddresses::mid(int position, int length) const
{
    PhotoAddresses part;
    const int total = size();
    position = qBound(0, position, total);
    const int end = length < 0 ? total : qMin(total, position + length);
    if (servicePaths && position % 2 == 0 && end % 2 == 0) {
        const int from = offsetOf(position / 2);
        part.servicePaths = true;
        part.entries = entries.mid(from, offsetOf(end / 2) - from);
        part.entryCount = (end - position) / 2;
        return part;
    }
    for (int i = position; i < end; ++i)
        part.appendEntry(textAt(i));
    return part;
}

QList<QUrl> PhotoAddresses::toList() const
{
    QList<QUrl> urls;
    urls.reserve(size());
    for (int i = 0; i < size(); ++i)
        urls.append(at(i));
    return urls;
}

bool PhotoAddresses::operator==(const PhotoAddresses &other) const
{
    if (servicePaths == other.servicePaths)
        return entryCount == other.entryCount && entries == other.entries;
    if (size() != other.size())
        return false;
    for (int i = 0; i < size(); ++i)
        if (textAt(i) != other.textAt(i))
            return false;
    return true;
}
