#pragma once

#include "imageloader.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QUrl>

#include <vector>

namespace Ui {
class PhotoViewDialog;
}

// Shows a record's full-size photos one at a time, between previous and next arrows, scaled to
// fit or zoomed. Only the photo shown and its neighbours are fetched (through the image loader,
// which decodes them off the GUI thread) and kept; a photo the viewer moves away from, or closes
// over, is withdrawn, under way or not. The original bytes can be saved.
class PhotoViewDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(PhotoViewDialog)

public:
    PhotoViewDialog(const QList<QUrl> &photoUrls, int current, ImageLoader *imageLoader,
                    QWidget *parent = nullptr);
    ~PhotoViewDialog() override;

    // Whose photos these are: the picture's accessible name begins with it.
    void setSubject(const QString &name);

    // The scale the photo is shown at; 0 while it is fitted to the window.
    double zoom() const { return zoomFactor; }

public slots:
    void zoomIn();
    void zoomOut();
    void fitToWindow();
    void actualSize();
    void savePhoto();
    void copyPhoto();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_prevButton_clicked();
    void on_nextButton_clicked();
    void on_saveButton_clicked();
    void on_copyButton_clicked();

private:
    struct Photo
    {
        QByteArray data; // the original bytes, for saving
        QPixmap image;
        bool failed = false;
        ImageRequest request; // under way
    };

    void showCurrentPhoto();
    void fetch(int index, bool shownNow);
    void photoArrived(int index, const QByteArray &data, const QPixmap &image);
    void showScaled();
    double effectiveScale() const;
    void setZoom(double factor);
    void namePicture();

    Ui::PhotoViewDialog *ui;
    ImageLoader *imageLoader;
    QList<QUrl> urls;
    std::vector<Photo> photos;
    int current;
    QPixmap shown; // the current photo, decoded
    double zoomFactor = 0; // 0: fit to the window
    QString subject; // the record's name, plain
};

// The format picture bytes decode as, by their content ("jpeg", "png", "gif", ...).
QByteArray pictureFormat(const QByteArray &data);

// The file name a saved photo is offered under: the last segment of its address without its
// extension, made safe for any file system, with the extension of the format it decoded as.
QString photoFileName(const QUrl &url, const QByteArray &format);
