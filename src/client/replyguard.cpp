#include "replyguard.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

const char tooLargeProperty[] = "tallowmereTooLarge";
const char activityProperty[] = "tallowmereLastActivity";
const char receivedProperty[] = "tallowmereReceived";
const char sentProperty[] = "tallowmereSent";

void stop(QNetworkReply *reply)
{
    if (reply->property(tooLargeProperty).toBool() || reply->isFinished())
        return;
    reply->setProperty(tooLargeProperty, true);
    // Not from inside the reply's own signal: the toolkit's reply is not ready to be aborted
    // there in every version. Until the abort comes, it reads no further.
    reply->setReadBufferSize(1);
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished())
                reply->abort();
        },
        Qt::QueuedConnection);
}

void noteActivity(QNetworkReply *reply)
{
    reply->setProperty(activityProperty, QDateTime::currentMSecsSinceEpoch());
}

// Progress signals also come when nothing moved (an abort reports the count so far): only a
// count that grew is activity.
void noteProgress(QNetworkReply *reply, const char *property, qint64 count)
{
    if (count > reply->property(property).toLongLong()) {
        reply->setProperty(property, count);
        noteActivity(reply);
    }
}

} // namespace

QNetworkRequest guardedRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

void guardReply(QNetworkReply *reply, qint64 maxBytes)
{
    noteActivity(reply);
    // downloadProgress counts the bytes on the wire, readyRead sees what a decompressed body
    // has become in the buffer: either one passing the cap stops the transfer.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                         noteProgress(reply, receivedProperty, received);
                         if (received > maxBytes || total > maxBytes)
                             stop(reply);
                     });
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                     [reply](qint64 sent, qint64) { noteProgress(reply, sentProperty, sent); });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                     [reply] { noteActivity(reply); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes] {
        if (reply->bytesAvailable() > maxBytes)
            stop(reply);
    });
}

bool replyWasTooLarge(const QNetworkReply *reply)
{
    return reply->property(tooLargeProperty).toBool();
}

bool replyTimedOut(const QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::OperationCanceledError || replyWasTooLarge(reply))
        return false;
    int timeout = reply->request().transferTimeout();
    if (timeout <= 0 && reply->manager())
        timeout = reply->manager()->transferTimeout();
    if (timeout <= 0)
        return false;
    const QVariant last = reply->property(activityProperty);
    if (!last.isValid())
        return false;
    // The toolkit's timer is coarse and may fire a little early.
    const qint64 idle = QDateTime::currentMSecsSinceEpoch() - last.toLongLong();
    return idle >= timeout * 9 / 10;
}
