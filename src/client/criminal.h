#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <initializer_list>

// A record's photo addresses, two per photo: the thumbnail at even, the full size at odd
// positions. Kept as UTF-8 text (a service photo as its one path under the photo host), all in
// one block; a QUrl is made only when an address is asked for, which the table does for the
// rows it paints. A lone surrogate in a text given comes back as "?".
class PhotoAddresses
{
public:
    PhotoAddresses() = default;
    PhotoAddresses(std::initializer_list<QUrl> urls);
    PhotoAddresses(const QList<QUrl> &urls); // NOLINT: stands in for the list it replaced

    // A photo of the service: its path under the photo host, the thumbnail's derived from it.
    void appendServicePhoto(const QString &path);
    void appendServicePhoto(const char *utf8, int size); // valid UTF-8

    int size() const { return servicePaths ? 2 * entryCount : entryCount; }
    int count() const { return size(); }
    bool isEmpty() const { return entryCount == 0; }
    QUrl at(int i) const;
    QUrl operator[](int i) const { return at(i); }
    QUrl value(int i) const { return i >= 0 && i < size() ? at(i) : QUrl(); }
    QUrl first() const { return at(0); }
    QString textAt(int i) const;
    // Gives back the room kept for further addresses.
    void squeeze() { entries.squeeze(); }

    void append(const QUrl &url);
    PhotoAddresses &operator<<(const QUrl &url)
    {
        append(url);
        return *this;
    }
    PhotoAddresses &operator+=(const PhotoAddresses &other);
    PhotoAddresses mid(int position, int length = -1) const;

    QList<QUrl> toList() const;
    operator QList<QUrl>() const { return toList(); } // NOLINT
    bool operator==(const PhotoAddresses &other) const;
    bool operator!=(const PhotoAddresses &other) const { return !(*this == other); }

    class const_iterator
    {
    public:
        const_iterator(const PhotoAddresses *list, int i) : list(list), i(i) {}
        QUrl operator*() const { return list->at(i); }
        const_iterator &operator++()
        {
            ++i;
            return *this;
        }
        bool operator!=(const const_iterator &other) const { return i != other.i; }
        bool operator==(const const_iterator &other) const { return i == other.i; }

    private:
        const PhotoAddresses *list;
        int i;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    void expand(); // to one full address text per entry
    void appendEntry(const char *utf8, int size);
    void appendEntry(const QString &text);
    QString entryAt(int k) const;
    int offsetOf(int k) const; // where entry k starts in entries

    // Each entry's UTF-8 after its length in bytes (seven bits a byte, low first). Either every
    // entry is a service photo's path (servicePaths) or every entry is one address in full.
    QByteArray entries;
    int entryCount = 0;
    bool servicePaths = false;
};

// An address kept as the UTF-8 text it was read from (a page of the service as its name alone);
// the QUrl is made when it is used. A lone surrogate in a text given comes back as "?".
class AddressText
{
public:
    AddressText() = default;
    AddressText(const QUrl &url) : text(url.toString(QUrl::FullyEncoded).toUtf8()) {} // NOLINT
    // The address that QUrl(text, QUrl::TolerantMode) reads.
    static AddressText fromText(const QString &text);
    // The service's page of the record of that name: its page address prefix, name and "/".
    static AddressText servicePage(const char *utf8, int size); // valid UTF-8
    static AddressText servicePage(const QString &name);

    QUrl toUrl() const { return QUrl(fullText(), QUrl::TolerantMode); }
    operator QUrl() const { return toUrl(); } // NOLINT
    bool isEmpty() const { return text.isEmpty(); }
    bool isValid() const { return toUrl().isValid(); }
    QString toString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const
    {
        return toUrl().toString(options);
    }
    QByteArray toEncoded() const { return toUrl().toEncoded(); }
    QString scheme() const { return toUrl().scheme(); }
    QString host() const { return toUrl().host(); }
    QString authority() const { return toUrl().authority(); }
    QString path() const { return toUrl().path(); }
    bool operator==(const AddressText &other) const { return toUrl() == other.toUrl(); }
    bool operator!=(const AddressText &other) const { return !(*this == other); }

private:
    QString fullText() const;

