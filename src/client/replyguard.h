#pragma once

#include <QNetworkRequest>
#include <QtGlobal>

class QNetworkReply;
class QUrl;

// A request for the service or its photo host: redirects are the caller's to check (never
// followed by the toolkit), and the body comes as it is, uncompressed, so that what the caps
// count is what memory holds (pages are small and pictures compressed already).
QNetworkRequest guardedRequest(const QUrl &url);

// Watches a reply while it downloads: aborts it as soon as its body passes maxBytes (a declared
// length over the cap aborts at once), so an endless or oversized body never fills memory, and
// notes when data last arrived, so a time-out can be told from a cancel.
void guardReply(QNetworkReply *reply, qint64 maxBytes);

// Whether guardReply stopped reply for its size.
bool replyWasTooLarge(const QNetworkReply *reply);

// Whether reply, cancelled, was stopped by its manager's transfer time-out: nothing arrived for
// that long before it ended.
bool replyTimedOut(const QNetworkReply *reply);
