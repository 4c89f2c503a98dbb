#include "replyguard.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>

#include <limits>

namespace {

constexpr auto pictureAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);

// GUI thread only, as the replies are.
QHash<const QNetworkReply *, ReplyGuard *> &guards()
{
    static QHash<const QNetworkReply *, ReplyGuard *> map;
    return map;
}

// Replies held while the user decides about their certificate. The prompt runs inside the
// reply's own signal, and the toolkit reads the reply again once that returns: a reply whose
// guard goes meanwhile is freed only when its last hold ends.
struct Held
{
    int holds = 0;
    bool orphaned = false;
};
QHash<const QNetworkReply *, Held> &heldReplies()
{
    static QHash<const QNetworkReply *, Held> map;
    return map;
}

} // namespace

namespace {
bool tlsDefaultsSet = false;
} // namespace

bool tlsDefaultsInPlace()
{
    return tlsDefaultsSet;
}

void ensureTlsDefaults()
{
    if (tlsDefaultsSet)
        return;
    tlsDefaultsSet = true;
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

ReplyGuard::ReplyGuard(QNetworkAccessManager *manager, const QNetworkRequest &request,
                       qint64 maxBytes, QObject *parent) :
    QObject(parent), networkReply(manager->get(request)), maxBytes(maxBytes)
{
    QNetworkReply *reply = networkReply;
    guards().insert(reply, this);
    // The toolkit reads on its own thread. Unbounded, it would go on reading far past the cap
    // while this thread is busy; bounded to one byte over the cap, it holds at most that much
    // before the guard sees the body is too large. A body within the cap still arrives whole,
    // since nobody reads the reply before it has finished.
    reply->setReadBufferSize(maxBytes + 1);
    silenceLimit = qMax(0, manager->transferTimeout());
    silence.setSingleShot(true);
    connect(&silence, &QTimer::timeout, this, [this] { stopFor(Stop::Silence); });
    deadlineTimer.setSingleShot(true);
    connect(&deadlineTimer, &QTimer::timeout, this, [this] {
        // The timer is coarse: wait out what is left of the deadline.
        if (!deadline.hasExpired())
            deadlineTimer.start(int(qMax<qint64>(deadline.remainingTime(), 1)));
        else
            stopFor(Stop::Deadline);
    });
    startClocks();

    // downloadProgress counts the bytes on the wire, readyRead sees what a decompressed body
    // has become in the buffer: either one passing the cap stops the transfer.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 count, qint64 total) {
        noteProgress(received, count);
        if (count > this->maxBytes || total > this->maxBytes)
            stopTooLarge();
    });
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this](qint64 count, qint64) { noteProgress(sent, count); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
        if (holds == 0 && silence.isActive())
            silence.start();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this] {
        if (networkReply->bytesAvailable() > this->maxBytes)
            stopTooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this] {
        silence.stop();
        deadlineTimer.stop();
        endedHeld = holds > 0;
        emit finished();
    });
}

ReplyGuard::~ReplyGuard()
{
    if (!networkReply)
        return;
    guards().remove(networkReply);
    disconnect(networkReply, nullptr, this, nullptr);
    if (!networkReply->isFinished())
        networkReply->abort();
    const auto held = heldReplies().find(networkReply);
    if (held != heldReplies().end())
        held->orphaned = true;
    else
        networkReply->deleteLater();
}

ReplyGuard *ReplyGuard::of(const QNetworkReply *reply)
{
    return guards().value(reply);
}

void ReplyGuard::startClocks()
{
    if (silenceLimit <= 0)
        return;
    silence.start(silenceLimit);
    deadline.setRemainingTime(qint64(silenceLimit) * kDeadlineFactor, Qt::CoarseTimer);
    deadlineTimer.start(
        int(qMin<qint64>(deadline.remainingTime(), std::numeric_limits<int>::max())));
}

void ReplyGuard::hold()
{
    ++holds;
    silence.stop();
    deadlineTimer.stop();
}

void ReplyGuard::release()
{
    if (holds == 0 || --holds > 0)
        return;
    if (networkReply && !networkReply->isFinished() && stoppedFor == Stop::None)
        startClocks();
}

void ReplyGuard::cancel()
{
    stopFor(Stop::Cancelled);
}

// Progress signals also come when nothing moved (an abort reports the count so far): only a
// count that grew is activity.
void ReplyGuard::noteProgress(qint64 &count, qint64 now)
{
    if (now <= count)
        return;
    count = now;
    if (holds == 0 && silence.isActive())
        silence.start();
}

void ReplyGuard::stopTooLarge()
{
    if (stoppedFor != Stop::None || !networkReply || networkReply->isFinished())
        return;
    stoppedFor = Stop::TooLarge;
    // Not from inside the reply's own signal: the toolkit's reply is not ready to be aborted
    // there in every version. Until the abort comes, it reads no further.
    networkReply->setReadBufferSize(1);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (networkReply && !networkReply->isFinished())
                networkReply->abort();
        },
        Qt::QueuedConnection);
}

void ReplyGuard::stopFor(Stop reason)
{
    if (stoppedFor != Stop::None || !networkReply || networkReply->isFinished())
        return;
    stoppedFor = reason;
    networkReply->abort();
}

ReplyTimeoutHold::ReplyTimeoutHold(QNetworkReply *reply) :
    guard(ReplyGuard::of(reply)), reply(reply)
{
    if (guard)
        guard->hold();
    if (reply && heldReplies()[reply].holds++ == 0) {
        // Its manager may still free it meanwhile.
        QObject::connect(reply, &QObject::destroyed, reply,
                         [reply] { heldReplies().remove(reply); });
    }
}

ReplyTimeoutHold::~ReplyTimeoutHold()
{
    if (guard)
        guard->release();
    if (!reply)
        return;
    const auto held = heldReplies().find(reply.data());
    if (held == heldReplies().end() || --held->holds > 0)
        return;
    const bool orphaned = held->orphaned;
    heldReplies().erase(held);
    // Posted from inside the reply's signal, this deletion waits until that has returned.
    if (orphaned)
        reply->deleteLater();
}
