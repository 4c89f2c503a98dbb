#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

// A real HTTPS server on 127.0.0.1 for tests, with a certificate from the test CA. Routes are
// set per test; every request is logged with its path, raw query, decoded items and headers.
class HttpsServer
{
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0; // answer after this long; -1: never answer (until the server stops)
        bool held = false; // answer at the next releaseHeld() (or clearRoutes(), or stop())
        bool closeMidBody = false; // announce the whole body, send half, then drop the connection
        bool endless = false; // body, then filler without end, chunked (until the client leaves)
        int dripMs = 0; // > 0: the body a byte at a time, this long apart

        static Route picture(const QByteArray &bytes, const QByteArray &contentType = "image/png");
        static Route redirect(const QByteArray &location); // a 302 to location
    };

    struct Request
    {
        QByteArray path;
        QByteArray rawQuery; // as sent, still percent-encoded
        QList<QPair<QString, QString>> query; // decoded, in the order sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };

    struct Options
    {
        int port = 0; // 0 picks a free port
        QByteArray address = "127.0.0.1";
        // <name>.pem and <name>.key of the test certificates, or of an absolute path
        QByteArray certificate = "server";
        bool onlyTls11 = false; // offer nothing newer than TLS 1.1
    };

    // Listens on address (an IPv4 literal) and port; 0 picks a free port.
    explicit HttpsServer(int port = 0, const QByteArray &address = "127.0.0.1");
    explicit HttpsServer(const Options &options);
    ~HttpsServer();

    bool isListening() const;
    int port() const;
    QString hostAndPort() const; // "<address>:<port>"
    QByteArray baseUrl() const; // "https://<address>:<port>"

    // Exact path match first, then the longest prefix ending in "/" or "*"; else 404.
    void setRoute(const QByteArray &path, const Route &route);
    void clearRoutes(); // and lets the held answers go
    void releaseHeld(); // the answers of held routes asked for until now go

    QList<Request> requests() const;
    int requestCount() const;
    int delayedAnswers() const; // answers whose route's delay is over: sent, or being sent
    void clearRequests(); // and the delayed answers

    void stop();

    // Makes the process trust the test CA through the default TLS configuration.
    static void trustTestCa();
    static QString certificateDirectory();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A TCP port on 127.0.0.1 that nothing listens on.
int unusedPort();
