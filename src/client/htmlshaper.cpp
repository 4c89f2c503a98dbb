#include "htmlshaper.h"

#include <QVector>

namespace {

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

bool isTableSection(const QString &name)
{
    return oneOf(name, {"thead", "tbody", "tfoot"});
}

bool closesParagraph(const QString &name)
{
    return oneOf(name,
                 {"p", "div", "table", "ul", "ol", "dl", "h1", "h2", "h3", "h4", "h5", "h6",
                  "blockquote", "pre", "hr", "address", "center", "form"});
}

// A span attribute as the toolkit reads it: a whole number, at least 1; 1 when it is none.
int spanValue(const QString &value)
{
    bool ok = false;
    const int span = value.toInt(&ok);
    return ok ? std::max(span, 1) : 1;
}

struct Open
{
    QString name;
    bool kept;
    int grid; // the kept table it belongs to, an index into Shaper::grids; -1 for none
    int items = 0; // list items kept in it
};

// The cell grid of a kept table as the toolkit lays it out: every row is as wide as the widest,
// and a cell that spans rows takes its columns in the rows below it too.
struct Grid
{
    int rows = 0;
    int columns = 0;
    int rowWidth = 0;
    QVector<QPair<int, int>> spanning; // rows still to come, columns taken in each
};

// Writes the service's HTML back out with every tag rebuilt from its parsed name and attributes,
// so that the toolkit's parser sees exactly the structure counted here. Table parts are kept
// only right inside the part they belong in: elsewhere the toolkit would make up a table of
// its own around them.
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
                appendText(QStringView(html).mid(i));
                break;
            }
            appendText(QStringView(html).mid(i, lt - i));
            i = tag(lt);
        }
        return out;
    }

