/*
 * Decides which addresses may be handed to the desktop and hands them over. openSafeLink first
 * applies isSafeExternalLink, then reduces a mail link with plainMailLink, and offers the address
 * for copying when it could not be opened. Both mail steps rest on mailAddress, so a mail link
 * that passes the check also yields a non-empty plain link.
 */
#include "safelinks.h"

#include "servicetext.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>

namespace {

bool isMailLink(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

// Returns the decoded first recipient, or an empty string when it lacks an @ or holds a space or
// control character. Decoding comes first, so an escaped line break inside it, %0A, is caught.
QString mailAddress(const QUrl &url)
{
    // Recipients are separated by commas; only the first one is taken.
    const QString address = url.path(QUrl::FullyDecoded).section(QLatin1Char(','), 0, 0).trimmed();
    for (const QChar c : address) {
        if (!c.isPrint() || c.isSpace())
            return QString();
    }
    return address.contains(QLatin1Char('@')) ? address : QString();
}

void tellNotOpened(const QString &address, QWidget *parent)
{
    QMessageBox box(QMessageBox::Information,
                    QCoreApplication::translate("SafeLinks", "Link Not Opened"),
                    QCoreApplication::translate("SafeLinks",
                                                "No program on this computer opens this "
                                                "address:\n\n%1\n\nCopy it to use it elsewhere.")
                        .arg(boundedText(address, kMessageTextLimit)),
                    QMessageBox::Close, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *copy
        = box.addButton(QCoreApplication::translate("SafeLinks", "&Copy"), QMessageBox::ActionRole);
    box.setDefaultButton(copy);
    box.exec();
    // The whole address is copied, though the message shows a bounded one.
    if (box.clickedButton() == copy)
        QGuiApplication::clipboard()->setText(address);
}

} // namespace

bool isSafeExternalLink(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    if (isMailLink(url))
        return !mailAddress(url).isEmpty();
    return false;
}

QUrl plainMailLink(const QUrl &url)
{
    const QString address = isMailLink(url) ? mailAddress(url) : QString();
    if (address.isEmpty())
        return QUrl();
    // The link is built anew instead of edited, so further recipients, copies and a body are left
    // behind; just the address and the first subject pass.
    QUrl plain;
    plain.setScheme(QStringLiteral("mailto"));
    plain.setPath(address);
    const QList<QPair<QString, QString>> items
        = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto &item : items) {
        if (item.first.compare(QLatin1String("subject"), Qt::CaseInsensitive) != 0)
            continue;
        // A line break in a subject would start a header of its own in some mail programs.
        QString subject;
        for (const QChar c : item.second)
            subject += c.isPrint() ? c : QLatin1Char(' ');
        subject = boundedText(subject.simplified(), kCellTextLimit);
        // Encoding turns an & in the subject into %26, so it does not begin another query item.
        plain.setQuery(QLatin1String("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)),
                       QUrl::StrictMode);
        break;
    }
    return plain;
}

bool openSafeLink(const QUrl &url, QWidget *parent)
{
    if (!isSafeExternalLink(url))
        return false;
    const bool mail = isMailLink(url);
    const QUrl target = mail ? plainMailLink(url) : url;
    if (QDesktopServices::openUrl(target))
        return true;
    // For mail, path() is the bare address without scheme or subject, and that is what Copy puts
    // on the clipboard.
    tellNotOpened(mail ? target.path() : target.toDisplayString(), parent);
    return false;
}

QString linkMarkup(const QUrl &url)
{
    return QStringLiteral("<a href=\"%1\">%2</a>")
        .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), url.toString().toHtmlEscaped());
}
