#include "criminaldatamodel.h"

#include "htmltext.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextDocument>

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
    return QStringLiteral("%1\n\n%2").arg(criminal.name, criminal.transliteratedName);
}

QString addressText(const QString &address)
{
    static const QRegularExpression partBreak(QStringLiteral(", (?![0-9])"));
    QString text = address;
    return text.replace(partBreak, QStringLiteral(",\n"));
}

QString phoneText(const QString &phone)
{
    QString text = phone;
    return text.replace(QLatin1String(", "), QLatin1String("\n"));
}

QString plainTextOf(const QString &html)
{
    QTextDocument document;
    document.setHtml(hashBareBgcolors(html)); // the same colours the details page shows
    return document.toPlainText().trimmed();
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
    criminals.assign(data.begin(), data.end());
    this->total = total;
}

Criminal *CriminalDataModel::criminal(int row)
{
    if (row < 0 || row >= count())
        return nullptr;
    return &criminals[row];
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
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::DecorationRole)
        return QVariant();
    Criminal &criminal = criminals[index.row()];
    const bool display = role == Qt::DisplayRole;
    switch (index.column()) {
    case PhotoColumn:
        if (role == Qt::DecorationRole)
            return thumbnail(index.row());
        if (role == Qt::ToolTipRole && !criminal.photoUrls.isEmpty())
            return criminal.photoUrls.first().toString();
        return QVariant();
    case NameColumn:
        return role == Qt::DecorationRole ? QVariant() : nameText(criminal);
    case CountryColumn:
        return role == Qt::DecorationRole ? QVariant() : criminal.country;
    case AddressColumn:
        if (role == Qt::DecorationRole)
            return QVariant();
        return display ? addressText(criminal.address) : criminal.address;
    case PhoneColumn:
        if (role == Qt::DecorationRole)
            return QVariant();
        return display ? phoneText(criminal.phone) : criminal.phone;
    case DescriptionColumn:
        if (role == Qt::DecorationRole)
            return QVariant();
        return display ? descriptionCellText(plainDescription(criminal))
                       : plainDescription(criminal);
    default:
        return QVariant();
    }
}

QVariant CriminalDataModel::thumbnail(int row) const
{
    Criminal &criminal = criminals[row];
    if (criminal.photoUrls.isEmpty())
        return placeholderPhoto();
    if (!criminal.photos.first().isNull())
        return criminal.photos.first();

    criminal.photos.first() = placeholderPhoto();
    auto *self = const_cast<CriminalDataModel *>(this);
    emit self->needImage(row, criminal.photoUrls.first());
    for (int i = row + 1; i <= row + lookAhead && i < count(); ++i) {
        const Criminal &next = criminals.at(i);
        if (!next.photos.isEmpty() && next.photos.first().isNull())
            emit self->needImage(i, next.photoUrls.first());
    }
    return criminal.photos.first();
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
        total = count();
        return;
    }
    const int first = count();
    beginInsertRows(QModelIndex(), first, first + int(data.size()) - 1);
    criminals.insert(criminals.end(), data.begin(), data.end());
    endInsertRows();
    emit dataFeteched();
}
