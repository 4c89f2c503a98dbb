/*
 * Draws a stylised head and shoulders from a seed, cuts a square thumbnail out of a picture and
 * encodes pictures to bytes. The three functions share no state, and a caller chains them as
 * needed. Shapes are painted from back to front, with sizes derived from the picture's width and
 * height, so the same face fits other resolutions.
 */
#include "portraits.h"

#include "dataset.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

// The picture depends on the order of the random draws as well as on the seed. A draw added,
// removed or moved changes what the later ones yield, and with it the existing portraits.
QImage drawPortrait(std::uint64_t seed, QSize size)
{
    Random random(seed);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width();
    const qreal h = size.height();

    const QColor backgrounds[]
        = {QColor(0x9a, 0xa8, 0xb8), QColor(0xc8, 0xc0, 0xb0), QColor(0x8f, 0xa3, 0x96),
           QColor(0xb4, 0xb4, 0xc8), QColor(0xd0, 0xd0, 0xd0)};
    // The argument of below matches the number of colours in the array; keep the two in step when
    // adding one.
    const QColor back = backgrounds[random.below(5)];
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0, back.lighter(125));
    gradient.setColorAt(1, back.darker(115));
    // A new QImage has undefined pixels, so this fill has to cover all of it.
    p.fillRect(image.rect(), gradient);

    const QColor skins[] = {QColor(0xf1, 0xd2, 0xb8), QColor(0xe0, 0xb8, 0x98),
                            QColor(0xc6, 0x96, 0x74), QColor(0x9c, 0x6e, 0x50)};
    const QColor hairs[]
        = {QColor(0x2b, 0x22, 0x1c), QColor(0x5a, 0x3c, 0x24), QColor(0x8c, 0x6a, 0x3c),
           QColor(0x9a, 0x9a, 0x9a), QColor(0x1a, 0x1a, 0x1a)};
    const QColor clothes[]
        = {QColor(0x2f, 0x3e, 0x55), QColor(0x4a, 0x4a, 0x4a), QColor(0x6b, 0x2f, 0x2f),
           QColor(0x2f, 0x55, 0x3e), QColor(0x55, 0x4a, 0x2f)};
    const QColor skin = skins[random.below(4)];
    const QColor hair = hairs[random.below(5)];
    // Shifts the face by up to 2.5% of the width either way: at 400 pixels, cx lies between 190
    // and 210.
    const qreal cx = w / 2 + (random.below(11) - 5) * w / 200;
    const qreal headW = qMin(w, h) * (0.34 + random.below(8) / 100.0);
    const qreal headH = headW * (1.25 + random.below(15) / 100.0);
    const qreal headTop = h * 0.12;
    const qreal shouldersTop = headTop + headH + h * 0.05;

    // Shoulders and neck.
    p.setPen(Qt::NoPen);
    p.setBrush(skin.darker(108));
    // The neck starts inside the head and runs past the top of the shoulders, so head and clothes,
    // painted later, hide both ends.
    p.drawRect(QRectF(cx - headW * 0.22, headTop + headH * 0.8, headW * 0.44,
                      shouldersTop - headTop - headH * 0.8 + h * 0.05));
    p.setBrush(clothes[random.below(5)]);
    // As tall as the picture but starting lower, so only its upper arc shows, as shoulders.
    p.drawEllipse(QRectF(cx - w * 0.5, shouldersTop, w, h));

    // Hair behind, head, hair on top.
    p.setBrush(hair);
    if (random.chance(40))
        p.drawEllipse(
            QRectF(cx - headW * 0.62, headTop - headH * 0.04, headW * 1.24, headH * 1.05));
    p.setBrush(skin);
    p.drawEllipse(QRectF(cx - headW / 2, headTop, headW, headH));
    p.setBrush(hair);
    QPainterPath cap;
    cap.moveTo(cx - headW * 0.52, headTop + headH * 0.42);
    // Over the crown from the left side to the right, then back across the forehead; the random
    // height makes the hairline uneven.
    cap.cubicTo(cx - headW * 0.60, headTop - headH * 0.18, cx + headW * 0.60,
                headTop - headH * 0.18, cx + headW * 0.52, headTop + headH * 0.42);
    cap.cubicTo(cx + headW * 0.30, headTop + headH * (0.12 + random.below(10) / 100.0),
                cx - headW * 0.30, headTop + headH * 0.16, cx - headW * 0.52,
                headTop + headH * 0.42);
    p.drawPath(cap);

    // Eyes, brows, nose and mouth.
    const qreal eyeY = headTop + headH * 0.50;
    const qreal eyeDx = headW * 0.20;
    p.setBrush(QColor(0x30, 0x28, 0x24));
    for (int side : {-1, 1}) {
        p.drawEllipse(QPointF(cx + side * eyeDx, eyeY), headW * 0.055, headW * 0.035);
        p.setPen(QPen(hair.darker(120), headW * 0.035, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(cx + side * eyeDx - headW * 0.08, eyeY - headH * 0.07),
                   QPointF(cx + side * eyeDx + headW * 0.08, eyeY - headH * 0.075));
        // Reset so that the second eye gets no outline from the brow's pen.
        p.setPen(Qt::NoPen);
    }
    p.setPen(QPen(skin.darker(130), headW * 0.025, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx, eyeY + headH * 0.05), QPointF(cx - headW * 0.03, eyeY + headH * 0.17));
    p.setPen(QPen(skin.darker(150), headW * 0.03, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx - headW * 0.12, eyeY + headH * 0.27),
               QPointF(cx + headW * 0.12, eyeY + headH * 0.27));
    p.end();
    return image;
}

QImage thumbnailOf(const QImage &image)
{
    // Head and shoulders, as a thumbnail frames them.
    const int side = int(qMin(image.width(), image.height()) * 0.85);
    // A 300x400 picture gives a side of 255 at (22, 20). Starting at 5% and spanning at most 85%
    // of the height, the square stays inside the picture.
    const QRect square((image.width() - side) / 2, int(image.height() * 0.05), side, side);
    return image.copy(square).scaled(150, 150, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray encodeImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 85 is for JPEG only; -1 leaves other formats at Qt's default.
    image.save(&buffer, format, qstrcmp(format, "jpeg") == 0 ? 85 : -1);
    return bytes;
}
