#include "recordexport.h"

#include "criminal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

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

} // namespace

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
    QString cell = withoutControls(field);
    if (!cell.isEmpty() && formulaStart(cell.at(0)))
        cell.prepend(QLatin1Char('\''));
    return cell;
}

QStringList recordFields(const Criminal &criminal, const QString &plainDescription)
{
    return {criminal.name,
            criminal.transliteratedName,
            criminal.country,
            criminal.address,
            criminal.phone,
            plainDescription,
            criminal.pageUrl.toString()};
}

QStringList recordFieldKeys()
{
    return {QStringLiteral("name"),    QStringLiteral("transliteration"),
            QStringLiteral("country"), QStringLiteral("address"),
            QStringLiteral("phone"),   QStringLiteral("description"),
            QStringLiteral("page")};
}

QString tabSeparatedText(const QList<QStringList> &records)
{
    QString text;
    for (const QStringList &fields : records) {
        QStringList line;
        for (const QString &field : fields)
            line << singleLine(spreadsheetCell(field));
        text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QString htmlTable(const QList<QStringList> &records)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><table>");
    for (const QStringList &fields : records) {
        html += QLatin1String("<tr>");
        for (const QString &field : fields)
            html += QLatin1String("<td>") + singleLine(spreadsheetCell(field)).toHtmlEscaped()
                + QLatin1String("</td>");
        html += QLatin1String("</tr>");
    }
    return html + QLatin1String("</table></body></html>");
}

QByteArray csvDocument(const QList<QStringList> &records)
{
    QString text = csvLine(recordFieldKeys());
    for (const QStringList &fields : records)
        text += csvLine(fields);
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray jsonDocument(const QList<QStringList> &records)
{
    const QStringList keys = recordFieldKeys();
    QJsonArray array;
    for (const QStringList &fields : records) {
        QJsonObject object;
        for (int i = 0; i < keys.size() && i < fields.size(); ++i)
            object.insert(keys.at(i), withoutControls(fields.at(i)));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
