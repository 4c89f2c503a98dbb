/*
 * Runs an HTTPS server on its own thread and answers GET requests from a table of routes that a
 * test can change at any time. Each request is logged first, then matched to a route, then held or
 * delayed if the route says so, and finally answered in one of several ways, some deliberately
 * broken or slow. One mutex guards the routes, the log, the counters and the stop flag, which the
 * test's thread shares with the handlers. One condition variable wakes waiting handlers on release
 * or stop.
 */
#include "httpsserver.h"

#include <httplib.h>

#include <QSslConfiguration>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

struct HttpsServer::Private
{
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;
    QByteArray address;
    mutable std::mutex mutex;
    std::condition_variable stopping;
    // Set once by stop() and never reset, so a stopped server stays stopped.
    bool stopped = false;
    QMap<QByteArray, Route> routes;
    QList<Request> log;
    int delaysOver = 0;
    // A counter rather than a flag, so each held request can wait for a release later than its own
    // arrival.
    quint64 releases = 0; // of held answers

    Route routeFor(const QByteArray &path) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto exact = routes.constFind(path);
        if (exact != routes.constEnd())
            return exact.value();
        // Starts below zero so that a lone "*", whose prefix has length 0, can still match.
        int best = -1;
        Route found;
        found.status = 404;
        found.body = "not found";
        found.contentType = "text/plain";
        for (auto it = routes.constBegin(); it != routes.constEnd(); ++it) {
            QByteArray prefix = it.key();
            if (prefix.endsWith('*'))
                prefix.chop(1);
            else if (!prefix.endsWith('/'))
                continue;
            if (path.startsWith(prefix) && prefix.size() > best) {
                best = prefix.size();
                found = it.value();
            }
        }
        return found;
    }

    // Waits, but wakes at once when the server is being stopped.
    void pause(int delayMs)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // A negative delay waits until the server stops. releaseHeld() notifies the same condition
        // variable, but the predicate looks at stopped alone, so a release does not cut a pause
        // short.
        if (delayMs < 0)
            stopping.wait(lock, [this] { return stopped; });
        else
            stopping.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopped; });
    }
};

HttpsServer::Route HttpsServer::Route::picture(const QByteArray &bytes,
                                               const QByteArray &contentType)
{
    Route route;
    route.body = bytes;
    route.contentType = contentType;
    return route;
}

HttpsServer::Route HttpsServer::Route::redirect(const QByteArray &location)
{
    Route route;
    route.status = 302;
    route.contentType = "text/html";
    route.body = "moved";
    route.headers.append({"Location", location});
    return route;
}

