#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QPixmap>
#include <QUrl>

namespace Ui {
class CriminalDetailsDialog;
}
class Criminal;
class ImageLoader;

// One record in full: texts, page link, HTML description and a strip of photos. Deleted when
// closed; its viewer fetches the full-size photos it shows and lets them go with it.
class CriminalDetailsDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(CriminalDetailsDialog)

public:
    CriminalDetailsDialog(Criminal *criminal, ImageLoader *imageLoader, QWidget *parent = nullptr);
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
    void imageLoaded(const QUrl &url, const QPixmap &photo);
    void on_actionPrint_triggered();
    void on_actionExportPdf_triggered();

private:
    QString tileName(int photo, bool failed) const; // what a screen reader says for a tile

    Ui::CriminalDetailsDialog *ui;
    Criminal *criminal;
    ImageLoader *imageLoader;
    QMap<QUrl, int> pendingImages; // thumbnail URL -> its position in the record
};

// What a photo strip tile shows when its thumbnail could not be loaded.
QPixmap brokenPhotoMark();

// The page the description browser shows: description, supplementary part after a rule,
// quoteless-hash bgcolor values mended, wrapped in the HTML 4.0 strict page with the style sheet.
QString descriptionPage(const QString &description, const QString &supplementaryDescription);
