// Fuzz entry for the search reply parser: the first byte picks the offset, the rest is the
// body. Checks what the rest of the program relies on after every input.
#include "fuzzapp.h"
#include "searchreply.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ensureGuiApplication();
    if (size == 0)
        return 0;
    const unsigned int offset = data[0] % 2 ? data[0] : 0;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const SearchPage page = parseSearchReply(body, offset);
    if (!page.valid) {
        if (!page.records.isEmpty() || page.total != 0 || page.error.isEmpty())
            std::abort();
        return 0;
    }
    if (offset == 0 ? page.total < 0 : page.total != -1)
        std::abort();
    for (const Criminal &record : page.records) {
        if (record.photoUrls.size() % 2 != 0)
            std::abort();
        if (!record.plainDescription.isNull() || !record.pageUrl.isValid())
            std::abort();
    }
    return 0;
}
