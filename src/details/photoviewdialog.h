#pragma once

#include <QDialog>
#include <QList>
#include <QPixmap>

namespace Ui {
class PhotoViewDialog;
}

// Shows a record's full-size photos one at a time, between previous and next arrows.
class PhotoViewDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(PhotoViewDialog)

public:
    PhotoViewDialog(const QList<QPixmap> *photoList, int current, QWidget *parent = nullptr);
    ~PhotoViewDialog() override;

private slots:
    void on_prevButton_clicked();
    void on_nextButton_clicked();

private:
    void showCurrentPhoto();

    Ui::PhotoViewDialog *ui;
    const QList<QPixmap> *photoList; // the caller's, alive while the viewer runs
    int current;
};

// Minimum extent of the scroll area for a photo side on a screen side: the photo and 20
// pixels to spare, at most three quarters of the screen.
int photoAreaExtent(int photoSide, int screenSide);
