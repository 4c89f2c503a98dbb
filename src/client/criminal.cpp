#include "criminal.h"

#include "searchreply.h"
#include "tallowmereconfig.h"

namespace {

QString photoBase()
{
    static const QString base = QLatin1String(kPhotoBaseUrl);
    return base;
}

} // namespace

AddressText AddressText::fromText(const QString &text)
{
    AddressText address;
    address.text = text;
    return address;
}

PhotoAddresses::PhotoAddresses(std::initializer_list<QUrl> urls)
{
    entries.reserve(int(urls.size()));
    for (const QUrl &url : urls)
        entries.append(url.toString(QUrl::FullyEncoded));
}

PhotoAddresses::PhotoAddresses(const QList<QUrl> &urls)
{
    entries.reserve(urls.size());
    for (const QUrl &url : urls)
        entries.append(url.toString(QUrl::FullyEncoded));
}

void PhotoAddresses::appendServicePhoto(const QString &path)
{
    if (!servicePaths && !entries.isEmpty()) {
        const QString base = photoBase();
        entries.append(base + thumbnailPath(path));
        entries.append(base + path);
        return;
    }
    servicePaths = true;
    entries.append(path);
}

QString PhotoAddresses::textAt(int i) const
{
    if (!servicePaths)
        return entries.at(i);
    const QString &path = entries.at(i / 2);
    return photoBase() + (i % 2 == 0 ? thumbnailPath(path) : path);
}

QUrl PhotoAddresses::at(int i) const
{
    // The same URL as the page's joiner gives: base and path read together, tolerantly.
    return QUrl(textAt(i), QUrl::TolerantMode);
}

void PhotoAddresses::reserve(int addresses)
{
    entries.reserve(servicePaths ? addresses / 2 : addresses);
}

void PhotoAddresses::expand()
{
    if (!servicePaths)
        return;
    QVector<QString> texts;
    texts.reserve(size());
    for (int i = 0; i < size(); ++i)
        texts.append(textAt(i));
    entries = texts;
    servicePaths = false;
}

void PhotoAddresses::append(const QUrl &url)
{
    expand();
    entries.append(url.toString(QUrl::FullyEncoded));
}

PhotoAddresses &PhotoAddresses::operator+=(const PhotoAddresses &other)
{
    if (isEmpty()) {
        *this = other;
    } else if (servicePaths && other.servicePaths) {
        entries += other.entries;
    } else {
        expand();
        for (int i = 0; i < other.size(); ++i)
            entries.append(other.textAt(i));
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
        part.servicePaths = true;
        part.entries = entries.mid(position / 2, (end - position) / 2);
        return part;
    }
    for (int i = position; i < end; ++i)
        part.entries.append(textAt(i));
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
        return entries == other.entries;
    if (size() != other.size())
        return false;
    for (int i = 0; i < size(); ++i)
        if (textAt(i) != other.textAt(i))
            return false;
    return true;
}
