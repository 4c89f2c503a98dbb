#pragma once

#include <QByteArray>

#include <cstddef>
#include <string>

// Well-formed UTF-8: no overlong forms, surrogates, code points past U+10FFFF or cut-off
// sequences.
bool isUtf8(const char *text, std::size_t size);
inline bool isUtf8(const QByteArray &bytes)
{
    return isUtf8(bytes.constData(), std::size_t(bytes.size()));
}

// Appends UTF-8 text as a JSON string: its characters as they are, quotation marks,
// backslashes and control characters escaped; text that is not well-formed with its faults
// replaced (U+FFFD).
void appendJsonText(std::string &out, const char *text, std::size_t size);
