#include "servicedocument.h"

#include "htmltext.h"
#include "imageloader.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QVector>

namespace {

const char styleSheetPath[] = ":/resources/style.css";

// Past this many open elements, further ones are neither kept nor remembered: a closing tag
// is looked for only this far up.
constexpr int maxStack = 256;

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isNameChar(QChar c)
{
    const ushort u = c.unicode();
    return isAsciiLetter(c) || (u >= '0' && u <= '9') || u == '-' || u == '_' || u == ':';
}

bool isSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

bool oneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

bool isVoid(const QString &name)
{
    return oneOf(name,
                 {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                  "param", "source", "track", "wbr"});
}

bool isTablePart(const QString &name)
{
    return oneOf(
        name, {"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup", "col"});
}

bool closesParagraph(const QString &name)
{
    return oneOf(name,
                 {"p", "div", "table", "ul", "ol", "dl", "h1", "h2", "h3", "h4", "h5", "h6",
                  "blockquote", "pre", "hr", "address", "center", "form"});
}

struct Open
{
    QString name;
    bool kept;
};

// Writes the service's HTML back out with every tag rebuilt from its parsed name and attributes,
// so that the toolkit's parser sees exactly the structure counted here.
class Shaper
{
public:
    explicit Shaper(const QString &html) : html(html.left(kMaxServiceHtml)), n(this->html.size())
    {
        out.reserve(n + n / 8);
    }

    QString run()
    {
        int i = 0;
        while (i < n) {
            const int lt = html.indexOf(QLatin1Char('<'), i);
            if (lt < 0) {
                out += QStringView(html).mid(i);
                break;
            }
            out += QStringView(html).mid(i, lt - i);
            i = tag(lt);
        }
        return out;
    }

private:
    // Handles the markup at html[at] == '<' and answers where the text goes on.
    int tag(int at)
    {
        const QChar next = at + 1 < n ? html.at(at + 1) : QChar();
        if (QStringView(html).mid(at, 4) == QLatin1String("<!--")) {
            const int end = html.indexOf(QLatin1String("-->"), at + 4);
            return end < 0 ? n : end + 3;
        }
        if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            const int end = html.indexOf(QLatin1Char('>'), at);
            return end < 0 ? n : end + 1;
        }
        const bool closing = next == QLatin1Char('/');
        const int nameStart = at + (closing ? 2 : 1);
        if (nameStart >= n || !isAsciiLetter(html.at(nameStart))) {
            out += QLatin1String("&lt;");
            return at + 1;
        }
        int i = nameStart;
        while (i < n && isNameChar(html.at(i)))
            ++i;
        const QString name = html.mid(nameStart, i - nameStart).toLower();

        QString attributes;
        bool selfClosing = false;
        while (true) {
            while (i < n && (isSpace(html.at(i)) || html.at(i) == QLatin1Char('/'))) {
                selfClosing = html.at(i) == QLatin1Char('/');
                ++i;
            }
            if (i >= n) {
                // A tag that never ends: the rest is text.
                out += html.mid(at).toHtmlEscaped();
                return n;
            }
            if (html.at(i) == QLatin1Char('>'))
                break;
            selfClosing = false;
            const int attrStart = i;
            while (i < n && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('=')
                   && html.at(i) != QLatin1Char('>') && html.at(i) != QLatin1Char('/'))
                ++i;
            const QString attrName = html.mid(attrStart, i - attrStart).toLower();
            while (i < n && isSpace(html.at(i)))
                ++i;
            QString value;
            bool hasValue = false;
            if (i < n && html.at(i) == QLatin1Char('=')) {
                hasValue = true;
                ++i;
                while (i < n && isSpace(html.at(i)))
                    ++i;
                if (i < n && (html.at(i) == QLatin1Char('"') || html.at(i) == QLatin1Char('\''))) {
                    const QChar quote = html.at(i);
                    const int end = html.indexOf(quote, i + 1);
                    if (end < 0) {
                        out += html.mid(at).toHtmlEscaped();
                        return n;
                    }
                    value = html.mid(i + 1, end - i - 1);
                    i = end + 1;
                } else {
                    const int valueStart = i;
                    while (i < n && !isSpace(html.at(i)) && html.at(i) != QLatin1Char('>'))
                        ++i;
                    value = html.mid(valueStart, i - valueStart);
                }
            }
            if (attrName.isEmpty() || !std::all_of(attrName.begin(), attrName.end(), isNameChar)
                || !isAsciiLetter(attrName.at(0)))
                continue;
            attributes += QLatin1Char(' ') + attrName;
            if (hasValue) {
                value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
                value.replace(QLatin1Char('<'), QLatin1String("&lt;"));
                value.replace(QLatin1Char('>'), QLatin1String("&gt;"));
                attributes += QLatin1String("=\"") + value + QLatin1Char('"');
            }
        }
        const int after = i + 1; // past '>'