    // UTF-8, or, after a first byte that no UTF-8 text starts with, a service page's name.
    QByteArray text;
};

// A text kept compactly, a QString whenever it is read. It is kept in the shorter of two forms:
// UTF-8, or one byte a letter for a text written in a small alphabet (Cyrillic, Greek, accented
// Latin, ...). That form starts with the byte 0xFF, which no UTF-8 text starts with, and the
// number of the block of 128 characters that holds the text's first letter beyond ASCII; after
// these, a byte below 0x80 is itself, 0x80 to 0xFE the block's characters in turn, and 0xFF comes
// before any other character, written in UTF-8. The service's Russian markup takes half its
// UTF-16 size. Equal texts have equal bytes. Null and empty stay apart, as in QString; a lone
// surrogate in a text given comes back as "?".
class CompactText
{
public:
    CompactText() = default;
    CompactText(const QString &text); // NOLINT: stands in for a QString
    // Bytes that are not UTF-8 read as U+FFFD.
    static CompactText fromUtf8(const QByteArray &utf8);
    // UTF-8 already checked, as the page reader checks it.
    static CompactText fromValidUtf8(const char *utf8, int size);

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT
    bool isNull() const { return bytes.isNull(); }
    bool isEmpty() const { return bytes.isEmpty(); }
    int size() const; // in UTF-16 units, as QString::size()
    int sizeKept() const { return bytes.size(); } // in bytes
    void clear() { bytes.clear(); }
    CompactText &operator+=(const QString &text);
    bool operator==(const CompactText &other) const { return bytes == other.bytes; }
    bool operator!=(const CompactText &other) const { return bytes != other.bytes; }
    friend bool operator==(const CompactText &a, const QString &b) { return a.toString() == b; }
    friend bool operator==(const QString &a, const CompactText &b) { return a == b.toString(); }
    friend bool operator!=(const CompactText &a, const QString &b) { return !(a == b); }
    friend bool operator!=(const QString &a, const CompactText &b) { return !(a == b); }

    // The block a text's first letter beyond ASCII gives its one-byte form; 0 for a character
    // that gives none (ASCII, no letter, too far out).
    // Starts the one-byte form, and in it comes before a character outside the block.
    static constexpr uchar formMark = 0xff;
    static uint blockOf(uint code)
    {
        return code >= 0x80 && code < 0x8000 && QChar::isLetter(code) ? code >> 7 : 0;
    }

private:
    friend class DerivedText;
    friend class CompactTextWriter;
    // The first character of the one-byte form's block, 0 for UTF-8.
    uint blockBase() const
    {
        return bytes.size() >= 2 && uchar(bytes.at(0)) == formMark ? uint(uchar(bytes.at(1))) << 7
                                                                   : 0;
    }
    int textStart() const { return blockBase() ? 2 : 0; } // where the characters start

    QByteArray bytes;
};

// Writes a text's one-byte form a character at a time, for a reader that decodes the characters
// itself; CompactText::fromValidUtf8 writes it so too. The block is blockOf() the text's first letter
// beyond ASCII. The room takes 2 bytes and at most 5 for each character.
class CompactTextWriter
{
public:
    CompactTextWriter(char *room, uint block) : start(room), out(room), base(block << 7)
    {
        *out++ = char(CompactText::formMark);
        *out++ = char(block);
    }
    void ascii(char c)
    {
        *out++ = c;
        ++utf8Size;
    }
    // A character beyond ASCII (never below 0x80) that took utf8Bytes in the text's UTF-8.
    void character(uint code, int utf8Bytes)
    {
        utf8Size += utf8Bytes;
        if (code - base < 0x7f) {
            *out++ = char(0x80 + (code - base));
            return;
        }
        *out++ = char(CompactText::formMark);
        if (code < 0x800) {
            *out++ = char(0xc0 | (code >> 6));
        } else {
            if (code < 0x10000) {
                *out++ = char(0xe0 | (code >> 12));
            } else {
                *out++ = char(0xf0 | (code >> 18));
                *out++ = char(0x80 | ((code >> 12) & 0x3f));
            }
            *out++ = char(0x80 | ((code >> 6) & 0x3f));
        }
        *out++ = char(0x80 | (code & 0x3f));
    }
    // The one-byte form is kept only when it is shorter than the UTF-8.
    bool shorter() const { return out - start < utf8Size; }
    qint64 written() const { return out - start; }
    CompactText text() const
    {
        CompactText written;
        written.bytes = QByteArray(start, int(out - start));
        return written;
    }

private:
    const char *const start;
    char *out;
    const uint base;
    qint64 utf8Size = 0;
};

// A text made of pieces of another, as the plain text of an HTML description is made of the
// description's words: kept as where each piece lies in the source, plus what the source lacks
// (line breaks, decoded entities). Null until made. It holds the source (shared with whoever
// else holds it), so it stays the text it was made as whatever becomes of the source's owner.
class DerivedText
{
public:
    DerivedText() = default;
    static DerivedText of(const QString &text, const CompactText &source);

    bool isNull() const { return recipe.isNull(); }
    QString toString() const;

private:
    CompactText source;
    QByteArray recipe;
};

// One person of the service's database; the pictures themselves live in the windows that show
// them. Records live in the result model's list and keep their address there.
class Criminal
{
public:
    QString name;
    CompactText transliteratedName;
    QString country;
    CompactText address;
    CompactText phone;
    CompactText description; // HTML
    DerivedText plainDescription; // of description; null until the result model computes it
    AddressText pageUrl;
    CompactText supplementaryDescription; // HTML
    PhotoAddresses photoUrls;
    int id = 0;
};
