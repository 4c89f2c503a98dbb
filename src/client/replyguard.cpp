#include "replyguard.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <limits>

namespace {

const char tooLargeProperty[] = "tallowmereTooLarge";
const char timedOutProperty[] = "tallowmereTimedOut";
const char holdsProperty[] = "tallowmereHolds";
const char endedHeldProperty[] = "tallowmereEndedHeld";
const char receivedProperty[] = "tallowmereReceived";
const char sentProperty[] = "tallowmereSent";
const QString idleTimerName = QStringLiteral("tallowmereIdleTimer");

constexpr auto pictureAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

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

QTimer *idleTimer(const QNetworkReply *reply)
{
    return reply->findChild<QTimer *>(idleTimerName, Qt::FindDirectChildrenOnly);
}

void noteActivity(QNetworkReply *reply)
{
    QTimer *timer = idleTimer(reply);
    if (timer && !reply->isFinished() && reply->property(holdsProperty).toInt() == 0)
        timer->start();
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

void ensureTlsDefaults()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2);
    config.setSslOption(QSsl::SslOptionDisableEmptyFragments, false);
    config.setSslOption(QSsl::SslOptionDisableSessionTickets, false);
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    QSslConfiguration::setDefaultConfiguration(config);
}

QNetworkRequest guardedRequest(const QUrl &url)
{
    ensureTlsDefaults();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept-Encoding", "identity");
    // The toolkit's own time-out cannot wait while the user decides about a certificate.
    request.setTransferTimeout(std::numeric_limits<int>::max());
    return request;
}

void markPictureRequest(QNetworkRequest &request)
{
    request.setAttribute(pictureAttribute, true);
}

bool isPictureRequest(const QNetworkRequest &request)
{
    return request.attribute(pictureAttribute).toBool();
}

void guardReply(QNetworkReply *reply, qint64 maxBytes)
{
    const int timeout = reply->manager() ? reply->manager()->transferTimeout() : 0;
    if (timeout > 0) {
        auto *timer = new QTimer(reply);
        timer->setObjectName(idleTimerName);
        timer->setSingleShot(true);
        timer->setInterval(timeout);
        QObject::connect(timer, &QTimer::timeout, reply, [reply] {
            if (reply->isFinished())
                return;
            reply->setProperty(timedOutProperty, true);
            reply->abort();
        });
        timer->start();
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
        if (QTimer *timer = idleTimer(reply))
            timer->stop();
        if (reply->property(holdsProperty).toInt() > 0)
            reply->setProperty(endedHeldProperty, true);
    });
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
    return reply->error() == QNetworkReply::OperationCanceledError && !replyWasTooLarge(reply)
        && reply->property(timedOutProperty).toBool();
}

bool replyEndedWhileHeld(const QNetworkReply *reply)
{
    return reply->property(endedHeldProperty).toBool();
}

ReplyTimeoutHold::ReplyTimeoutHold(QNetworkReply *reply) : reply(reply)
{
    if (!reply)
        return;
    reply->setProperty(holdsProperty, reply->property(holdsProperty).toInt() + 1);
    if (QTimer *timer = idleTimer(reply))
        timer->stop();
}

ReplyTimeoutHold::~ReplyTimeoutHold()
{
    if (!reply)
        return;
    reply->setProperty(holdsProperty, qMax(0, reply->property(holdsProperty).toInt() - 1));
    noteActivity(reply);
}
