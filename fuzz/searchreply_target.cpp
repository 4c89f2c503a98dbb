// Fuzz entry for the search reply parser: the first byte picks the offset, the rest is the
// body. Checks what the rest of the program relies on after every input.
#include "fuzzapp.h"
#include "searchreply.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool sameText(const QString &a, const QString &b)
{
    return a == b && a.isNull() == b.isNull();
}

// Equal texts are kept in equal bytes, whichever reader made them.
bool sameText(const CompactText &a, const CompactText &b)
{
    return a == b && sameText(a.toString(), b.toString());
}

// The direct reading gives what the general JSON reader gives, whichever took the body.
bool samePage(const SearchPage &a, const SearchPage &b)
{
    if (a.valid != b.valid || a.error != b.error || a.total != b.total
        || a.records.size() != b.records.size())
        return false;
    for (int i = 0; i < a.records.size(); ++i) {
        const Criminal &x = a.records.at(i);
        const Criminal &y = b.records.at(i);
        if (x.id != y.id || !sameText(x.name, y.name)
            || !sameText(x.transliteratedName, y.transliteratedName)
            || !sameText(x.country, y.country) || !sameText(x.address, y.address)
            || !sameText(x.phone, y.phone) || !sameText(x.description, y.description)
            || !sameText(x.supplementaryDescription, y.supplementaryDescription)
            || x.pageUrl.toString(QUrl::FullyEncoded) != y.pageUrl.toString(QUrl::FullyEncoded)
            || x.photoUrls.size() != y.photoUrls.size())
            return false;
        for (int k = 0; k < x.photoUrls.size(); ++k)
            if (x.photoUrls.textAt(k) != y.photoUrls.textAt(k))
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ensureGuiApplication();
    if (size == 0)
        return 0;
    const unsigned int offset = data[0] % 2 ? data[0] : 0;
    const QByteArray body(reinterpret_cast<const char *>(data + 1), int(size - 1));
    const SearchPage page = parseSearchReply(body, offset);
    if (!samePage(page, parseSearchReplyThroughDocument(body, offset)))
        std::abort();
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
