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

// A text kept as UTF-8, about two thirds of its UTF-16 size for the service's markup and
// digits; a QString whenever it is read. Null and empty stay apart, as in QString; a lone
// surrogate in a text given comes back as "?".
class CompactText
{
public:
    CompactText() = default;
    CompactText(const QString &text) : bytes(text.toUtf8()) {} // NOLINT: stands in for a QString
    static CompactText fromUtf8(const QByteArray &utf8); // valid UTF-8, taken as it is

    QString toString() const;
    operator QString() const { return toString(); } // NOLINT
    const QByteArray &utf8() const { return bytes; }
    bool isNull() const { return bytes.isNull(); }
    bool isEmpty() const { return bytes.isEmpty(); }
    int size() const; // in UTF-16 units, as QString::size()
    void clear() { bytes.clear(); }
    CompactText &operator+=(const QString &text);
    bool operator==(const CompactText &other) const { return bytes == other.bytes; }
    bool operator!=(const CompactText &other) const { return bytes != other.bytes; }
    friend bool operator==(const CompactText &a, const QString &b) { return a.toString() == b; }
    friend bool operator==(const QString &a, const CompactText &b) { return a == b.toString(); }
    friend bool operator!=(const CompactText &a, const QString &b) { return !(a == b); }
    friend bool operator!=(const QString &a, const CompactText &b) { return !(a == b); }

private:
    QByteArray bytes;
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
