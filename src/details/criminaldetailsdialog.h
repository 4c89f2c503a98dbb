#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QVector>

namespace Ui {
class CriminalDetailsDialog;
}
class Criminal;
class ThumbnailProvider;

// One record in full: texts, page link, HTML description and a strip of photos. The strip asks
// for its thumbnails a slice at a time, the tiles in view first; closing the dialog (or moving
// to another record) withdraws those still under way. Deleted when closed; its viewer fetches
// the full-size photos it shows and lets them go with it.
class CriminalDetailsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(CriminalDetailsDialog)

public:
    CriminalDetailsDialog(Criminal *criminal, ThumbnailProvider *thumbnails,
                          QWidget *parent = nullptr);
    ~CriminalDetailsDialog() override;

    // Shows another record in the same window, from the top.
    void showRecord(Criminal *record);
    // The Previous and Next buttons are there for a window that walks its rows; hidden until
    // then.
    void setNavigation(bool previous, bool next);

signals:
    void previousRecordRequested();
    void nextRecordRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_photosListWidget_clicked(const QModelIndex &index);
    void on_actionPrint_triggered();
    void on_actionExportPdf_triggered();

private:
    QString tileName(int photo, bool failed) const; // what a screen reader says for a tile
    void askVisibleTiles();
    void askNextSlice();
    bool tileVisible(int tile) const;
    void showTile(int tile, bool visible);
    void thumbnailChanged(const QUrl &url);
    void cancelThumbnails();

    Ui::CriminalDetailsDialog *ui;
    Criminal *criminal;
    QPointer<ThumbnailProvider> thumbnails; // the main window's, which may go first
    QHash<QUrl, QVector<int>> tilesOfAddress; // thumbnail address -> the tiles that show it
    int nextTile = 0; // the first tile the slices have not asked for
    bool slicePosted = false;
};

// What a photo strip tile shows when its thumbnail could not be loaded.
QPixmap brokenPhotoMark();

// The page the description browser shows: description, supplementary part after a rule,
// quoteless-hash bgcolor values mended, wrapped in the HTML 4.0 strict page with the style sheet.
QString descriptionPage(const QString &description, const QString &supplementaryDescription);
