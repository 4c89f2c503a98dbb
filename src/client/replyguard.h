#pragma once

#include <QNetworkRequest>
#include <QPointer>
#include <QtGlobal>

class QNetworkReply;
class QUrl;

// A request for the service or its photo host: redirects are the caller's to check (never
// followed by the toolkit), and the body comes as it is, uncompressed, so that what the caps
// count is what memory holds (pages are small and pictures compressed already). Its time-out
// is guardReply's, not the toolkit's. The process-wide TLS defaults are in place before the
// first one.
QNetworkRequest guardedRequest(const QUrl &url);

// The process-wide TLS defaults: TLS 1.2 only, session resumption allowed. They load the TLS
// library and the system's certificates, so they are set once, when first needed (the main
// window sets them as soon as it has been painted).
void ensureTlsDefaults();

// Pictures (and the redirects that lead to them) never put a certificate to the user: one they
// cannot be sure of fails the picture.
void markPictureRequest(QNetworkRequest &request);
bool isPictureRequest(const QNetworkRequest &request);

// Watches a reply while it downloads: aborts it as soon as its body passes maxBytes (a declared
// length over the cap aborts at once), so an endless or oversized body never fills memory. While
// nothing moves for the manager's transfer time-out, it aborts the reply as timed out.
void guardReply(QNetworkReply *reply, qint64 maxBytes);

// Whether guardReply stopped reply for its size.
bool replyWasTooLarge(const QNetworkReply *reply);

// Whether reply, cancelled, was stopped by its time-out: nothing arrived for that long.
bool replyTimedOut(const QNetworkReply *reply);

// Whether reply ended while a ReplyTimeoutHold held it: its answer is still to come.
bool replyEndedWhileHeld(const QNetworkReply *reply);

// Keeps a guarded reply's time-out from running while the user decides about it, and gives it
// its whole time again when the last hold ends. The reply may go away meanwhile.
class ReplyTimeoutHold
{
    Q_DISABLE_COPY(ReplyTimeoutHold)

public:
    explicit ReplyTimeoutHold(QNetworkReply *reply);
    ~ReplyTimeoutHold();

private:
    QPointer<QNetworkReply> reply;
};
