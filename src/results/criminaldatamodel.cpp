#include "criminaldatamodel.h"

#include "servicedocument.h"
#include "servicetext.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

#include <utility>

namespace {

constexpr int descriptionLimit = 512;
constexpr int lookAhead = 10;

enum Column {
    PhotoColumn,
    NameColumn,
    CountryColumn,
    AddressColumn,
    PhoneColumn,
    DescriptionColumn,
    ColumnCount
};

QPixmap &placeholderStorage()
{
    static QPixmap pixmap;
    return pixmap;
}

void ensurePlaceholder()
{
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QPixmap &pixmap = placeholderStorage();
    if (pixmap.isNull())
        pixmap.load(QStringLiteral(":/resources/nophoto.png"));
}

const QString &plainDescription(Criminal &criminal)
{
    if (criminal.plainDescription.isNull()) {
        criminal.plainDescription = plainTextOf(criminal.description);
        if (criminal.plainDescription.isNull()) // empty counts as computed
            criminal.plainDescription = QLatin1String("");
        criminal.plainDescription.squeeze(); // kept for the model's life: no slack
    }
    return criminal.plainDescription;
}

} // namespace

const QPixmap &placeholderPhoto()
{
    ensurePlaceholder();
    return placeholderStorage();
}

QString nameText(const Criminal &criminal)
{
    return QStringLiteral("%1\n\n%2")
        .arg(boundedText(criminal.name, kCellTextLimit),
             boundedText(criminal.transliteratedName, kCellTextLimit));
}

QString addressText(const QString &address)
{
    static const QRegularExpression partBreak(QStringLiteral(", (?![0-9])"));
    QString text = boundedText(address, kCellTextLimit);
    return text.replace(partBreak, QStringLiteral(",\n"));
}

QString phoneText(const QString &phone)
{
    QString text = boundedText(phone, kCellTextLimit);
    return text.replace(QLatin1String(", "), QLatin1String("\n"));
}

QString plainTextOf(const QString &html)
{
    return plainTextOfServiceHtml(html);
}

QString descriptionCellText(const QString &plain)
{
    if (plain.size() <= descriptionLimit)
        return plain.trimmed();
    return plain.left(descriptionLimit).trimmed() + QChar(0x2026);
}

CriminalDataModel::CriminalDataModel(DataLoader *loader) : loader(loader)
{
    loader->setParent(this);
    connect(loader, &DataLoader::dataAvailable, this, &CriminalDataModel::pageAvailable);
    ensurePlaceholder();
}

CriminalDataModel::~CriminalDataModel() = default;

void CriminalDataModel::setCriminals(const QList<Criminal> &data, int total)
{
    // Shared with the sender's copy for now; the first access that may hand out an address
    // (criminal(), data()) comes after the sender has let go, so records are not copied.
    criminals = data;
    this->total = total;
}

Criminal *CriminalDataModel::criminal(int row)
{
    if (row < 0 || row >= criminals.size())
        return nullptr;
    return &criminals[row];
}

int CriminalDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : criminals.size();
}

int CriminalDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CriminalDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= criminals.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::DecorationRole)
        return QVariant();
    Criminal &criminal = criminals[index.row()];
    if (role == Qt::ToolTipRole) {
        // Shown as plain text whatever the service put in it.
        switch (index.column()) {
        case PhotoColumn:
            return criminal.photoUrls.isEmpty()
                ? QVariant()
                : plainToolTip(criminal.photoUrls.first().toString());
        case NameColumn:
            return plainToolTip(nameText(criminal));
        case CountryColumn:
            return plainToolTip(criminal.country);
        case AddressColumn:
            return plainToolTip(criminal.address);
        case PhoneColumn:
            return plainToolTip(criminal.phone);
        case DescriptionColumn:
            return plainToolTip(plainDescription(criminal));
        default:
            return QVariant();
        }
    }
    if (role == Qt::DecorationRole)
        return index.column() == PhotoColumn ? thumbnail(index.row()) : QVariant();
    switch (index.column()) {
    case NameColumn:
        return nameText(criminal);
    case CountryColumn:
        return boundedText(criminal.country, kCellTextLimit);
    case AddressColumn:
        return addressText(criminal.address);
    case PhoneColumn:
        return phoneText(criminal.phone);
    case DescriptionColumn:
        return descriptionCellText(plainDescription(criminal));
    default:
        return QVariant();
    }
}

