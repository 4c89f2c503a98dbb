#include "servicedocument.h"

#include "htmltext.h"
#include "imageloader.h"

#include <QFile>
#include <QImage>
#include <QPainter>

namespace {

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
        if (name == QUrl(QLatin1String(kBundleStyleSheet))
            || name == QUrl(QLatin1String("qrc") + QLatin1String(kBundleStyleSheet))) {
            QFile file {QLatin1String(kBundleStyleSheet)};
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
    // Without the breaks the shaping put into long runs.
    return document.toPlainText().remove(QChar(0x200b)).trimmed();
}
