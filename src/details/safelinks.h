#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// Links that come from the service are outside input: only web pages on a named host and mail
// addresses may reach the desktop's handlers.
bool isSafeExternalLink(const QUrl &url);

// A mail link as the mail program may see it: its first address only and, at most, its
// subject (no other recipients, no body, no attachments); empty when it names no address.
QUrl plainMailLink(const QUrl &url);

// Opens the link in the desktop's handler when it is safe (a mail link as plainMailLink makes
// it); returns whether it did. When no program opens it, a box tells so with the address and
// a button that copies it.
bool openSafeLink(const QUrl &url, QWidget *parent);

// "<a href=...>caption</a>" for a URL, with both parts HTML-escaped.
QString linkMarkup(const QUrl &url);
