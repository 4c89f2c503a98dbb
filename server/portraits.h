#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>

// A drawn, portrait-like picture (not a photo of anyone), the same for the same seed.
QImage drawPortrait(std::uint64_t seed, QSize size);

// The 150x150 rendition of a picture: the upper square, scaled.
QImage thumbnailOf(const QImage &image);

// Encodes as "jpeg" or "png".
QByteArray encodeImage(const QImage &image, const char *format);
