/*
 * Patches colour attributes by plain text substitution, without parsing the HTML.
 */
#include "htmltext.h"

#include <QRegularExpression>

QString hashBareBgcolors(const QString &html)
{
    if (!html.contains(QLatin1String("bgcolor=\"")))
        return html;
    // The lookahead consumes nothing, so "ffcc00" becomes "#ffcc00" while "#ffcc00" stays.
    static const QRegularExpression bareColour(QStringLiteral("bgcolor=\"(?!#)"));
    QString text = html;
    return text.replace(bareColour, QStringLiteral("bgcolor=\"#"));
}
