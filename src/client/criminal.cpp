#include "criminal.h"

#include "searchreply.h"
#include "tallowmereconfig.h"

#include <QStringView>

#include <algorithm>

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

// Shorter matches go as characters: a copy costs about as much as two of them.
constexpr int shortestCopy = 3;
// How far past the last piece a copy is looked for, and for how many characters in all, for
// each character of text and source: a text that does not follow its source costs bounded time.
constexpr int searchWindow = 1024;
constexpr int searchBudget = 32;

} // namespace

DerivedText DerivedText::of(const QString &text, const QString &source)
{
    DerivedText derived;
    derived.source = source;
    QByteArray &recipe = derived.recipe;
    recipe.reserve(16 + text.size() / 8);
    appendNumber(recipe, uint(text.size()));
    qint64 budget = qint64(searchBudget) * (text.size() + source.size());
    const QStringView from(source);
    int end = 0; // of the last copy in source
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
            const int window = qMin(searchWindow, int(from.size()) - end);
            budget -= window;
            if (window >= shortestCopy)
                found = int(from.mid(end, window).indexOf(QStringView(text).mid(i, shortestCopy)));
        }
        if (found < 0) {
            ++i;
            continue;
        }
        int length = shortestCopy;
        const int start = end + found;
        while (i + length < text.size() && start + length < from.size()
               && text.at(i + length) == from.at(start + length))
            ++length;
        flushLiterals(i);
        appendNumber(recipe, uint(length) << 1);
        appendNumber(recipe, uint(found));
        end = start + length;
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
    int end = 0;
    while (at < recipeEnd && out < outEnd) {
        const uint piece = takeNumber(at, recipeEnd);
        const int count = qMin(int(piece >> 1), int(outEnd - out));
        if (piece & 1) {
            for (int i = 0; i < count; ++i)
                *out++ = QChar(char16_t(takeNumber(at, recipeEnd)));
        } else {
            const int start = end + int(takeNumber(at, recipeEnd));
            const int copied = qBound(0, qMin(count, int(source.size()) - start), count);
            if (copied > 0)
                std::copy(source.constData() + start, source.constData() + start + copied, out);
            out += copied;
            end = start + copied;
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
