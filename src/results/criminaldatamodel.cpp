/*
 * Holds the records of a search and turns them into cell texts, pictures and states as the view
 * asks for each role. Painting a photo cell runs through data() to thumbnail(), which notes the
 * row under its address hash, asks the provider and queues the next rows for a later turn of the
 * event loop. The provider's change signal takes the way back: the address is looked up among the
 * noted rows, and their photo cells are announced as changed. Further pages go from fetchMore() to
 * the loader and return in pageAvailable(). The caches filled while painting have no lock and
 * belong to the GUI thread.
 */
#include "criminaldatamodel.h"

#include "servicedocument.h"
#include "servicetext.h"
#include "thumbnailprovider.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

// Counted in QChars of the plain text, before trimming and without the ellipsis.
constexpr int descriptionLimit = 512;
// Painting row 20 queues rows 21 to 30, fewer when the table ends sooner.
constexpr int lookAhead = 10;

// Column numbers are the model's section order; recordexport.cpp repeats the text columns'
// numbers, so a change of order has to be made in both.
enum Column {
    PhotoColumn,
    NameColumn,
    CountryColumn,
    AddressColumn,
    PhoneColumn,
    DescriptionColumn,
    ColumnCount
};

// Converted once; kept as the pieces of the description it is made of.
QString plainDescription(Criminal &criminal)
{
    // Null means not converted yet. The record is taken by non-const reference because the result
    // is stored in it; const methods reach this through the mutable deque.
    if (criminal.plainDescription.isNull())
        criminal.plainDescription
            = DerivedText::of(plainTextOf(criminal.description), criminal.description);
    return criminal.plainDescription.toString();
}

} // namespace

const QPixmap &placeholderPhoto()
{
    // Pixmaps live on the GUI thread only: no lock.
    static const QPixmap pixmap(QStringLiteral(":/resources/nophoto.png"));
    return pixmap;
}

const QPixmap &failedPhoto()
{
    // Painted once on a copy, so the shared placeholder keeps its look.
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
    // A placeholder that failed to load is null and has no size; a 150 by 150 picture then stands
    // in, since a painter cannot work on a null pixmap.
    static const QPixmap pixmap = [] {
        const QPixmap &placeholder = placeholderPhoto();
        QPixmap picture(placeholder.isNull() ? QSize(150, 150) : placeholder.size());
        picture.fill(QColor(0xf4, 0xf4, 0xf4));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // Only the silhouette is faded; the opacity goes back to 1 before the stroke is drawn.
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
    // Both texts go into one arg() call, which fills the places in a single pass: a "%2" inside
    // the name stays as it is. With two chained calls it would be replaced by the transliteration.
    return QStringLiteral("%1\n\n%2")
        .arg(boundedText(criminal.name, kCellTextLimit),
             boundedText(criminal.transliteratedName, kCellTextLimit));
}

QString addressText(const QString &address)
{
    // Breaks after a comma unless a digit follows, which keeps a house number with its street:
    // "Main St, 5, Kyiv" becomes "Main St, 5," and "Kyiv" on two lines.
    static const QRegularExpression partBreak(QStringLiteral(", (?![0-9])"));
    QString text = boundedText(address, kCellTextLimit);
    return text.replace(partBreak, QStringLiteral(",\n"));
}

QString phoneText(const QString &phone)
{
    // One number a line, never broken inside.
    QString text = boundedText(phone, kCellTextLimit);
    // The separators go first: once spaces are no-break spaces, ", " would no longer match. "+1
    // 234, +1 567" gives two lines, each with a no-break space inside.
    text.replace(QLatin1String(", "), QLatin1String("\n"));
    return text.replace(QLatin1Char(' '), QChar(0x00A0));
}

QString plainTextOf(const QString &html)
{
    return plainTextOfServiceHtml(html);
}

QString descriptionCellText(const QString &plain)
{
    // A text of exactly 512 characters is shown whole; one of 513 is cut to 512, trimmed, and only
    // then given its ellipsis, so no space stands before it.
    if (plain.size() <= descriptionLimit)
        return plain.trimmed();
    return plain.left(descriptionLimit).trimmed() + QChar(0x2026);
}

CriminalDataModel::CriminalDataModel(DataLoader *loader) : loader(loader)
{
    // The model becomes the loader's parent, so the loader is deleted with it and must not be
    // deleted or shared elsewhere.
    loader->setParent(this);
    connect(loader, &DataLoader::dataAvailable, this, &CriminalDataModel::pageAvailable);
    // Loads the picture now rather than in the middle of the first paint.
    placeholderPhoto();
}

CriminalDataModel::~CriminalDataModel() = default;

void CriminalDataModel::setCriminals(const QList<Criminal> &data, int total)
{
    // The deque is refilled, so record addresses given out by criminal() before this call are no
    // longer valid. The index of shown rows refers to row numbers of the old records and has to be
    // emptied with them, and rowIndexed needs one entry for each new record.
    criminals.assign(data.begin(), data.end());
    this->total = total;
    shownRows.clear();
    shownSorted = 0;
    rowIndexed.assign(criminals.size(), false);
}

// Needs a valid row whose record has a photo: thumbnailChanged() later reads that record's first
// address without checking. A row is noted once, however often it is painted.
void CriminalDataModel::noteShown(int row, const QUrl &url) const
{
    if (rowIndexed[size_t(row)])
        return;
    rowIndexed[size_t(row)] = true;
    shownRows.emplace_back(uint(qHash(url)), row);
    // Sorting at each paint would be wasteful, and a long unsorted tail would slow each lookup.
    // The 257th entry of the tail triggers a sort of the tail alone and a merge with the sorted
    // front, after which the tail is empty.
    if (shownRows.size() - shownSorted > 256) {
        const auto tail = shownRows.begin() + std::ptrdiff_t(shownSorted);
        std::sort(tail, shownRows.end());
        std::inplace_merge(shownRows.begin(), tail, shownRows.end());
        shownSorted = shownRows.size();
    }
}

Criminal *CriminalDataModel::criminal(int row)
{
    // Also covers an empty table, where no row number is valid.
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
        // Fields holding nothing but spaces are left out; the others keep the order of the list
        // above.
        if (!text.trimmed().isEmpty())
            texts << text.trimmed();
    }
    return texts;
}

