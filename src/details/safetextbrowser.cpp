#include "safetextbrowser.h"

#include "imageloader.h"
#include "safelinks.h"

#include <QFile>
#include <QTextDocument>

namespace {

const char styleSheetPath[] = ":/resources/style.css";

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

} // namespace

SafeTextBrowser::SafeTextBrowser(QWidget *parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { openSafeLink(url); });
}

SafeTextBrowser::~SafeTextBrowser() = default;

QVariant SafeTextBrowser::loadResource(int type, const QUrl &name)
{
    // Whatever is refused answers with an empty, non-null value: a null answer would let the
    // document read the file or resource itself.
    const QVariant nothing = QByteArray("");
    if (type == QTextDocument::StyleSheetResource) {
        if (name == QUrl(QLatin1String(styleSheetPath))
            || name == QUrl(QLatin1String("qrc") + QLatin1String(styleSheetPath))) {
            QFile file {QLatin1String(styleSheetPath)};
            if (file.open(QIODevice::ReadOnly))
                return QString::fromUtf8(file.readAll());
        }
        return nothing;
    }
    if (type == QTextDocument::ImageResource) {
        const QPixmap image = decodeGuardedImage(dataUrlBytes(name));
        if (!image.isNull())
            return image.toImage();
    }
    return nothing;
}