// Plus signs become spaces before percent decoding, so an encoded plus survives: "a+b%2Bc" gives
// "a b+c".
static QString decodeComponent(const QByteArray &part)
{
    QByteArray bytes = part;
    bytes.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

HttpsServer::HttpsServer(int port, const QByteArray &address) :
    HttpsServer(Options {port, address, "server", false})
{
}

HttpsServer::HttpsServer(const Options &options) : d(new Private)
{
    const int port = options.port;
    const QByteArray &address = options.address;
    d->address = address;
    // A name is looked up in the test certificate directory, an absolute path is used as it is;
    // either way ".pem" and ".key" are appended.
    const QByteArray base = options.certificate.startsWith('/')
        ? options.certificate
        : certificateDirectory().toLocal8Bit() + '/' + options.certificate;
    d->server = std::make_unique<httplib::SSLServer>((base + ".pem").constData(),
                                                     (base + ".key").constData());
    if (options.onlyTls11) {
        SSL_CTX *ctx = d->server->ssl_context();
        // OpenSSL 3 refuses TLS 1.0 and 1.1 above security level 0, so the level must drop for the
        // range below to be usable.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(ctx, TLS1_1_VERSION);
    }
    d->server->set_keep_alive_max_count(100);
    d->server->set_keep_alive_timeout(1);
    d->server->set_tcp_nodelay(true);
    d->server->set_payload_max_length(1024 * 1024);
    d->server->Get(".*", [this](const httplib::Request &req, httplib::Response &res) {
        Request logged;
        // The raw target is split here, so the path keeps its percent escapes, and routes are
        // matched against that form: "/a%20b?x=1" gives "/a%20b" and "x=1".
        const std::string &target = req.target;
        const size_t mark = target.find('?');
        logged.path = QByteArray::fromStdString(target.substr(0, mark));
        if (mark != std::string::npos) {
            logged.rawQuery = QByteArray::fromStdString(target.substr(mark + 1));
            for (const QByteArray &item : logged.rawQuery.split('&')) {
                // Splits at the first '=': "a=b=c" gives the value "b=c", and an item without one
                // gets an empty value.
                const int eq = item.indexOf('=');
                logged.query.append({decodeComponent(eq < 0 ? item : item.left(eq)),
                                     eq < 0 ? QString() : decodeComponent(item.mid(eq + 1))});
            }
        }
        for (const auto &header : req.headers)
            logged.headers.insert(QByteArray::fromStdString(header.first).toLower(),
                                  QByteArray::fromStdString(header.second));
        {
            // Logged before any hold or delay, so a test can see that a request has arrived while
            // its answer is still pending.
            std::lock_guard<std::mutex> lock(d->mutex);
            d->log.append(logged);
        }

        // The library compresses with brotli at its top quality when asked (Qt 6 asks), which
        // takes most of a minute over the large bodies some tests send; gzip is as real and quick.
        std::string accepted = req.get_header_value("Accept-Encoding");
        if (accepted.find("br") != std::string::npos) {
            std::string kept;
            std::istringstream tokens(accepted);
            // Drops each token starting with "br", with or without a quality value: "gzip,
            // deflate, br" becomes "gzip, deflate". The log keeps the header as the client sent
            // it, since it was copied earlier.
            for (std::string token; std::getline(tokens, token, ',');) {
                token.erase(0, token.find_first_not_of(' '));
                if (token.rfind("br", 0) != 0)
                    kept += (kept.empty() ? "" : ", ") + token;
            }
            // The request object itself is not const: the library hands it out read-only.
            auto &headers = const_cast<httplib::Request &>(req).headers;
            headers.erase("Accept-Encoding");
            headers.emplace("Accept-Encoding", kept);
        }

        const Route route = d->routeFor(logged.path);
        if (route.held) {
            std::unique_lock<std::mutex> lock(d->mutex);
            // Read under the lock that the wait gives up, so no release can slip in between. A
            // request that sees 3 here goes on once the counter has moved to 4; earlier releases
            // don't count for it.
            const quint64 asked = d->releases;
            d->stopping.wait(lock, [this, asked] { return d->stopped || d->releases != asked; });
        }
        // A held route may have a delay too; it starts after the release.
        if (route.delayMs != 0) {
            d->pause(route.delayMs);
            std::lock_guard<std::mutex> lock(d->mutex);
            ++d->delaysOver;
        }
        res.status = route.status;
        for (const auto &header : route.headers)
            res.set_header(header.first.constData(), header.second.toStdString());
        // The first of closeMidBody, dripMs and endless that is set decides the answer; the others
        // are then ignored.
        if (route.closeMidBody) {
            const std::string body = route.body.toStdString();
            // The full size is announced but half is sent: of a 10-byte body the client gets 5
            // bytes and then a closed connection.
            res.set_content_provider(body.size(), route.contentType.constData(),
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0)
                                             sink.write(body.data(), body.size() / 2);
                                         return offset
                                             == 0; // false on the second call drops the connection
                                     });
            return;
        }
        if (route.dripMs > 0) {
            const std::string body = route.body.toStdString();
            const int dripMs = route.dripMs;
            res.set_content_provider(
                body.size(), route.contentType.constData(),
                [this, body, dripMs](size_t offset, size_t, httplib::DataSink &sink) {
                    // One byte follows each pause, so 20 bytes at 50 ms take about a second. The
                    // pause also returns early on a stop, hence the check before writing.
                    d->pause(dripMs);
                    {
                        std::lock_guard<std::mutex> lock(d->mutex);
                        if (d->stopped)
                            return false;
                    }
                    return sink.write(body.data() + offset, 1);
                });
            return;
        }
        if (route.endless) {
            const std::string head = route.body.toStdString();
            // Chunked, because no length can be announced. The body goes out first, then blocks of
            // spaces until the server stops or a write fails.
            res.set_chunked_content_provider(route.contentType.constData(),
                                             [this, head](size_t offset, httplib::DataSink &sink) {
                                                 static const std::string filler(64 * 1024, ' ');
                                                 {
                                                     std::lock_guard<std::mutex> lock(d->mutex);
                                                     if (d->stopped)
                                                         return false;
                                                 }
                                                 const std::string &chunk
                                                     = offset == 0 && !head.empty() ? head : filler;
                                                 return sink.write(chunk.data(), chunk.size());
                                             });
            return;
        }
        res.set_content(route.body.toStdString(), route.contentType.constData());
    });

    if (port == 0) {
        d->port = d->server->bind_to_any_port(address.toStdString());
    } else if (d->server->bind_to_port(address.toStdString(), port)) {
        d->port = port;
    }
    // The thread starts after a successful bind, so the port is known when the constructor
    // returns. After a failed bind there is no thread and isListening() is false.
    if (d->port > 0)
        d->thread = std::thread([this] { d->server->listen_after_bind(); });
}

