/*
 * Paints a pixmap scaled at paint time and centred in the label. setPhoto stores the photo and the
 * factor; drawnSize turns them into the size that both the size hints and paintEvent use, so
 * layout and painting agree.
 */
#include "photolabel.h"

#include <QPaintEvent>
#include <QPainter>

PhotoLabel::PhotoLabel(QWidget *parent) : QLabel(parent) {}

PhotoLabel::~PhotoLabel() = default;

void PhotoLabel::setPhoto(const QPixmap &photo, double scale)
{
    photoScale = scale > 0 ? scale : 1;
    // The label holds the photo itself (shared, not copied) and never a scaled copy of it.
    setPixmap(photo);
    updateGeometry();
    update();
}

QSize PhotoLabel::drawnSize() const
{
    const QPixmap photo = pixmap(Qt::ReturnByValue);
    if (photo.isNull())
        return QSize();
    // A 3 by 3 photo at 1/16 would round to 0 by 0; the floor of one pixel keeps the size
    // non-empty.
    return (QSizeF(photo.size()) * photoScale).toSize().expandedTo(QSize(1, 1));
}

QSize PhotoLabel::sizeHint() const
{
    const QSize drawn = drawnSize();
    return drawn.isEmpty() ? QLabel::sizeHint() : drawn;
}

QSize PhotoLabel::minimumSizeHint() const
{
    const QSize drawn = drawnSize();
    return drawn.isEmpty() ? QLabel::minimumSizeHint() : drawn;
}

void PhotoLabel::paintEvent(QPaintEvent *event)
{
    const QPixmap photo = pixmap(Qt::ReturnByValue);
    if (photo.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    const QSize drawn = drawnSize();
    const QPoint origin(qMax(0, (width() - drawn.width()) / 2),
                        qMax(0, (height() - drawn.height()) / 2));
    QPainter painter(this);
    // The clip is given in label coordinates, so it must be set before translate and scale.
    painter.setClipRect(event->rect() & QRect(origin, drawn));
    painter.setRenderHint(QPainter::SmoothPixmapTransform, photoScale != 1);
    // Transformed drawing fills only the clipped pixels: the exposed part, whatever the scale.
    painter.translate(origin);
    // Dividing the rounded size, not reusing photoScale, fills it exactly: 1001 pixels at 0.5 are
    // drawn 501 wide, by 501/1001.
    painter.scale(double(drawn.width()) / photo.width(), double(drawn.height()) / photo.height());
    painter.drawPixmap(0, 0, photo);
}