private:
    // Copies text with a zero-width space, after a space where one comes soon enough, into
    // every kMaxUnbrokenRun characters: the toolkit lays out a run that has no room to break
    // in quadratic time, and it turns spaces into no-break ones where white space must not wrap.
    // A letter keeps at most kMaxMarks combining marks: the toolkit stacks them in quadratic
    // time too.
    void appendText(QStringView text)
    {
        for (int i = 0; i < text.size();) {
            uint code = text.at(i).unicode();
            const int length = characterAt(text.mid(i), code);
            const bool mark = QChar::isMark(code);
            marks = mark ? marks + 1 : 0;
            if (marks <= kMaxMarks) {
                if (unbroken >= kMaxUnbrokenRun
                    && (afterSpace || (unbroken >= 2 * kMaxUnbrokenRun && !mark))) {
                    out += QChar(0x200b);
                    unbroken = 0;
                }
                afterSpace = isSpace(text.at(i));
                ++unbroken;
                out += text.mid(i, length);
            }
            i += length;
        }
    }

    // The length of the character that text starts with: a surrogate pair, a character
    // reference ("&#769;", "&amp;") or one code unit. Sets code to it where it is known.
    static int characterAt(QStringView text, uint &code)
    {
        if (QChar::isHighSurrogate(code) && text.size() > 1 && text.at(1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(0), text.at(1));
            return 2;
        }
        if (code != '&')
            return 1;
        const int end = text.left(12).indexOf(QLatin1Char(';'));
        if (end < 2)
            return 1;
        const QStringView name = text.mid(1, end - 1);
        if (!std::all_of(name.begin(), name.end(),
                         [](QChar c) { return isNameChar(c) || c == QLatin1Char('#'); }))
            return 1;
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1
                && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            const uint value = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok)
                code = value;
        }
        return end + 1;
    }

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
        QString href;
        int colSpan = 1;
        int rowSpan = 1;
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
            // Spans are written back as the numbers counted here, or not at all.
            if (attrName == QLatin1String("colspan") || attrName == QLatin1String("rowspan")) {
                (attrName.at(0) == QLatin1Char('c') ? colSpan : rowSpan) = spanValue(value);
                continue;
            }
            if (attrName == QLatin1String("href"))
                href = value;
            attributes += QLatin1Char(' ') + attrName;
            if (hasValue) {
                value.replace(QLatin1Char('"'), QLatin1String("&quot;"));
                value.replace(QLatin1Char('<'), QLatin1String("&lt;"));
                value.replace(QLatin1Char('>'), QLatin1String("&gt;"));
                attributes += QLatin1String("=\"") + value + QLatin1Char('"');
            }
        }
        const int after = i + 1; // past '>'

        if (closing) {
            close(name);
            return after;
        }
        // Style sheets in the page would be matched against every element; the bundle's
        // is the only one it links.
        if (name == QLatin1String("style")) {
            const int end = endOfStyle(after);
            return end < 0 ? n : end;
        }
        if (name == QLatin1String("link") && !isBundleStyleSheet(href))
            return after;
        open(name, attributes, selfClosing, colSpan, rowSpan);
        return after;
    }

    // Where the text goes on after the style element whose content starts at html[from]; -1
    // when it never ends.
    int endOfStyle(int from) const
    {
        for (int at = html.indexOf(QLatin1String("</style"), from, Qt::CaseInsensitive); at >= 0;
             at = html.indexOf(QLatin1String("</style"), at + 7, Qt::CaseInsensitive)) {
            if (at + 7 < n && isNameChar(html.at(at + 7)))
                continue;
            const int end = html.indexOf(QLatin1Char('>'), at + 7);
            return end < 0 ? -1 : end + 1;
        }
        return -1;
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

    // Where opening name closes elements implied: the index in stack that goes, and all above
    // it; -1 when it closes none.
    int impliedClose(const QString &name) const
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
        return k;
    }

    // Whether the table part name, opened inside stack[parent], keeps its structure; a kept
    // row or cell is counted into its table's grid. Answers the grid it belongs to in grid.
    bool fitsTable(const QString &name, int parent, int colSpan, int rowSpan, int &grid)
    {
        const Open *up = parent >= 0 ? &stack.at(parent) : nullptr;
        const bool keptUp = up && up->kept;
        if (name == QLatin1String("table")) {
            if (keptTables >= kMaxTableDepth)
                return false;
            for (int k = parent; k >= 0; --k) {
                const Open &part = stack.at(k);
                if (isTablePart(part.name)) {
                    if (!part.kept
                        || (part.name != QLatin1String("td") && part.name != QLatin1String("th")))
                        return false;
                    break;
                }
            }
            grids.append(Grid());
            grid = grids.size() - 1;
            return true;
        }
        grid = up ? up->grid : -1;
        if (isTableSection(name) || name == QLatin1String("caption"))
            return keptUp && up->name == QLatin1String("table");
        if (name == QLatin1String("tr")) {
            if (!keptUp || (up->name != QLatin1String("table") && !isTableSection(up->name)))
                return false;
            Grid &g = grids[grid];
            int width = 0;
            for (const auto &span : qAsConst(g.spanning))
                width += span.second;
            const int columns = std::max(g.columns, width);
            const qint64 added = qint64(g.rows + 1) * columns - qint64(g.rows) * g.columns;
            if (gridCells + added > kMaxTableCells)
                return false;
            gridCells += int(added);
            ++g.rows;
            g.columns = columns;
            g.rowWidth = width;
            for (auto &span : g.spanning)
                --span.first;
            g.spanning.erase(
                std::remove_if(g.spanning.begin(), g.spanning.end(),
                               [](const QPair<int, int> &span) { return span.first <= 0; }),
                g.spanning.end());
            return true;
        }
        if (name == QLatin1String("td") || name == QLatin1String("th")) {
            if (!keptUp || up->name != QLatin1String("tr"))
                return false;
            Grid &g = grids[grid];
            const qint64 width = qint64(g.rowWidth) + colSpan;
            const qint64 added = qint64(g.rows) * std::max<qint64>(width - g.columns, 0);
            if (gridCells + added > kMaxTableCells)
                return false;
            gridCells += int(added);
            g.rowWidth = int(width);
            g.columns = std::max(g.columns, g.rowWidth);
            if (rowSpan > 1)
                g.spanning.append({rowSpan - 1, colSpan});
            return true;
        }
        return false; // col and colgroup: the toolkit knows neither
    }

    void open(const QString &name, QString attributes, bool selfClosing, int colSpan, int rowSpan)
    {
        const bool isVoidElement = isVoid(name);
        const bool cell = name == QLatin1String("td") || name == QLatin1String("th");
        bool keep
            = elements < kMaxElements && keptDepth < kMaxElementDepth && stack.size() < maxStack;
        int implied = keep ? impliedClose(name) : -1;
        // A cell right inside a table gets the row it lacks, as the toolkit would give it.
        if (keep && cell && implied < 0 && !stack.isEmpty() && stack.last().kept
            && (stack.last().name == QLatin1String("table") || isTableSection(stack.last().name))) {
            open(QStringLiteral("tr"), QString(), false, 1, 1);
            keep = elements < kMaxElements && keptDepth < kMaxElementDepth
                && stack.size() < maxStack;
            implied = impliedClose(name);
        }
        int grid = stack.isEmpty() ? -1 : stack.last().grid;
        // The toolkit takes time quadratic in the pictures of a page and the items of a list.
        if (name == QLatin1String("img"))
            keep = keep && images < kMaxImages;
        int list = -1;
        if (name == QLatin1String("li")) {
            for (int k = (implied >= 0 ? implied : stack.size()) - 1; k >= 0 && list < 0; --k) {
                if (oneOf(stack.at(k).name, {"ul", "ol"}))
                    list = k;
            }
            keep = keep && (list >= 0 ? stack.at(list).items : looseItems) < kMaxListItems;
            if (!keep)
                out += QLatin1String("<br>");
        }
        if (isTablePart(name)) {
            const int parent = (implied >= 0 ? implied : stack.size()) - 1;
            keep = keep && fitsTable(name, parent, colSpan, rowSpan, grid);
            // The text of a table that lost its structure still reads apart.
            if (!keep && name == QLatin1String("tr"))
                out += QLatin1String("<br>");
            else if (!keep && cell)
                out += QLatin1Char(' ');
        }
        if (keep) {
            // A tag that is dropped changes nothing: not even the elements it would close.
            if (implied >= 0)
                popTo(implied);
            ++elements;
            if (name == QLatin1String("img"))
                ++images;
            if (name == QLatin1String("li"))
                ++(list >= 0 ? stack[list].items : looseItems);
            if (cell && colSpan > 1)
                attributes += QStringLiteral(" colspan=\"%1\"").arg(colSpan);
            if (cell && rowSpan > 1)
                attributes += QStringLiteral(" rowspan=\"%1\"").arg(rowSpan);
            // Void elements close themselves: the toolkit leaves most of them open otherwise.
            out += QLatin1Char('<') + name + attributes
                + (isVoidElement ? QLatin1String(" />") : QLatin1String(">"));
        }
        if (isVoidElement || (selfClosing && !keep))
            return;
        if (stack.size() >= maxStack)
            return;
        stack.append({name, keep, grid});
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
    QVector<Grid> grids;
    int gridCells = 0;
    int unbroken = 0; // characters since the last zero-width space
    bool afterSpace = false;
    int marks = 0; // combining marks in a row
    int keptDepth = 0;
    int keptTables = 0;
    int elements = 0;
    int images = 0;
    int looseItems = 0; // list items outside any list
};

} // namespace

QString shapeServiceHtml(const QString &html)
{
    return Shaper(html).run();
}

bool isBundleStyleSheet(const QString &href)
{
    return href == QLatin1String(kBundleStyleSheet)
        || href == QLatin1String("qrc") + QLatin1String(kBundleStyleSheet);
}
