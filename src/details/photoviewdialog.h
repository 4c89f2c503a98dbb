#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QUrl>
#include <QVector>

namespace Ui {
class PhotoViewDialog;
}
class QNetworkAccessManager;
class QNetworkReply;

// Shows a record's full-size photos one at a time, between previous and next arrows, scaled to
// fit or zoomed. Each photo is fetched when it or a neighbour is shown and decoded only when it
// is shown; the original bytes can be saved.
class PhotoViewDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(PhotoViewDialog)

public:
    // manager: the one to fetch with; without one the program's (setProgramManager), else one
    // of the viewer's own.
    PhotoViewDialog(const QList<QUrl> &photoUrls, int current, QWidget *parent = nullptr,
                    QNetworkAccessManager *manager = nullptr);
    ~PhotoViewDialog() override;

    // The program's one network access manager, with its proxy, disk cache and certificate
    // prompt: what viewers fetch with unless given another.
    static void setProgramManager(QNetworkAccessManager *manager);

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_prevButton_clicked();
    void on_nextButton_clicked();
    void on_saveButton_clicked();
    void on_copyButton_clicked();

private:
    struct Photo
    {
        QByteArray data;
        bool failed = false;
        QPointer<QNetworkReply> reply;
    };

    void showCurrentPhoto();
    void fetch(int index, bool shownNow);
    void photoFetched(QNetworkReply *reply, int index);
    void showScaled();
    double effectiveScale() const;
    void setZoom(double factor);

    Ui::PhotoViewDialog *ui;
    QNetworkAccessManager *manager;
    QList<QUrl> urls;
    QVector<Photo> photos;
    int current;
    QPixmap shown; // the current photo, decoded
    double zoomFactor = 0; // 0: fit to the window
};

// The file name a saved photo is offered under: the last segment of its address, made safe
// for any file system.
QString photoFileName(const QUrl &url);
