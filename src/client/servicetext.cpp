#include "servicetext.h"

#include <QTextDocument>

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
    const QString bounded = boundedText(text, limit);
    if (!Qt::mightBeRichText(bounded))
        return bounded;
    // The toolkit would take this text for markup: a leading <qt> makes it rich text for
    // certain, and the escaped body shows every character as it is.
    QString escaped = bounded.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<qt>") + escaped + QLatin1String("</qt>");
}

QString firstPlainLine(const QByteArray &body, int limit)
{
    const QString text = QString::fromUtf8(body);
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        QString plain;
        plain.reserve(line.size());
        for (const QChar c : line)
            plain += c.isPrint() ? c : QLatin1Char(' ');
        plain = plain.simplified();
        if (!plain.isEmpty())
            return boundedText(plain, limit);
    }
    return QString();
}
