// Fuzz entry for the guarded image decoder: whatever the bytes, a null pixmap or a picture
// within the limits, never a crash or a huge allocation.
#include "fuzzapp.h"
#include "imageloader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ensureGuiApplication();
    const QPixmap pixmap = decodeGuardedImage(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    if (!pixmap.isNull()
        && (pixmap.width() > 16384 || pixmap.height() > 16384
            || qint64(pixmap.width()) * pixmap.height() > 50'000'000))
        std::abort();
    return 0;
}
