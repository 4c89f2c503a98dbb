#pragma once

#include <httplib.h>

#include <memory>

// TlsServer runs connections its own way through cpp-httplib's protected internals, which are
// no public interface and change between its releases: it overrides
// Server::process_and_close_socket, calls Server::process_request with its own Stream, and
// reads svr_sock_, new_task_queue and SSLServer::ssl_context(). Their shape is that of the 0.11
// series (Debian 12's libcpp-httplib-dev, 0.11.4); another series must be checked against
// these before this check is widened.
namespace tallowmere_httplib {
constexpr bool startsWith(const char *text, const char *prefix)
{
    return *prefix == '\0' || (*text == *prefix && startsWith(text + 1, prefix + 1));
}
} // namespace tallowmere_httplib
static_assert(tallowmere_httplib::startsWith(CPPHTTPLIB_VERSION, "0.11."),
              "TlsServer relies on the internals of cpp-httplib 0.11");

// An HTTPS server whose workers only run connections that have work to do. Handshakes and
// request heads are read without blocking; a connection that waits for its client (idle
// between requests, a slow handshake, half a request head) waits in one poller thread, so an
// idle or slow client never holds a worker that a fresh client needs.
class TlsServer : public httplib::SSLServer
{
public:
    struct Limits
    {
        int workers = 0; // 0: one per core, at least four
        int handshakeSeconds = 10;
        int headSeconds = 10; // from a request's first byte to the end of its head
        int keepAliveSeconds = 5;
        int ioSeconds = 5; // reading a body, writing a response
        int requestsPerConnection = 100;
        int maxConnections = 4096;
        int handshakesPerPeer = 256; // connections of one address still without a handshake
        int headerBytes = 16384;
        int headerLines = 100;
        std::size_t payloadBytes = 65536;
        int backlog = 1024;
    };

    TlsServer(const char *certPath, const char *keyPath, const Limits &limits);
    ~TlsServer() override;

    int workerCount() const;
    // Widens the listen backlog of the bound socket; call after binding.
    void widenBacklog();
    // Stops accepting, then closes every waiting connection; listen_after_bind() returns.
    void shutdown();

    struct Connection;
    void advance(Connection *connection);

private:
    bool process_and_close_socket(socket_t sock) override;

    struct Private;
    std::unique_ptr<Private> d;
};
