#pragma once

#include "criminal.h"
#include "searchquery.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class ReplyGuard;

// A search page is about 20 KB; anything past this is refused while it downloads.
inline constexpr qint64 kMaxPageBytes = 16 * 1024 * 1024;

// Speaks the service's search API for one query: each fetchNext() asks for the page at
// offset and answers with exactly one dataAvailable. Transfers still under way when the loader
// goes are stopped with it.
class DataLoader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DataLoader)

public:
    enum Error {
        NoError,
        ConnectionRefused,
        RemoteHostClosed,
        HostNotFound,
        Timeout,
        OperationCanceled,
        SslHandshakeFailed,
        NetworkFailure,
        ProxyConnectionRefused,
        ProxyConnectionClosed,
        ProxyNotFound,
        ProxyTimeout,
        ProxyAuthenticationRequired,
        ProxyFailure,
        ContentFailure,
        ProtocolFailure,
        ServerFailure,
        ParseError,
        UnknownError
    };
    Q_ENUM(Error)

    DataLoader(QNetworkAccessManager *manager, QObject *parent = nullptr);
    ~DataLoader() override;

    void fetchNext();

    // The user's answer about the certificate of a request whose reply ended while the question
    // was open: accepted sends the page again, else the page fails as refused.
    void certificateAnswered(bool accepted);

    // The address of the next request: server, offset and the five query items.
    QUrl requestUrl() const;

    SearchQuery query() const { return {name, country, address, phone, description}; }
    void setQuery(const SearchQuery &query);

    QString name;
    QString country;
    QString address;
    QString phone;
    QString description;
    QString server;
    unsigned int offset = 0;

    // Of the last answer: its HTTP status (0 when none came) and, when the server refused
    // (4xx), the first line of its body as bounded plain text.
    int httpStatus = 0;
    QString refusal;

    // A search of its own in the background: a certificate the user has not accepted in this
    // run fails the request rather than asking (see isQuietRequest).
    bool quiet = false;

signals:
    void dataAvailable(QList<Criminal> data, int total, DataLoader::Error code, QString error);

private:
    void replyFinished(ReplyGuard *guard);

    QNetworkAccessManager *manager;
    bool awaitingAnswer = false; // a reply ended while its certificate was in question
};

// True for a request of a quiet loader: nobody is there to answer a certificate question.
bool isQuietRequest(const QNetworkRequest &request);

DataLoader::Error mapNetworkError(QNetworkReply::NetworkError error);

// Percent-encodes every byte of the UTF-8 form outside the unreserved set, so the service
// decodes exactly the text given ("+", "&", "=", "#", ";" and "%" included).
QByteArray encodeQueryValue(const QString &value);
