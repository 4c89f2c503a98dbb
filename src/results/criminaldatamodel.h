#pragma once

#include "dataloader.h"
#include "thumbnailprovider.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <deque>
#include <utility>
#include <vector>

// The hits of one search as table rows. Asks for further pages through its loader when the
// view reaches the end, and the thumbnail provider for a row's thumbnail (plus ten rows ahead,
// after the paint) when it is painted. Records keep only the thumbnails' addresses; a change of
// an address repaints every row that shows it.
class CriminalDataModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY(CriminalDataModel)

public:
    // Where a row's thumbnail stands; NoThumbnail for a record without photos.
    enum ThumbnailState {
        ThumbnailNotAsked,
        ThumbnailLoading,
        ThumbnailFailed,
        ThumbnailLoaded,
        NoThumbnail
    };
    Q_ENUM(ThumbnailState)

    enum Role {
        ThumbnailStateRole = Qt::UserRole + 1, // photo column: a ThumbnailState
        SearchTextRole, // text columns: the whole plain text, for sorting and filtering
        NewRecordRole, // every column: true for a record a watched search found new
    };

    explicit CriminalDataModel(DataLoader *loader);
    ~CriminalDataModel() override;

    // What a screen reader says for a Photo cell in that state.
    static QString photoName(ThumbnailState state);

    void setCriminals(const QList<Criminal> &data, int total);
    // The record of a row, by address: it stays put for the life of the model.
    Criminal *criminal(int row);
    // The plain text of a row's description (converted once, then cached in the record).
    QString plainDescriptionOf(int row);
    int totalCount() const { return total; }
    // The non-empty texts of the search form that this model's query was made of.
    QStringList queryTexts() const;
    SearchQuery query() const { return loader->query(); }

    // Records (by the service's id) shown as new: bold, with a badge in their name cell.
    void setNewRecords(const QSet<int> &ids);
    const QSet<int> &newRecords() const { return newIds; }
    bool isNewRecord(int row) const;
    int newRecordsLoaded() const;

    // Where the rows' thumbnails come from; without one, rows show the placeholder.
    void setThumbnailProvider(ThumbnailProvider *provider);
    ThumbnailProvider *thumbnailProvider() const { return provider; }
    // Asks for the thumbnails of rows about to be painted, as painting them will.
    void askThumbnails(int first, int last);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;

signals:
    void aboutToFetchMoreData();
    void dataFeteched();
    void fetchFailed(QString error);
    void totalChanged(int total); // an empty further page ended the results early

private:
    void pageAvailable(const QList<Criminal> &data, int total, DataLoader::Error code,
                       const QString &error);
    QVariant thumbnail(int row) const;
    ThumbnailState thumbnailState(int row) const;
    QVariant searchText(const QModelIndex &index) const;
    int count() const { return int(criminals.size()); }
    void askLookAhead() const;
    void thumbnailChanged(const QUrl &url);
    void noteShown(int row, const QUrl &url) const;

    DataLoader *loader;
    // Appending never moves a record (details dialogs hold their addresses). Mutable: data()
    // fills the per-record caches (plain description, placeholder).
    mutable std::deque<Criminal> criminals;
    int total = 0;
    QPointer<ThumbnailProvider> provider;
    // The rows that have shown a thumbnail, by the hash of its address: a row joins when it is
    // first painted, so that addresses stay text until then. Sorted up to shownSorted, then a
    // short tail in the order shown, merged in as it grows. Mutable: painting (data()) fills it.
    mutable std::vector<std::pair<uint, int>> shownRows;
    mutable size_t shownSorted = 0;
    mutable std::vector<bool> rowIndexed; // parallel to criminals
    // Near rows painted, asked for after the paint. Mutable: painting (data()) fills it.
    mutable QVector<int> lookAheadRows;
    mutable bool lookAheadPosted = false;
    bool fetching = false; // a further page is under way: the view may ask again meanwhile
    bool lastFetchFailed = false;
    QSet<int> newIds;
};

// The texts of the table's cells, shaped for 150-pixel rows.
QString nameText(const Criminal &criminal);
QString addressText(const QString &address);
QString phoneText(const QString &phone);
// The plain text of an HTML description, trimmed.
QString plainTextOf(const QString &html);
// The first 512 characters, trimmed, with "…" when the text is longer.
QString descriptionCellText(const QString &plain);

// Shown for rows whose thumbnail has not arrived; loaded once per process.
const QPixmap &placeholderPhoto();
// Shown for rows whose thumbnail could not be loaded: the placeholder with a broken-picture mark.
const QPixmap &failedPhoto();
// Shown for records that have no photo.
const QPixmap &noPhoto();
// The badge in the name cell of a new record, with the text given.
QPixmap newRecordBadge(const QString &text);
