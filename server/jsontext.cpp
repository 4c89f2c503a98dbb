#include "jsontext.h"

#include <QString>
#include <QtAlgorithms>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace {

// The length of the UTF-8 sequence at p, whose first byte is past ASCII; 0 when it is not
// well-formed: an overlong form, a surrogate, a code point past U+10FFFF or cut off.
int sequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char lead = *p;
    int follow = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (end - p <= follow || p[1] < low || p[1] > high)
        return 0;
    for (int i = 2; i <= follow; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return 1 + follow;
}

constexpr std::uint64_t eachByte = 0x0101010101010101ull;
constexpr std::uint64_t highBits = eachByte * 0x80;

} // namespace

bool isUtf8(const char *text, std::size_t size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *const end = p + size;
    while (p < end) {
        // Eight ASCII bytes at a time, the common case.
        if (end - p >= 8) {
            std::uint64_t word;
            memcpy(&word, p, sizeof word);
            if ((word & highBits) == 0) {
                p += 8;
                continue;
            }
        }
        if (*p < 0x80) {
            ++p;
            continue;
        }
        const int length = sequenceLength(p, end);
        if (!length)
            return false;
        p += length;
    }
    return true;
}

namespace {

// The first byte from p on that a JSON string does not hold as it is, or that needs a closer
// look: a byte to escape, a sequence of more than two bytes or one out of place, or one of the
// last few. Eight bytes at a time, read as one number with the first byte lowest.
const unsigned char *skipPlain(const unsigned char *p, const unsigned char *end)
{
    std::uint64_t carried = 0; // a continuation due first: the byte before p leads a sequence
    while (end - p >= 8) {
        const std::uint64_t word = qFromLittleEndian<quint64>(p);
        // Each byte's bits 6 and 5, moved to its bit 7.
        const std::uint64_t bit6 = (word << 1) & highBits, bit5 = (word << 2) & highBits;
        const std::uint64_t high = word & highBits;
        const std::uint64_t continuation = high & ~bit6; // 10xxxxxx
        const std::uint64_t lead = high & bit6 & ~bit5; // 110xxxxx
        const std::uint64_t longer = high & bit6 & bit5; // 111xxxxx
        // C0 and C1 start overlong forms: 110xxxxx with bits 4 to 1 clear.
        const std::uint64_t overlong = lead & ~((word & eachByte * 0x1e) + eachByte * 0x7f);
        // Bytes below 0x20, quotation marks, backslashes: a borrow may mark a byte after one
        // of them as well, never one before the first.
        const std::uint64_t quote = word ^ (eachByte * '"'), backslash = word ^ (eachByte * '\\');
        const std::uint64_t escaped = ((word - eachByte * 0x20) & ~word)
            | ((quote - eachByte) & ~quote) | ((backslash - eachByte) & ~backslash);
        const std::uint64_t closer
            = (escaped | longer | overlong | (continuation ^ ((lead << 8) | carried))) & highBits;
        if (closer) {
            // Up to the first byte to look at, less a sequence that ends there unfinished.
            const int plain = int(qCountTrailingZeroBits(closer)) / 8;
            const bool cut = plain > 0 ? ((lead >> (8 * plain - 8)) & 0x80) != 0 : carried != 0;
            return p + plain - (cut ? 1 : 0);
        }
        carried = lead >> 56;
        p += 8;
    }
    return carried ? p - 1 : p;
}

// Appends text as a JSON string, its characters as they are. False, with nothing appended,
// when the text is not well-formed UTF-8.
bool appendJsonString(std::string &out, const char *text, std::size_t size)
{
    static const char hex[] = "0123456789abcdef";
    const std::size_t mark = out.size();
    out += '"';
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *const end = p + size;
    const auto *run = p; // not yet appended
    while ((p = skipPlain(p, end)) < end) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            const int length = sequenceLength(p, end);
            if (!length) {
                out.resize(mark);
                return false;
            }
            p += length;
            continue;
        }
        ++p;
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(reinterpret_cast<const char *>(run), std::size_t(p - 1 - run));
        run = p;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(reinterpret_cast<const char *>(run), std::size_t(end - run));
    out += '"';
    return true;
}

} // namespace

void appendJsonText(std::string &out, const char *text, std::size_t size)
{
    if (appendJsonString(out, text, size))
        return;
    const QByteArray repaired = QString::fromUtf8(text, int(size)).toUtf8();
    if (!appendJsonString(out, repaired.constData(), std::size_t(repaired.size())))
        out += "\"\"";
}

