#include "servicetext.h"

QString boundedText(const QString &text, int limit)
{
    if (limit < 1 || text.size() <= limit)
        return text;
    int cut = limit - 1; // room for the ellipsis
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString plainToolTip(const QString &text, int limit)
{
    if (text.isEmpty())
        return text;
    // A leading <qt> makes the tool tip rich text whatever follows, and the escaped body
    // shows every character as it is.
    QString escaped = boundedText(text, limit).toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<qt>") + escaped + QLatin1String("</qt>");
}
