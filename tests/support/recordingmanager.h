/*
 * Logs each request's URL, cache setting and priority, then passes the request on unchanged, so it
 * still goes out as usual. The list grows until the test clears it.
 */
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QVariant>

// A network access manager that notes what each request asked for, in order.
class RecordingManager : public QNetworkAccessManager
{
public:
    struct Seen
    {
        QUrl url;
        // An invalid QVariant when the request left the attribute unset.
        QVariant cacheControl;
        QNetworkRequest::Priority priority;
    };
    QList<Seen> seen;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        seen.append({request.url(), request.attribute(QNetworkRequest::CacheLoadControlAttribute),
                     request.priority()});
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};
