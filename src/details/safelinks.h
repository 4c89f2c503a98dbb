#pragma once

#include <QString>
#include <QUrl>

// Links that come from the service are outside input: only web pages on a named host and mail
// addresses may reach the desktop's handlers.
bool isSafeExternalLink(const QUrl &url);

// Opens the link in the desktop's handler when it is safe; returns whether it did.
bool openSafeLink(const QUrl &url);

// "<a href=...>caption</a>" for a URL, with both parts HTML-escaped.
QString linkMarkup(const QUrl &url);
