#pragma once

#include <QDeadlineTimer>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// A request for the service or its photo host: redirects are the caller's to check (never
// followed by the toolkit), and the body comes as it is, uncompressed, so that what the caps
// count is what memory holds (pages are small and pictures compressed already). Its time-outs
// are ReplyGuard's, not the toolkit's. The process-wide TLS defaults are in place before the
// first one.
QNetworkRequest guardedRequest(const QUrl &url);

// The process-wide TLS defaults: TLS 1.2 only, session resumption allowed. They load the TLS
// library and the system's certificates, so they are set once, when first needed (the main
// window sets them as soon as it has been painted).
void ensureTlsDefaults();
bool tlsDefaultsInPlace();

// Pictures (and the redirects that lead to them) never put a certificate to the user: one they
// cannot be sure of fails the picture.
void markPictureRequest(QNetworkRequest &request);
bool isPictureRequest(const QNetworkRequest &request);

// Overall deadline of a transfer, as a multiple of the manager's time-out for silence: a server
// that sends a byte now and then never falls silent for long enough.
inline constexpr int kDeadlineFactor = 4;

// One GET for the service or its photo host, watched while it downloads. Its body is cut off as
// soon as it passes maxBytes (a declared length over the cap stops it at once), and the toolkit
// never buffers more than one byte over it, so an endless or oversized body never fills memory. It times out when nothing moves for the manager's transfer
// time-out, and in any case kDeadlineFactor times that after it was sent. The guard owns its
// reply: deleting it stops a transfer still under way and frees the reply. finished() comes
// once, unless the guard is deleted first.
class ReplyGuard : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ReplyGuard)

public:
    ReplyGuard(QNetworkAccessManager *manager, const QNetworkRequest &request, qint64 maxBytes,
               QObject *parent = nullptr);
    ~ReplyGuard() override;

    // The guard of reply, if it has one.
    static ReplyGuard *of(const QNetworkReply *reply);

    QNetworkReply *reply() const { return networkReply.data(); }

    // Stops the transfer: finished() follows with OperationCanceledError, which then counts
    // neither as a time-out nor as too large.
    void cancel();

    // Once finished: whether the body passed the cap.
    bool wasTooLarge() const { return stoppedFor == Stop::TooLarge; }
    // Once finished: whether the transfer ran out of time, silent for too long or past its
    // deadline.
    bool timedOut() const { return stoppedFor == Stop::Silence || stoppedFor == Stop::Deadline; }
    // Once finished: whether it ended while a ReplyTimeoutHold held it (its answer is still to
    // come).
    bool endedWhileHeld() const { return endedHeld; }

signals:
    void finished();

private:
    friend class ReplyTimeoutHold;
    enum class Stop { None, Cancelled, TooLarge, Silence, Deadline };

    void hold();
    void release();
    void startClocks();
    void noteProgress(qint64 &count, qint64 now);
    void stopTooLarge();
    void stopFor(Stop reason);

    QPointer<QNetworkReply> networkReply; // its manager may go first, and the reply with it
    qint64 maxBytes;
    int silenceLimit = 0; // ms, the manager's transfer time-out; 0: none
    qint64 received = 0;
    qint64 sent = 0;
    QTimer silence;
    QDeadlineTimer deadline;
    QTimer deadlineTimer;
    Stop stoppedFor = Stop::None;
    int holds = 0;
    bool endedHeld = false;
};

// Keeps a guarded reply's time-outs from running while the user decides about it, and gives it
// its whole time again when the last hold ends. The reply may end meanwhile; if its guard goes
// too, the reply itself is freed only once the last hold has ended, since the toolkit reads it
// again when the signal that brought the question returns.
class ReplyTimeoutHold
{
    Q_DISABLE_COPY(ReplyTimeoutHold)

public:
    explicit ReplyTimeoutHold(QNetworkReply *reply);
    ~ReplyTimeoutHold();

private:
    QPointer<ReplyGuard> guard;
    QPointer<QNetworkReply> reply;
};
