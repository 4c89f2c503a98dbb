#include "safelinks.h"

#include <QDesktopServices>

bool isSafeExternalLink(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (scheme == QLatin1String("mailto"))
        return url.path().contains(QLatin1Char('@'));
    return false;
}

bool openSafeLink(const QUrl &url)
{
    if (!isSafeExternalLink(url))
        return false;
    return QDesktopServices::openUrl(url);
}

QString linkMarkup(const QUrl &url)
{
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), url.toString().toHtmlEscaped());
}
