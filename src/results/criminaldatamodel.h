#pragma once

#include "dataloader.h"
#include "thumbnailcache.h"

#include <QAbstractTableModel>
#include <QPixmap>
#include <QSet>
#include <QUrl>
#include <QVector>

// The hits of one search as table rows. Asks for further pages through its loader when the
// view reaches the end, and for a row's thumbnail (plus ten rows ahead) when it is painted and
// the thumbnail cache does not hold it. Records keep only the thumbnails' addresses.
class CriminalDataModel : public QAbstractTableModel
{
    Q_OBJECT
    Q_DISABLE_COPY(CriminalDataModel)

public:
    explicit CriminalDataModel(DataLoader *loader);
    ~CriminalDataModel() override;

    void setCriminals(const QList<Criminal> &data, int total);
    // The record of a row, by address: it stays put for the life of the model.
    Criminal *criminal(int row);
    // Where the rows' thumbnails are kept; the model's own until a window shares its cache.
    void setThumbnailCache(ThumbnailCache *cache);
    // Asks for the thumbnails of rows about to be painted, as painting them will.
    void askThumbnails(int first, int last);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void fetchMore(const QModelIndex &parent) override;
    bool canFetchMore(const QModelIndex &parent) const override;

public slots:
    void setPhoto(int row, const QPixmap &photo);

signals:
    void aboutToFetchMoreData();
    void dataFeteched();
    void fetchFailed(QString error);
    // lookAhead: the row is not painted yet, only near the painted ones.
    void needImage(int row, QUrl url, bool lookAhead);

private:
    void pageAvailable(const QList<Criminal> &data, int total, DataLoader::Error code,
                       const QString &error);
    QVariant thumbnail(int row) const;
    void askThumbnail(int row);
    void askLookAhead();

    DataLoader *loader;
    // Mutable: data() fills the per-record caches (plain description, placeholder).
    mutable QList<Criminal> criminals;
    int total = 0;
    ThumbnailCache ownThumbnails {4 * 1024 * 1024};
    ThumbnailCache *thumbnails = &ownThumbnails;
    // Thumbnail addresses asked for and not delivered; a failed one stays, so it is not asked
    // again at every repaint.
    QSet<QUrl> askedThumbnails;
    QVector<int> lookAheadRows; // near painted rows, asked for after the paint
    bool lookAheadPosted = false;
    bool fetching = false; // a further page is under way: the view may ask again meanwhile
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
