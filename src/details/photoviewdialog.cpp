#include "photoviewdialog.h"
#include "ui_photoviewdialog.h"

#include <QGuiApplication>
#include <QScreen>

int photoAreaExtent(int photoSide, int screenSide)
{
    const double limit = 0.75 * screenSide;
    return photoSide > limit ? int(limit) : photoSide + 20;
}

PhotoViewDialog::PhotoViewDialog(const QList<QPixmap> *photoList, int current, QWidget *parent) :
    QDialog(parent), ui(new Ui::PhotoViewDialog), photoList(photoList), current(current)
{
    ui->setupUi(this);
    showCurrentPhoto();
}

PhotoViewDialog::~PhotoViewDialog()
{
    delete ui;
}

void PhotoViewDialog::on_prevButton_clicked()
{
    --current;
    showCurrentPhoto();
}

void PhotoViewDialog::on_nextButton_clicked()
{
    ++current;
    showCurrentPhoto();
}

void PhotoViewDialog::showCurrentPhoto()
{
    const int count = photoList->size();
    current = qBound(0, current, qMax(count - 1, 0));
    const QPixmap photo = count > 0 ? photoList->at(current) : QPixmap();
    ui->photoLabel->setPixmap(photo);

    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    ui->scrollArea->setMinimumWidth(photoAreaExtent(photo.width(), available.width()));
    ui->scrollArea->setMinimumHeight(photoAreaExtent(photo.height(), available.height()));
    adjustSize();

    ui->prevButton->setEnabled(current > 0);
    ui->nextButton->setEnabled(current < count - 1);

    // Centred in the available area's size; its origin is deliberately not added.
    move(qMax(0, (available.width() - width()) / 2), qMax(0, (available.height() - height()) / 2));
}
