/*
 * Turns records into text for the clipboard or a file: tab-separated lines, an HTML table, CSV and
 * JSON. exportFields() picks the fields from the visible columns, recordFields() makes one text
 * per field in that same order, and the format functions pair fields and texts by position. The
 * three spreadsheet formats pass each title and text through spreadsheetCell(); JSON keeps a
 * leading formula sign and only drops control characters. No state is shared between calls.
 */
#include "recordexport.h"

#include "criminal.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// The table's text columns (the model's order).
enum Column { NameColumn = 1, CountryColumn, AddressColumn, PhoneColumn, DescriptionColumn };

// Tells whether a spreadsheet could read a cell beginning with this character as a formula. Tab
// and line breaks count too, as they may be skipped before the sign that follows.
bool formulaStart(QChar c)
{
    switch (c.unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\n':
    case 0xFF1D: // full-width forms, which some spreadsheets fold into the plain ones
    case 0xFF0B:
    case 0xFF0D:
    case 0xFF20:
        return true;
    default:
        return false;
    }
}

// A whole run of breaks becomes one space, so "a\r\nb" gives "a b". Tabs are included because they
// separate cells in the tab-separated text.
QString singleLine(const QString &field)
{
    static const QRegularExpression breaks(
        QStringLiteral("[\\t\\n\\v\\f\\r\\x{85}\\x{2028}\\x{2029}]+"));
    QString line = field;
    return line.replace(breaks, QStringLiteral(" "));
}

QString csvField(const QString &field)
{
    QString quoted = field;
    // Quotes every field, even an empty one, so commas and line breaks inside need no other care.
    // An inner quote is doubled: 5" pipe becomes "5"" pipe".
    return QLatin1Char('"') + quoted.replace(QLatin1Char('"'), QLatin1String("\"\""))
        + QLatin1Char('"');
}

QString csvLine(const QStringList &fields)
{
    QStringList quoted;
    for (const QString &field : fields)
        quoted << csvField(spreadsheetCell(field));
    return quoted.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

QStringList titles(const QList<RecordField> &fields)
{
    QStringList list;
    for (RecordField field : fields)
        list << fieldTitle(field);
    return list;
}

QString jsonString(const QString &text)
{
    QString quoted = QStringLiteral("\"");
    // JSON allows no raw control character below 0x20 in a string. withoutControls() drops all but
    // tab, line feed and carriage return, which are escaped below.
    for (const QChar c : withoutControls(text)) {
        switch (c.unicode()) {
        case '"':
            quoted += QLatin1String("\\\"");
            break;
        case '\\':
            quoted += QLatin1String("\\\\");
            break;
        case '\t':
            quoted += QLatin1String("\\t");
            break;
        case '\n':
            quoted += QLatin1String("\\n");
            break;
        case '\r':
            quoted += QLatin1String("\\r");
            break;
        case 0x2028: // line ends to some readers of JSON
        case 0x2029:
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            break;
        default:
            quoted += c;
        }
    }
    return quoted + QLatin1Char('"');
}

} // namespace

// Fields follow the order of the columns given. The name column yields two fields, the photo
// column none, and page and photos close the list even when no column is shown.
QList<RecordField> exportFields(const QList<int> &columnsShown)
{
    QList<RecordField> fields;
    for (int column : columnsShown) {
        switch (column) {
        case NameColumn:
            fields << RecordField::Name << RecordField::Transliteration;
            break;
        case CountryColumn:
            fields << RecordField::Country;
            break;
        case AddressColumn:
            fields << RecordField::Address;
            break;
        case PhoneColumn:
            fields << RecordField::Phone;
            break;
        case DescriptionColumn:
            fields << RecordField::Description;
            break;
        default:
            break;
        }
    }
    return fields << RecordField::Page << RecordField::Photos;
}

// Keys of the JSON objects: untranslated, so that a file reads the same in every interface
// language.
QString fieldKey(RecordField field)
{
    switch (field) {
    case RecordField::Name:
        return QStringLiteral("name");
    case RecordField::Transliteration:
        return QStringLiteral("transliteration");
    case RecordField::Country:
        return QStringLiteral("country");
    case RecordField::Address:
        return QStringLiteral("address");
    case RecordField::Phone:
        return QStringLiteral("phone");
    case RecordField::Description:
        return QStringLiteral("description");
    case RecordField::Page:
        return QStringLiteral("page");
    case RecordField::Photos:
        return QStringLiteral("photos");
    }
    return QString();
}

// Column headings in the interface language. The texts are looked up in the "ResultDialog"
// context, so context and wording have to match the translation files.
QString fieldTitle(RecordField field)
{
    switch (field) {
    case RecordField::Name:
        return QCoreApplication::translate("ResultDialog", "Name");
    case RecordField::Transliteration:
        return QCoreApplication::translate("ResultDialog", "Transliterated Name");
    case RecordField::Country:
        return QCoreApplication::translate("ResultDialog", "Country");
    case RecordField::Address:
        return QCoreApplication::translate("ResultDialog", "Address");
    case RecordField::Phone:
        return QCoreApplication::translate("ResultDialog", "Phone");
    case RecordField::Description:
        return QCoreApplication::translate("ResultDialog", "Description");
    case RecordField::Page:
        return QCoreApplication::translate("ResultDialog", "Web Page");
    case RecordField::Photos:
        return QCoreApplication::translate("ResultDialog", "Photos");
    }
    return QString();
}

