#include "safetextbrowser.h"

#include "safelinks.h"
#include "servicedocument.h"

SafeTextBrowser::SafeTextBrowser(QWidget *parent) :
    QTextBrowser(parent), serviceDocument(new ServiceDocument(this))
{
    serviceDocument->setDefaultFont(font());
    setDocument(serviceDocument);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl &url) { openSafeLink(url, window()); });
}

SafeTextBrowser::~SafeTextBrowser() = default;

void SafeTextBrowser::setServiceHtml(const QString &html)
{
    if (document() != serviceDocument)
        setDocument(serviceDocument);
    serviceDocument->setServiceHtml(html);
    // A new page is read from its start.
    moveCursor(QTextCursor::Start);
}

QVariant SafeTextBrowser::loadResource(int, const QUrl &)
{
    // The browser itself fetches nothing either (setSource, reload): the document answers for
    // what the page needs.
    return QByteArray("");
}
