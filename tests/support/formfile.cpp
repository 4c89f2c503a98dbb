/*
 * Streams through a Designer form until it meets the named widget, gathers its item texts by
 * nesting depth, and stops at that widget's end tag.
 */
#include "formfile.h"

#include <QFile>
#include <QXmlStreamReader>

QStringList formComboBoxItems(const QString &form, const QString &objectName)
{
    QFile file(QStringLiteral(TALLOWMERE_FORMS_DIR "/") + form);
    // The result is empty here as well as for a combo box that isn't found; the warning tells the
    // two apart.
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot read %s", qPrintable(file.fileName()));
        return {};
    }
    QXmlStreamReader xml(&file);
    QStringList items;
    int depth = 0; // inside the combo box's element, counted from it
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depth > 0)
                ++depth;
            else if (xml.name() == QLatin1String("widget")
                     && xml.attributes().value(QLatin1String("name")) == objectName)
                depth = 1;
            // <widget><item><property name="text"><string>...</string></property></item>
            if (depth == 4 && xml.name() == QLatin1String("string")) {
                // The end tag is consumed here and never reaches the branch below, so depth is
                // lowered by hand. Otherwise the next item's string would count as 5 and be
                // missed.
                items << xml.readElementText(); // reads its end element too
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement && depth > 0) {
            if (--depth == 0)
                break;
        }
    }
    if (xml.hasError())
        qWarning("%s: %s", qPrintable(file.fileName()), qPrintable(xml.errorString()));
    return items;
}
