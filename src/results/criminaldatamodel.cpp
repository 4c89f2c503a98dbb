#include "criminaldatamodel.h"

#include "servicedocument.h"
#include "servicetext.h"

#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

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

const QPixmap &failedPhoto()
{
    static const QPixmap pixmap = [] {
        QPixmap picture = placeholderPhoto().copy();
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // A torn picture frame in the lower right corner.
        const QRectF frame(picture.width() - 58.0, picture.height() - 50.0, 48.0, 40.0);
        painter.setPen(QPen(QColor(0xb0, 0x20, 0x20), 3));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(frame, 4, 4);
        QPainterPath crack;
        crack.moveTo(frame.left() + 20, frame.top());
        crack.lineTo(frame.left() + 28, frame.top() + 14);
        crack.lineTo(frame.left() + 18, frame.top() + 24);
        crack.lineTo(frame.left() + 26, frame.bottom());
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(crack);
        return picture;
    }();
    return pixmap;
}

const QPixmap &noPhoto()
{
    static const QPixmap pixmap = [] {
        const QPixmap &placeholder = placeholderPhoto();
        QPixmap picture(placeholder.isNull() ? QSize(150, 150) : placeholder.size());
        picture.fill(QColor(0xf4, 0xf4, 0xf4));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(0.35);
        painter.drawPixmap(0, 0, placeholder);
        painter.setOpacity(1);
        // The silhouette struck through: there is nothing to load.
        painter.setPen(QPen(QColor(0x90, 0x90, 0x90), 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(24, picture.height() - 24.0), QPointF(picture.width() - 24.0, 24));
        return picture;
    }();
    return pixmap;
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
    clock.start();
}

CriminalDataModel::~CriminalDataModel() = default;

void CriminalDataModel::setCriminals(const QList<Criminal> &data, int total)
{
    criminals.assign(data.begin(), data.end());
    this->total = total;
    thumbnails = QVector<Thumbnail>(count());
}

Criminal *CriminalDataModel::criminal(int row)
{
    if (row < 0 || row >= count())
        return nullptr;
    return &criminals[row];
}

QString CriminalDataModel::plainDescriptionOf(int row)
{
    if (row < 0 || row >= count())
        return QString();
    return plainDescription(criminals[row]);
}

QStringList CriminalDataModel::queryTexts() const
{
    QStringList texts;
    for (const QString &text :
         {loader->name, loader->country, loader->address, loader->phone, loader->description}) {
        if (!text.trimmed().isEmpty())
            texts << text.trimmed();
    }
    return texts;
}

int CriminalDataModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int CriminalDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CriminalDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    if (role == ThumbnailStateRole)
        return index.column() == PhotoColumn ? QVariant(thumbnailState(index.row())) : QVariant();
    if (role == SearchTextRole)
        return searchText(index);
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
    Criminal &criminal = criminals[row];
    Thumbnail &slot = thumbnails[row];
    switch (thumbnailState(row)) {
    case NoThumbnail:
        return noPhoto();
    case ThumbnailLoaded:
        return criminal.photos.first();
    case ThumbnailLoading:
        return placeholderPhoto();
    case ThumbnailFailed:
        if (clock.elapsed() - slot.failedAt < thumbnailRetryDelay)
            return failedPhoto();
        break;
    case ThumbnailNotAsked:
        break;
    }

    criminal.photos.first() = placeholderPhoto();
    slot.state = ThumbnailLoading;
    auto *self = const_cast<CriminalDataModel *>(this);
    emit self->needImage(row, criminal.photoUrls.first());
    for (int i = row + 1; i <= row + lookAhead && i < count(); ++i) {
        if (thumbnailState(i) == ThumbnailNotAsked)
            emit self->needImage(i, criminals.at(i).photoUrls.first());
    }
    return placeholderPhoto();
}

CriminalDataModel::ThumbnailState CriminalDataModel::thumbnailState(int row) const
{
    const Criminal &criminal = criminals.at(row);
    if (criminal.photoUrls.isEmpty() || criminal.photos.isEmpty())
        return NoThumbnail;
    // A details window may have put the thumbnail into the record meanwhile.
    const QPixmap &shown = criminal.photos.first();
    if (!shown.isNull() && shown.cacheKey() != placeholderPhoto().cacheKey())
        return ThumbnailLoaded;
    return thumbnails.at(row).state;
}

QVariant CriminalDataModel::searchText(const QModelIndex &index) const
{
    const Criminal &criminal = criminals.at(index.row());
    switch (index.column()) {
    case NameColumn:
        return QString(criminal.name + QLatin1Char('\n') + criminal.transliteratedName);
    case CountryColumn:
        return criminal.country;
    case AddressColumn:
        return criminal.address;
    case PhoneColumn:
        return criminal.phone;
    case DescriptionColumn:
        return plainDescription(criminals[index.row()]);
    default:
        return QVariant();
    }
}

void CriminalDataModel::askFailedThumbnailsAgain()
{
    int first = -1, last = -1;
    for (int row = 0; row < thumbnails.size(); ++row) {
        if (thumbnails.at(row).state != ThumbnailFailed)
            continue;
        thumbnails[row].state = ThumbnailNotAsked; // asked when next painted
        if (first < 0)
            first = row;
        last = row;
    }
    if (first >= 0)
        emit dataChanged(index(first, PhotoColumn), index(last, PhotoColumn), {Qt::DecorationRole});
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
    return !parent.isValid() && count() < total;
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

void CriminalDataModel::setPhoto(int row, const QPixmap &photo)
{
    if (row < 0 || row >= count() || criminals.at(row).photos.isEmpty())
        return;
    criminals[row].photos.first() = photo;
    thumbnails[row].state = photo.isNull() ? ThumbnailNotAsked : ThumbnailLoaded;
    const QModelIndex cell = index(row, PhotoColumn);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void CriminalDataModel::setPhotoFailed(int row)
{
    if (row < 0 || row >= count() || thumbnailState(row) == NoThumbnail)
        return;
    thumbnails[row] = {ThumbnailFailed, clock.elapsed()};
    const QModelIndex cell = index(row, PhotoColumn);
    emit dataChanged(cell, cell, {Qt::DecorationRole});
}

void CriminalDataModel::pageAvailable(const QList<Criminal> &data, int, DataLoader::Error code,
                                      const QString &error)
{
    fetching = false;
    if (code != DataLoader::NoError) {
        lastFetchFailed = true;
        emit fetchFailed(error);
        return;
    }
    // The service answers again: thumbnails that failed meanwhile deserve another try.
    if (lastFetchFailed) {
        lastFetchFailed = false;
        askFailedThumbnailsAgain();
    }
    if (data.isEmpty()) {
        total = count();
        emit totalChanged(total);
        return;
    }
    const int first = count();
    beginInsertRows(QModelIndex(), first, first + int(data.size()) - 1);
    criminals.insert(criminals.end(), data.begin(), data.end());
    thumbnails.resize(count());
    endInsertRows();
    emit dataFeteched();
}