void CriminalDataModel::setNewRecords(const QSet<int> &ids)
{
    // The whole table is announced, since rows of the previous set lose their mark while others
    // gain it. An empty table has no valid corner index to name.
    newIds = ids;
    if (count() > 0)
        emit dataChanged(index(0, 0), index(count() - 1, columnCount() - 1));
}

bool CriminalDataModel::isNewRecord(int row) const
{
    return !newIds.isEmpty() && row >= 0 && row < count() && newIds.contains(criminals[row].id);
}

int CriminalDataModel::newRecordsLoaded() const
{
    if (newIds.isEmpty())
        return 0;
    // Counts rows already loaded, not ids: a new record on a page yet to be fetched is not
    // included.
    return int(std::count_if(criminals.begin(), criminals.end(),
                             [this](const Criminal &c) { return newIds.contains(c.id); }));
}

QPixmap newRecordBadge(const QString &text)
{
    static QHash<QString, QPixmap> badges; // per interface language's text
    const auto it = badges.constFind(text);
    if (it != badges.constEnd())
        return it.value();
    QFont font;
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 0.85);
    const QFontMetrics metrics(font);
    // Leaves 5 pixels on each side of the text and 2 above and below.
    const QSize size(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    QPixmap badge(size);
    badge.fill(Qt::transparent);
    QPainter painter(&badge);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xc6, 0x28, 0x28));
    painter.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), 6, 6);
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text);
    // Painting has to end before the pixmap is shared between the cache and the caller.
    painter.end();
    badges.insert(text, badge);
    return badge;
}

int CriminalDataModel::rowCount(const QModelIndex &parent) const
{
    // A table has no children: below a valid parent there are no rows, and likewise no columns.
    return parent.isValid() ? 0 : count();
}

int CriminalDataModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// The special roles are answered first, each with a return, so that only tooltip, decoration and
// display reach the record itself. The decoration role is split: the name column gets the badge
// above, the photo column its thumbnail below.
QVariant CriminalDataModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return QVariant();
    if (role == ThumbnailStateRole)
        return index.column() == PhotoColumn ? QVariant(thumbnailState(index.row())) : QVariant();
    if (role == SearchTextRole)
        return searchText(index);
    if (role == Qt::AccessibleTextRole)
        return index.column() == PhotoColumn ? photoName(thumbnailState(index.row())) : QVariant();
    if (role == NewRecordRole)
        return isNewRecord(index.row());
    // These three roles mark new records only. Bold applies to the whole row, while badge and
    // spoken description belong to the name cell.
    if (role == Qt::FontRole || role == Qt::AccessibleDescriptionRole
        || (role == Qt::DecorationRole && index.column() == NameColumn)) {
        if (!isNewRecord(index.row()))
            return QVariant();
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::DecorationRole)
            return newRecordBadge(tr("New"));
        return index.column() == NameColumn ? QVariant(tr("New")) : QVariant();
    }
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
        return noPhoto();
    if (!provider)
        return placeholderPhoto();
    const QUrl url = criminal.photoUrls.first();
    noteShown(row, url);
    // Read before the request, which may itself change the state. Only the paint that first asks
    // for an address queues the rows after it; later repaints do not.
    const bool asking = provider->state(url) == ThumbnailProvider::NotAsked;
    const QPixmap pixmap = provider->thumbnail(url, ThumbnailProvider::Shown);
    if (!pixmap.isNull())
        return pixmap;
    if (asking) {
        // The rows after it are asked for once the view has painted: those on screen then
        // ask for themselves first.
        for (int i = row + 1; i <= row + lookAhead && i < count(); ++i)
            lookAheadRows.append(i);
        // One timer serves all rows painted in this turn; askLookAhead() clears the flag again.
        if (!lookAheadPosted) {
            lookAheadPosted = true;
            QTimer::singleShot(0, this, [this] { askLookAhead(); });
        }
    }
    return provider->state(url) == ThumbnailProvider::Failed ? failedPhoto() : placeholderPhoto();
}

QString CriminalDataModel::photoName(ThumbnailState state)
{
    switch (state) {
    case ThumbnailLoaded:
        return tr("Photo");
    case ThumbnailFailed:
        return tr("Photo could not be loaded");
    case NoThumbnail:
        return tr("No photo");
    default:
        return tr("Photo loading");
    }
}

CriminalDataModel::ThumbnailState CriminalDataModel::thumbnailState(int row) const
{
    const Criminal &criminal = criminals.at(row);
    if (criminal.photoUrls.isEmpty())
        return NoThumbnail;
    // The pointer is a QPointer, so this also holds after the provider was destroyed.
    if (!provider)
        return ThumbnailNotAsked;
    switch (provider->state(criminal.photoUrls.first())) {
    case ThumbnailProvider::Loading:
        return ThumbnailLoading;
    case ThumbnailProvider::Failed:
        return ThumbnailFailed;
    case ThumbnailProvider::Loaded:
        return ThumbnailLoaded;
    default:
        return ThumbnailNotAsked;
    }
}

// Gives the texts without the cell's length limit or line breaks, so that sorting and filtering
// see what a cell may cut off.
QVariant CriminalDataModel::searchText(const QModelIndex &index) const
{
    const Criminal &criminal = criminals.at(index.row());
    switch (index.column()) {
    case NameColumn:
        return QString(criminal.name + QLatin1Char('\n') + criminal.transliteratedName.toString());
    case CountryColumn:
        return criminal.country;
    case AddressColumn:
        return criminal.address.toString();
    case PhoneColumn:
        return criminal.phone.toString();
    case DescriptionColumn:
        return plainDescription(criminals[index.row()]);
    default:
        return QVariant();
    }
}

void CriminalDataModel::askThumbnails(int first, int last)
{
    // Clamps both ends, so a caller may pass a range reaching past the table. The state check
    // skips records without photos and addresses already asked for.
    for (int row = qMax(first, 0); row <= last && row < count(); ++row)
        if (thumbnailState(row) == ThumbnailNotAsked)
            thumbnail(row);
}

