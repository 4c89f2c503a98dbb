#pragma once

#include "criminal.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// One page of the search reply, as read from the body. Never fails on an unexpected shape:
// only a body that is not JSON at all is invalid.
struct SearchPage
{
    bool valid = false;
    QString error; // the JSON parser's message when not valid
    QList<Criminal> records;
    int total = 0; // hit count on the first page (offset 0), -1 on every further page
};

// The service answers a positional JSON array: [total, [record, ...]], each record
// [id, path name, name, transliteration, country, address, phone, description,
//  supplementary description, [[photo path, media type], ...]].
// The service's usual pages are read straight from their bytes; every other body goes through
// parseSearchReplyThroughDocument, which reads any JSON, and gives the same where both read.
SearchPage parseSearchReply(const QByteArray &body, unsigned int offset);
SearchPage parseSearchReplyThroughDocument(const QByteArray &body, unsigned int offset);

// The thumbnail rendition of a photo path: "-150x150" before the last ".", if any.
QString thumbnailPath(const QString &path);