QVariant CriminalDataModel::thumbnail(int row) const
{
    const Criminal &criminal = criminals.at(row);
    if (criminal.photoUrls.isEmpty())
        return placeholderPhoto();
    const QPixmap cached = thumbnails->find(criminal.photoUrls.first());
    if (!cached.isNull())
        return cached;
    const_cast<CriminalDataModel *>(this)->askThumbnail(row);
    return placeholderPhoto();
}

void CriminalDataModel::askThumbnails(int first, int last)
{
    for (int row = qMax(first, 0); row <= last && row < criminals.size(); ++row)
        if (!criminals.at(row).photoUrls.isEmpty()
            && !thumbnails->contains(criminals.at(row).photoUrls.first()))
            askThumbnail(row);
}

void CriminalDataModel::askThumbnail(int row)
{
    const QUrl &url = criminals.at(row).photoUrls.first();
    if (askedThumbnails.contains(url))
        return;
    askedThumbnails.insert(url);
    emit needImage(row, url, false);
    // The rows after it are asked for once the view has painted: those on screen then ask
    // for themselves first, at their own priority.
    for (int i = row + 1; i <= row + lookAhead && i < criminals.size(); ++i)
        lookAheadRows.append(i);
    if (!lookAheadPosted) {
        lookAheadPosted = true;
        QMetaObject::invokeMethod(this, &CriminalDataModel::askLookAhead, Qt::QueuedConnection);
    }
}

void CriminalDataModel::askLookAhead()
{
    lookAheadPosted = false;
    const QVector<int> rows = std::exchange(lookAheadRows, {});
    for (int row : rows) {
        const Criminal &next = criminals.at(row);
        if (next.photoUrls.isEmpty())
            continue;
        const QUrl &url = next.photoUrls.first();
        if (askedThumbnails.contains(url) || thumbnails->contains(url))
            continue;
        askedThumbnails.insert(url);
        emit needImage(row, url, true);
    }
}

QVariant CriminalDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    switch (section) {
    case PhotoColumn:
        return tr("Photo");
    case NameColumn:
        return tr("Name");
    case CountryColumn:
        return tr("Country");
    case AddressColumn:
        return tr("Address");
    case PhoneColumn:
        return tr("Phone");
    case DescriptionColumn:
        return tr("Description");
    default:
        return QVariant();
    }
}

bool CriminalDataModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && criminals.size() < total;
}

void CriminalDataModel::fetchMore(const QModelIndex &parent)
{
    // One page at a time: a second request for the same offset would list its records twice.
    if (parent.isValid() || fetching)
        return;
    fetching = true;
    emit aboutToFetchMoreData();
    loader->fetchNext();
}

void CriminalDataModel::setThumbnailCache(ThumbnailCache *cache)
{
    thumbnails = cache ? cache : &ownThumbnails;
}

void CriminalDataModel::setPhoto(int row, const QPixmap &photo)
{
    if (row < 0 || row >= criminals.size() || criminals.at(row).photoUrls.isEmpty())
        return;
    const QUrl &url = criminals.at(row).photoUrls.first();
    // Once held, the thumbnail may be evicted again: a later paint then asks anew.
    askedThumbnails.remove(url);
    thumbnails->insert(url, photo);
    const QModelIndex cell = index(row, PhotoColumn);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void CriminalDataModel::pageAvailable(const QList<Criminal> &data, int, DataLoader::Error code,
                                      const QString &error)
{
    fetching = false;
    if (code != DataLoader::NoError) {
        emit fetchFailed(error);
        return;
    }
    if (data.isEmpty()) {
        total = criminals.size();
        return;
    }
    const int first = criminals.size();
    beginInsertRows(QModelIndex(), first, first + data.size() - 1);
    criminals.append(data);
    endInsertRows();
    emit dataFeteched();
}