// Adds exactly one text for each field, empty or not; skipping one would shift the later texts
// under the wrong titles. The description comes from the caller, already converted from HTML.
QStringList recordFields(const Criminal &criminal, const QString &plainDescription,
                         const QList<RecordField> &fields)
{
    QStringList texts;
    for (RecordField field : fields) {
        switch (field) {
        case RecordField::Name:
            texts << criminal.name;
            break;
        case RecordField::Transliteration:
            texts << criminal.transliteratedName;
            break;
        case RecordField::Country:
            texts << criminal.country;
            break;
        case RecordField::Address:
            texts << criminal.address;
            break;
        case RecordField::Phone:
            texts << criminal.phone;
            break;
        case RecordField::Description:
            texts << plainDescription;
            break;
        case RecordField::Page:
            texts << criminal.pageUrl.toString();
            break;
        case RecordField::Photos: {
            // Encoded, an address holds no space.
            QStringList photos;
            // Takes the addresses at odd positions: of six, those at 1, 3 and 5. A record with
            // fewer than two gives an empty text.
            for (int i = 1; i < criminal.photoUrls.size(); i += 2)
                photos << criminal.photoUrls.at(i).toString(QUrl::FullyEncoded);
            // The space is the separator jsonDocument() splits at to get the single addresses
            // back.
            texts << photos.join(QLatin1Char(' '));
            break;
        }
        }
    }
    return texts;
}

QString withoutControls(const QString &field)
{
    QString cell;
    cell.reserve(field.size());
    for (const QChar c : field) {
        if (c.unicode() >= 0x20 || c == QLatin1Char('\t') || c == QLatin1Char('\n')
            || c == QLatin1Char('\r'))
            cell += c;
    }
    return cell;
}

QString spreadsheetCell(const QString &field)
{
    // Control characters go first, as one in front would hide the sign behind it from the check.
    // The apostrophe makes the cell text: "+1 234" becomes "'+1 234".
    QString cell = withoutControls(field);
    if (!cell.isEmpty() && formulaStart(cell.at(0)))
        cell.prepend(QLatin1Char('\''));
    return cell;
}

QString tabSeparatedText(const RecordTable &table)
{
    QString text;
    const auto addLine = [&text](const QStringList &fields) {
        QStringList line;
        for (const QString &field : fields)
            line << singleLine(spreadsheetCell(field));
        text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    addLine(titles(table.fields));
    for (const QStringList &fields : table.records)
        addLine(fields);
    return text;
}

QString htmlTable(const RecordTable &table)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
    // The same steps serve titles and records; only the tag differs. Escaping comes last, so that
    // markup in a record is shown as text.
    const auto addRow = [&html](const QStringList &fields, QLatin1String cell) {
        html += QLatin1String("<tr>");
        for (const QString &field : fields)
            html += QLatin1Char('<') + cell + QLatin1Char('>')
                + singleLine(spreadsheetCell(field)).toHtmlEscaped() + QLatin1String("</") + cell
                + QLatin1Char('>');
        html += QLatin1String("</tr>");
    };
    addRow(titles(table.fields), QLatin1String("th"));
    for (const QStringList &fields : table.records)
        addRow(fields, QLatin1String("td"));
    return html + QLatin1String("</table></body></html>");
}

QByteArray csvDocument(const RecordTable &table)
{
    QString text = csvLine(titles(table.fields));
    for (const QStringList &fields : table.records)
        text += csvLine(fields);
    // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
    // encoding.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray jsonDocument(const RecordTable &table)
{
    // Written by hand: a JSON object of the toolkit orders its keys by name.
    QString text = QStringLiteral("[");
    for (int r = 0; r < table.records.size(); ++r) {
        const QStringList &fields = table.records.at(r);
        text += QLatin1String(r == 0 ? "\n    {" : ",\n    {");
        // Stops at the shorter of the two lists, so a record with too few texts loses its last
        // keys instead of being read past its end.
        for (int i = 0; i < table.fields.size() && i < fields.size(); ++i) {
            text += QLatin1String(i == 0 ? "\n        " : ",\n        ")
                + jsonString(fieldKey(table.fields.at(i))) + QLatin1String(": ");
            if (table.fields.at(i) != RecordField::Photos) {
                text += jsonString(fields.at(i));
                continue;
            }
            // The joined addresses become an array again. Skipping empty parts makes an empty text
            // an empty array rather than one holding an empty string.
            const QStringList photos = fields.at(i).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            text += QLatin1Char('[');
            for (int p = 0; p < photos.size(); ++p)
                text += QLatin1String(p == 0 ? "\n            " : ",\n            ")
                    + jsonString(photos.at(p));
            text += QLatin1String(photos.isEmpty() ? "]" : "\n        ]");
        }
        text += QLatin1String("\n    }");
    }
    // Without records the opening bracket is closed on the same line, giving "[]".
    text += QLatin1String(table.records.isEmpty() ? "]\n" : "\n]\n");
    return text.toUtf8();
}

QString exportBaseName(const QStringList &queryTexts)
{
    QString name;
    for (const QChar c : queryTexts.join(QLatin1Char(' ')).toLower()) {
        // Letters and digits of any script are kept; each run of other characters becomes one
        // dash, and none is put at the start. "John Smith, UK" gives "john-smith-uk".
        if (c.isLetterOrNumber())
            name += c;
        else if (!name.isEmpty() && !name.endsWith(QLatin1Char('-')))
            name += QLatin1Char('-');
    }
    // The cut at 60 can fall right after a dash, so trailing dashes are removed after it, not
    // before. A query without letters or digits leaves nothing and gets the fixed name.
    name.truncate(60);
    while (name.endsWith(QLatin1Char('-')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("results") : name;
}