        if (closing)
            close(name);
        else
            open(name, attributes, selfClosing);
        return after;
    }

    int find(const QString &name, std::initializer_list<const char *> boundaries) const
    {
        for (int k = stack.size() - 1; k >= 0; --k) {
            if (stack.at(k).name == name)
                return k;
            if (oneOf(stack.at(k).name, boundaries))
                return -1;
        }
        return -1;
    }

    // Closes the element at stack[k] and everything opened inside it.
    void popTo(int k)
    {
        while (stack.size() > k) {
            const Open top = stack.takeLast();
            if (top.kept) {
                --keptDepth;
                if (top.name == QLatin1String("table"))
                    --keptTables;
                out += QLatin1String("</") + top.name + QLatin1Char('>');
            }
        }
    }

    void closeImplied(const QString &name)
    {
        int k = -1;
        if (closesParagraph(name))
            k = find(QStringLiteral("p"),
                     {"div", "td", "th", "li", "table", "blockquote", "body", "html", "ul", "ol",
                      "dl", "center"});
        if (k < 0 && name == QLatin1String("li"))
            k = find(name, {"ul", "ol", "table"});
        if (k < 0 && (name == QLatin1String("dt") || name == QLatin1String("dd"))) {
            k = find(QStringLiteral("dt"), {"dl", "table"});
            if (k < 0)
                k = find(QStringLiteral("dd"), {"dl", "table"});
        }
        if (k < 0 && name == QLatin1String("tr"))
            k = find(name, {"table"});
        if (k < 0 && (name == QLatin1String("td") || name == QLatin1String("th"))) {
            k = find(QStringLiteral("td"), {"table", "tr"});
            if (k < 0)
                k = find(QStringLiteral("th"), {"table", "tr"});
        }
        if (k < 0 && name == QLatin1String("option"))
            k = find(name, {"select"});
        if (k >= 0)
            popTo(k);
    }

    // Whether the table the current element belongs to keeps its structure.
    bool insideKeptTable() const
    {
        for (int k = stack.size() - 1; k >= 0; --k) {
            if (stack.at(k).name == QLatin1String("table"))
                return stack.at(k).kept;
        }
        return true;
    }

    void open(const QString &name, const QString &attributes, bool selfClosing)
    {
        const bool isVoidElement = isVoid(name);
        const bool cell = name == QLatin1String("td") || name == QLatin1String("th");
        bool keep = elements < kMaxElements && keptDepth < kMaxElementDepth;
        if (isTablePart(name)) {
            const bool flattened = name == QLatin1String("table")
                ? keptTables >= kMaxTableDepth || !insideKeptTable()
                : !insideKeptTable();
            keep = keep && !flattened && !(cell && cells >= kMaxTableCells);
            // The text of a table that lost its structure still reads apart.
            if (!keep && name == QLatin1String("tr"))
                out += QLatin1String("<br>");
            else if (!keep && cell)
                out += QLatin1Char(' ');
        }
        // A tag that is dropped changes nothing: not even the elements it would close.
        if (keep)
            closeImplied(name);
        if (keep) {
            ++elements;
            if (cell)
                ++cells;
            out += QLatin1Char('<') + name + attributes
                + (isVoidElement && selfClosing ? QLatin1String(" />") : QLatin1String(">"));
        }
        if (isVoidElement || (selfClosing && !keep))
            return;
        if (stack.size() >= maxStack)
            return;
        stack.append({name, keep});
        if (keep) {
            ++keptDepth;
            if (name == QLatin1String("table"))
                ++keptTables;
        }
    }

