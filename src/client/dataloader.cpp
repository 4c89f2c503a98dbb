/*
 * Fetches the search results a page at a time and turns each outcome into a dataAvailable signal.
 * fetchNext() sends the address that requestUrl() builds, and the guard's finished signal leads to
 * replyFinished(), which sorts out failures before it parses the page. Only a parsed page moves
 * offset on here, so fetchNext() after a failure asks for the same page again. A reply that ended
 * while held emits nothing: awaitingAnswer stays set until certificateAnswered() sends the page
 * again or reports the refusal.
 */
#include "dataloader.h"

#include "replyguard.h"
#include "searchreply.h"
#include "servicetext.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

DataLoader::DataLoader(QNetworkAccessManager *manager, QObject *parent) :
    QObject(parent), manager(manager)
{
}

// The guards under way are children: they stop their transfers as they go.
DataLoader::~DataLoader() = default;

QByteArray encodeQueryValue(const QString &value)
{
    return value.toUtf8().toPercentEncoding();
}

QUrl DataLoader::requestUrl() const
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside server is not taken
    // for the offset.
    QUrl url(QStringLiteral("https://%1/c/S/%2").arg(server, QString::number(offset)),
             QUrl::TolerantMode);
    // Each value is encoded before the join: a name "A&B" goes in as "A%26B" and cannot start
    // another item.
    const QByteArray query = "n=" + encodeQueryValue(name) + "&c=" + encodeQueryValue(country)
        + "&a=" + encodeQueryValue(address) + "&p=" + encodeQueryValue(phone)
        + "&d=" + encodeQueryValue(description);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

namespace {
constexpr auto quietAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
}

// Leaves server and offset alone: the next fetch goes on from the current offset unless the caller
// sets it.
void DataLoader::setQuery(const SearchQuery &query)
{
    name = query.name;
    country = query.country;
    address = query.address;
    phone = query.phone;
    description = query.description;
}

bool isQuietRequest(const QNetworkRequest &request)
{
    // A request without the attribute gives an invalid QVariant, which reads as false.
    return request.attribute(quietAttribute).toBool();
}

void DataLoader::fetchNext()
{
    // A redirect is no page: it is not followed.
    QNetworkRequest request = guardedRequest(requestUrl());
    request.setOriginatingObject(this);
    if (quiet)
        request.setAttribute(quietAttribute, true);
    auto *guard = new ReplyGuard(manager, request, kMaxPageBytes, this);
    connect(guard, &ReplyGuard::finished, this, [this, guard] { replyFinished(guard); });
}

void DataLoader::replyFinished(ReplyGuard *guard)
{
    // Not with the loader, which a receiver of dataAvailable may delete inside this signal.
    guard->setParent(nullptr);
    // Deferred because this runs inside the guard's own signal, and its reply is still read below.
    guard->deleteLater();
    // Tested before the status is read, so httpStatus and refusal still describe the previous
    // answer.
    if (guard->endedWhileHeld()) {
        awaitingAnswer = true;
        return;
    }
    QNetworkReply *reply = guard->reply();

    httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A refusal explains itself in its first line; the body is whole here, and capped.
    refusal = httpStatus >= 400 && httpStatus < 500 ? firstPlainLine(reply->peek(4096)) : QString();
    // The guard's own verdicts come before reply->error(), so they win when both are set.
    if (guard->wasTooLarge()) {
        emit dataAvailable({}, 0, ContentFailure,
                           tr("The server's reply was too large (over %1 MiB).")
                               .arg(kMaxPageBytes / (1024 * 1024)));
        return;
    }
    // Reported apart from a cancel: "Operation canceled" stays the user's Abort.
    if (guard->timedOut()) {
        emit dataAvailable({}, 0, Timeout, tr("The server did not answer in time."));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        // The text may quote the server's reason phrase, of any length.
        emit dataAvailable({}, 0, mapNetworkError(reply->error()),
                           boundedText(reply->errorString(), kDetailsTextLimit));
        return;
    }

    SearchPage page = parseSearchReply(reply->readAll(), offset);
    if (!page.valid) {
        emit dataAvailable({}, 0, ParseError, page.error);
        return;
    }
    // Advances by the records received: 20 records at offset 40 make it 60. This must precede the
    // signal, or a receiver calling fetchNext() would get the same page again.
    offset += page.records.size();
    // Last use of the loader: a receiver may delete it from its handler.
    emit dataAvailable(page.records, page.total, NoError, QString());
}

void DataLoader::certificateAnswered(bool accepted)
{
    // An answer with nothing waiting is ignored, so a repeated one cannot send the page twice.
    if (!awaitingAnswer)
        return;
    awaitingAnswer = false;
    if (accepted) {
        fetchNext();
        return;
    }
    // Clears what an earlier answer left, since this failure has no HTTP status of its own.
    httpStatus = 0;
    refusal.clear();
    emit dataAvailable({}, 0, SslHandshakeFailed, tr("The server's certificate was refused."));
}

DataLoader::Error mapNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::NoError:
        return DataLoader::NoError;
    case QNetworkReply::ConnectionRefusedError:
        return DataLoader::ConnectionRefused;
    case QNetworkReply::RemoteHostClosedError:
        return DataLoader::RemoteHostClosed;
    case QNetworkReply::HostNotFoundError:
        return DataLoader::HostNotFound;
    case QNetworkReply::TimeoutError:
        return DataLoader::Timeout;
    case QNetworkReply::OperationCanceledError:
        return DataLoader::OperationCanceled;
    case QNetworkReply::SslHandshakeFailedError:
        return DataLoader::SslHandshakeFailed;
    case QNetworkReply::ProxyConnectionRefusedError:
        return DataLoader::ProxyConnectionRefused;
    case QNetworkReply::ProxyConnectionClosedError:
        return DataLoader::ProxyConnectionClosed;
    case QNetworkReply::ProxyNotFoundError:
        return DataLoader::ProxyNotFound;
    case QNetworkReply::ProxyTimeoutError:
        return DataLoader::ProxyTimeout;
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return DataLoader::ProxyAuthenticationRequired;
    default:
        break;
    }
    // Qt numbers its errors in hundreds by kind, so the rest go by range, tested in rising order:
    // ContentNotFoundError, 203, passes the first two tests and becomes ContentFailure.
    const int code = error;
    if (code < 100)
        return DataLoader::NetworkFailure;
    if (code < 200)
        return DataLoader::ProxyFailure;
    if (code < 300)
        return DataLoader::ContentFailure;
    if (code < 400)
        return DataLoader::ProtocolFailure;
    if (code < 500)
        return DataLoader::ServerFailure;
    return DataLoader::UnknownError;
}