void CriminalDataModel::askLookAhead() const
{
    // Flag and list are reset before any request, so rows queued from here on get a timer of their
    // own.
    lookAheadPosted = false;
    const QVector<int> rows = std::exchange(lookAheadRows, {});
    if (!provider)
        return;
    for (int row : rows) {
        // The table may have been refilled since the rows were queued, and some may have been
        // painted meanwhile. The state check also drops records without photos, which makes
        // first() below valid.
        if (row >= count() || thumbnailState(row) != ThumbnailNotAsked)
            continue;
        const QUrl url = criminals.at(row).photoUrls.first();
        noteShown(row, url);
        provider->thumbnail(url, ThumbnailProvider::LookAhead);
    }
}

void CriminalDataModel::thumbnailChanged(const QUrl &url)
{
    const uint hash = uint(qHash(url));
    QVector<int> rows;
    const auto take = [&](const std::pair<uint, int> &shown) {
        // The hash narrows the rows down; the address itself decides.
        if (shown.first == hash && criminals.at(size_t(shown.second)).photoUrls.first() == url)
            rows.append(shown.second);
    };
    // The sorted front is searched by halving, the short tail entry by entry. The smallest int as
    // row number makes lower_bound stop at the first entry with this hash.
    const auto sortedEnd = shownRows.cbegin() + std::ptrdiff_t(shownSorted);
    for (auto it = std::lower_bound(shownRows.cbegin(), sortedEnd,
                                    std::make_pair(hash, std::numeric_limits<int>::min()));
         it != sortedEnd && it->first == hash; ++it)
        take(*it);
    std::for_each(sortedEnd, shownRows.cend(), take);
    if (rows.isEmpty())
        return;
    // The index is ordered by hash and time of display, so rows must be sorted to find neighbours.
    // Rows 3, 4 and 9 give two signals: one for 3 to 4, one for 9.
    std::sort(rows.begin(), rows.end());
    // Rows of one address are few and mostly apart: one signal for each run of them.
    for (int i = 0; i < rows.size();) {
        int j = i;
        while (j + 1 < rows.size() && rows.at(j + 1) == rows.at(j) + 1)
            ++j;
        emit dataChanged(index(rows.at(i), PhotoColumn), index(rows.at(j), PhotoColumn),
                         {Qt::DecorationRole, Qt::AccessibleTextRole});
        i = j + 1;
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
    // Turns false once the loaded rows reach the total, which pageAvailable() lowers to the row
    // count when a page comes back empty.
    return !parent.isValid() && count() < total;
}

void CriminalDataModel::fetchMore(const QModelIndex &parent)
{
    // One page at a time: a second request for the same offset would list its records twice.
    if (parent.isValid() || fetching)
        return;
    // Set before the signal and the request, so a nested call is turned away; pageAvailable()
    // clears it on success and on failure.
    fetching = true;
    emit aboutToFetchMoreData();
    loader->fetchNext();
}

void CriminalDataModel::setThumbnailProvider(ThumbnailProvider *provider)
{
    // Without this, changes from the previous provider would still reach the model.
    if (this->provider)
        disconnect(this->provider, nullptr, this, nullptr);
    this->provider = provider;
    if (provider)
        connect(provider, &ThumbnailProvider::thumbnailChanged, this,
                &CriminalDataModel::thumbnailChanged);
}

void CriminalDataModel::pageAvailable(const QList<Criminal> &data, int, DataLoader::Error code,
                                      const QString &error)
{
    // Cleared first, for every outcome. After an error rows and total stay as they are, so
    // canFetchMore() still says yes and the view can ask again.
    fetching = false;
    if (code != DataLoader::NoError) {
        lastFetchFailed = true;
        emit fetchFailed(error);
        return;
    }
    // The service answers again: thumbnails that failed meanwhile deserve another try.
    if (lastFetchFailed) {
        lastFetchFailed = false;
        if (provider)
            provider->forgetFailures();
    }
    if (data.isEmpty()) {
        total = count();
        emit totalChanged(total);
        return;
    }
    const int first = count();
    // The last row is inclusive: 20 records added to 40 rows are announced as 40 to 59.
    beginInsertRows(QModelIndex(), first, first + int(data.size()) - 1);
    criminals.insert(criminals.end(), data.begin(), data.end());
    // Must come before endInsertRows(): a view may paint the new rows in answer to it, and
    // noteShown() then reads their entries.
    rowIndexed.resize(criminals.size(), false);
    endInsertRows();
    emit dataFeteched();
}