    void close(const QString &name)
    {
        for (int k = stack.size() - 1; k >= 0; --k) {
            if (stack.at(k).name == name) {
                popTo(k);
                return;
            }
        }
    }

    const QString html;
    const int n;
    QString out;
    QVector<Open> stack;
    int keptDepth = 0;
    int keptTables = 0;
    int elements = 0;
    int cells = 0;
};

// The bytes of a "data:[<type>][;base64],<data>" URL; null when it is not one.
QByteArray dataUrlBytes(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return QByteArray();
    const QByteArray encoded = url.toEncoded(QUrl::RemoveScheme);
    const int comma = encoded.indexOf(',');
    if (comma < 0)
        return QByteArray();
    const QByteArray header = encoded.left(comma);
    const QByteArray payload = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
    return header.endsWith(";base64") ? QByteArray::fromBase64(payload) : payload;
}

QImage drawRefusedMark()
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xee, 0xee, 0xee));
    QPainter painter(&image);
    painter.setPen(QColor(0x88, 0x88, 0x88));
    painter.drawRect(0, 0, 15, 15);
    painter.setPen(QPen(QColor(0xc0, 0x30, 0x30), 2));
    painter.drawLine(4, 4, 11, 11);
    painter.drawLine(11, 4, 4, 11);
    return image;
}

} // namespace

QString shapeServiceHtml(const QString &html)
{
    return Shaper(html).run();
}

QImage refusedImageMark()
{
    static const QImage mark = drawRefusedMark();
    return mark;
}

ServiceDocument::ServiceDocument(QObject *parent) : QTextDocument(parent) { }

ServiceDocument::~ServiceDocument() = default;

void ServiceDocument::setServiceHtml(const QString &html)
{
    budgetLeft = imageBudget;
    setHtml(shapeServiceHtml(hashBareBgcolors(html)));
}

QVariant ServiceDocument::loadResource(int type, const QUrl &name)
{
    // Never the base class: it would read files, the bundle or the parent's resources by name.
    // Every answer is non-null, so the image handler never falls back to loading the name.
    if (type == QTextDocument::StyleSheetResource) {
        if (name == QUrl(QLatin1String(styleSheetPath))
            || name == QUrl(QLatin1String("qrc") + QLatin1String(styleSheetPath))) {
            QFile file {QLatin1String(styleSheetPath)};
            if (file.open(QIODevice::ReadOnly))
                return QString::fromUtf8(file.readAll());
        }
        return QString(QLatin1String(""));
    }
    if (type == QTextDocument::ImageResource) {
        QVariant image = refusedImageMark();
        const QByteArray bytes = dataUrlBytes(name);
        if (!bytes.isEmpty() && budgetLeft > 0) {
            const QImage decoded = readGuardedImage(bytes, QSize(), budgetLeft);
            if (!decoded.isNull()) {
                budgetLeft -= decoded.sizeInBytes();
                image = decoded;
            }
        }
        addResource(type, name, image); // asked again on every layout and paint
        return image;
    }
    return QByteArray("");
}

QString plainTextOfServiceHtml(const QString &html)
{
    ServiceDocument document;
    document.setServiceHtml(html);
    return document.toPlainText().trimmed();
}
