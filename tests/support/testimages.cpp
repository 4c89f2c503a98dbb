/*
 * Makes PNG bytes for tests, either encoded by QImage or assembled by hand so that the header can
 * claim any size. The assembled kind relies on QDataStream writing big-endian by default, as PNG
 * requires.
 */
#include "testimages.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>

namespace {

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xffffffffu;
    for (uchar byte : data) {
        crc ^= byte;
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const QByteArray &tag, const QByteArray &payload)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << quint32(payload.size());
    stream.writeRawData(tag.constData(), tag.size());
    stream.writeRawData(payload.constData(), payload.size());
    // The checksum covers tag and payload but not the length.
    stream << crc32(tag + payload);
    return out;
}

} // namespace

QByteArray pngOf(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray header;
    QDataStream stream(&header, QIODevice::WriteOnly);
    stream << width << height << quint8(8) << quint8(6) << quint8(0) << quint8(0) << quint8(0);
    // Always 65536 zero bytes before compression, whatever size is declared; mid(4) drops the
    // length that qCompress() puts in front.
    const QByteArray rows = qCompress(QByteArray(64 * 1024, '\0'), 9).mid(4); // zlib stream
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", rows)
        + chunk("IEND", QByteArray());
}