HttpsServer::~HttpsServer()
{
    stop();
}

// The flag is set under the mutex before the notification, so a handler about to sleep cannot miss
// it. Waiting handlers must return before the join can finish. A second call finds no thread to
// join, so the destructor may follow an explicit stop.
void HttpsServer::stop()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopped = true;
    }
    d->stopping.notify_all();
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
}

bool HttpsServer::isListening() const
{
    return d->port > 0;
}

int HttpsServer::port() const
{
    return d->port;
}

QString HttpsServer::hostAndPort() const
{
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(d->address)).arg(d->port);
}

QByteArray HttpsServer::baseUrl() const
{
    return "https://" + d->address + ':' + QByteArray::number(d->port);
}

// Replaces an earlier route for the same path. Requests already matched go on with their own copy.
void HttpsServer::setRoute(const QByteArray &path, const Route &route)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes.insert(path, route);
}

void HttpsServer::clearRoutes()
{
    {
        // The lock ends with this block because releaseHeld() takes the same mutex, which is not
        // recursive. Held requests then answer with the route they had matched.
        std::lock_guard<std::mutex> lock(d->mutex);
        d->routes.clear();
    }
    releaseHeld();
}

void HttpsServer::releaseHeld()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ++d->releases;
    }
    d->stopping.notify_all();
}

QList<HttpsServer::Request> HttpsServer::requests() const
{
    // Returns a copy, since handlers may append to the log right after the lock is gone.
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log;
}

int HttpsServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log.size();
}

// Counts delays that have ended, whether by time or by a stop; the count rises just before the
// answer is prepared.
int HttpsServer::delayedAnswers() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->delaysOver;
}

void HttpsServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
    d->delaysOver = 0;
}

QString HttpsServer::certificateDirectory()
{
    return QStringLiteral(TALLOWMERE_TEST_CERT_DIR);
}

// Changes the default for the whole process, so call it before making the connections that should
// accept the test certificates.
void HttpsServer::trustTestCa()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(certificateDirectory() + QLatin1String("/ca.pem"));
    QSslConfiguration::setDefaultConfiguration(config);
}

int unusedPort()
{
    QTcpServer probe;
    // Without a port argument the system picks a free one. Nothing reserves it after the return.
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe goes away
}
