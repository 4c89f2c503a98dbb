#pragma once

#include <QByteArray>
#include <QColor>
#include <QSize>

// PNG bytes of a filled picture.
QByteArray pngOf(QColor colour, QSize size = QSize(150, 150));

// A well-formed PNG whose header declares the given canvas, with a tiny compressed body: what a
// decompression bomb looks like before decoding.
QByteArray pngDeclaring(quint32 width, quint32 height);
