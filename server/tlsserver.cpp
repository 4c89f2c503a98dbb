/*
 * Serves HTTPS requests through httplib without tying a worker thread to each open connection. An
 * accepted socket enters at process_and_close_socket(), and advance() then carries it through
 * handshake, head, request and answer. When the client is slow, advance() parks it with one epoll
 * thread, which hands it back to a worker once the socket is ready, or closes it at its deadline.
 * A connection belongs either to the thread running it or to the poller's map, so nobody may touch
 * it after parking or closing it. Two mutexes guard the shared state, one for parked connections
 * and one for unfinished handshakes.
 */
#include "tlsserver.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

using Clock = std::chrono::steady_clock;

// Everything that has to survive a trip through the poller, as the next step may run on another
// worker. Most of it needs no lock because one thread at a time owns it; once admitted, the fields
// about the handshake list change under pendingMutex.
struct TlsServer::Connection
{
    int sock = -1;
    SSL *ssl = nullptr;
    bool handshaken = false;
    // Set when part of a head has arrived, so that the deadline for a head starts once and further
    // bytes do not extend it.
    bool headStarted = false;
    int served = 0;
    std::string in; // received, not yet consumed
    // Bytes of `in` before this index are consumed; they stay there until the request is done or
    // more body is received.
    std::size_t pos = 0;
    // Looked at while the connection is parked. It stands for the handshake, the head or the
    // keep-alive time, depending on the stage.
    Clock::time_point deadline;
    // Until its handshake: its peer's address and its place among the connections waiting
    // for one, oldest first.
    std::string peer;
    // Valid only while `listed` is true; list iterators survive the insertion and removal of other
    // elements.
    std::list<Connection *>::iterator place;
    bool listed = false;
    // Both ends' addresses as text, asked for once.
    std::string remoteIp, localIp;
    // -1 means not asked yet. A failed query leaves 0, so it is not repeated.
    int remotePort = -1, localPort = -1;
};

namespace {

// A fixed set of threads; jobs wait in order, urgent ones (handshakes) ahead of the rest.
class Workers
{
public:
    // The threads start in the body, when the members declared after `threads` exist too: run()
    // uses the mutex and the queues at once.
    explicit Workers(int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] { run(); });
    }
    // Queued jobs still run: a worker leaves only when stopping is set and it finds both queues
    // empty.
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread &thread : threads)
            thread.join();
    }
    void enqueue(std::function<void()> job, bool urgent)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            (urgent ? first : jobs).push_back(std::move(job));
            // Counted under the same lock as the push, so no worker can take the job and count it
            // down first.
            ++queued;
        }
        wake.notify_one();
    }
    int size() const { return int(threads.size()); }
    // Whether no job waits and another worker is free for the next one: then the asking
    // worker may spend a moment on its own connection.
    bool spare() const { return queued.load() == 0 && idle.load() > 0; }

private:
    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Counts the workers waiting for a job. One that calls spare() from inside its job
                // is not among them.
                ++idle;
                wake.wait(lock, [this] { return stopping || !first.empty() || !jobs.empty(); });
                --idle;
                std::deque<std::function<void()>> &queue = first.empty() ? jobs : first;
                // Past the wait with both queues empty, the only reason to have woken is stopping.
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
                --queued;
            }
            // Run without the lock, so that other workers can take jobs and new ones can be queued
            // meanwhile.
            job();
        }
    }

    std::vector<std::thread> threads;
    std::deque<std::function<void()>> first;
    std::deque<std::function<void()>> jobs;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    // Changed under the mutex but read without it by spare(), whose answer is therefore a hint
    // that may be outdated at once.
    std::atomic<int> queued {0};
    std::atomic<int> idle {0};
};

// What the accept loop asks for: the workers above, which outlive it.
class Forward : public httplib::TaskQueue
{
public:
    explicit Forward(Workers *workers) : workers(workers) { }
    // Urgent in every case: what the accept loop hands over is a new socket that still needs its
    // handshake.
    void enqueue(std::function<void()> fn) override { workers->enqueue(std::move(fn), true); }
    // Does nothing, because httplib calls it when its accept loop ends, while connections accepted
    // earlier still need the workers.
    void shutdown() override { }

private:
    Workers *workers;
};

constexpr int briefWait = 2; // milliseconds

// True means that another try is worthwhile, not that it will succeed: poll() also reports errors
// and hang-ups, which the next SSL call then reveals. A time-out or a failed poll() gives false.
bool waitFor(int sock, short events, int milliseconds)
{
    pollfd entry {sock, events, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
}

// Writes data, and flushes what the connection writes through.
bool writeRecords(SSL *ssl, int sock, const char *data, std::size_t size, int seconds)
{
    // One deadline for all the data, not one per chunk. It is consulted when the socket takes no
    // more, so progress does not extend it.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    BIO *const out = SSL_get_wbio(ssl);
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                  .count();
        // All data is in records now. On a bare socket the flush succeeds at once; with the buffer
        // of writeAll() in front, it is what sends the rest.
        if (size == 0) {
            if (BIO_flush(out) > 0)
                return true;
            if (!BIO_should_retry(out) || left <= 0 || !waitFor(sock, POLLOUT, int(left)))
                return false;
            continue;
        }
        // SSL_get_error() also looks at the thread's error queue, where an error left by another
        // connection on this worker would be taken for this one's.
        ERR_clear_error();
        // At most 1 MiB a call, which also keeps the cast to int in range.
        const int n = SSL_write(ssl, data, int(std::min<std::size_t>(size, 1 << 20)));
        if (n > 0) {
            data += n;
            size -= std::size_t(n);
            continue;
        }
        const int error = SSL_get_error(ssl, n);
        if (left <= 0)
            return false;
        // SSL_write() must be repeated with the same data after such a result; data and size are
        // unchanged here, so the next round does that.
        if (error == SSL_ERROR_WANT_WRITE) {
            if (!waitFor(sock, POLLOUT, int(left)))
                return false;
        } else if (error == SSL_ERROR_WANT_READ) {
            // TLS may have to receive something before it can go on writing.
            if (!waitFor(sock, POLLIN, int(left)))
                return false;
        } else {
            return false;
        }
    }
}

// Writes data, the records of more than one in one write to the socket: through a buffer in
// front of it while they are written. The buffer goes with the last of them, so that an idle
// connection keeps none.
bool writeAll(SSL *ssl, int sock, const char *data, std::size_t size, int seconds)
{
    BIO *const socket = SSL_get_wbio(ssl);
    BIO *buffer = nullptr;
    if (size > SSL3_RT_MAX_PLAIN_LENGTH && (buffer = BIO_new(BIO_f_buffer()))) {
        // Room for the records' headers and tags as well, within a bound.
        const std::size_t room = std::min<std::size_t>(size + size / 64 + 1024, 1 << 18);
        // The room is the size plus a 64th plus 1 KiB, at most 256 KiB: 100000 bytes get 100000 +
        // 1562 + 1024 = 102586. SSL_set0_wbio() takes over a reference to the new BIO and drops
        // the one on the old, so the socket's BIO needs another to live on at the end of the
        // chain.
        if (BIO_set_write_buffer_size(buffer, long(room)) > 0 && BIO_up_ref(socket)) {
            SSL_set0_wbio(ssl, BIO_push(buffer, socket));
        } else {
            BIO_free(buffer);
            buffer = nullptr;
        }
    }
    const bool sent = writeRecords(ssl, sock, data, size, seconds);
    // Done after a failed write too. The reference taken here is the one the SSL holds from now
    // on, as freeing the chain drops the chain's own.
    if (buffer && BIO_up_ref(socket))
        SSL_set0_wbio(ssl, socket); // frees the buffer, unsent records with it
    return sent;
}

// Where the head of the request at the start of `text` ends (after its blank line), 0 while
// incomplete; counts the head's lines.
std::size_t headEnd(const std::string &text, std::size_t from, int *lines)
{
    *lines = 0;
    // For "GET / HTTP/1.1\r\nHost: a\r\n\r\n" from 0, the lines are 16, 9 and 2 bytes long: the
    // result is 27 and *lines is 2. The request line counts, the blank line does not.
    std::size_t lineStart = from;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] != '\n')
            continue;
        const std::size_t length = i - lineStart;
        // Lines may end in "\r\n" or a bare "\n". A blank line with nothing before it ends no
        // head; advance() skips those before it asks.
        if (length == 0 || (length == 1 && text[lineStart] == '\r'))
            return *lines > 0 ? i + 1 : 0;
        ++*lines;
        lineStart = i + 1;
    }
    return 0;
}

// `name` must be in lower case, as only the text's side is folded.
bool sameName(const std::string &text, std::size_t at, std::size_t length, const char *name)
{
    const std::size_t size = strlen(name);
    if (length != size)
        return false;
    for (std::size_t i = 0; i < size; ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != name[i])
            return false;
    return true;
}

// A status of 0 means that the request may go on to httplib.
struct Refusal
{
    int status = 0;
    const char *reason = nullptr;
};

// Every address here answers GET and HEAD and takes no body, so a request that would send
// one is refused from its head alone, before a byte of the body is read; so is any framing
// that two readers could take differently, as one request or as two.
Refusal judgeHead(const std::string &text, std::size_t from, std::size_t end,
                  std::size_t payloadBytes)
{
    // Found in any case: headEnd() has seen at least one full line before `end`.
    const std::size_t lineEnd = text.find('\n', from);
    const std::size_t space = text.find(' ', from);
    const std::string method = text.substr(from, std::min(space, lineEnd) - from);
    if (method != "GET" && method != "HEAD")
        return {405, "Only GET and HEAD requests are answered here."};
    // Fields are gathered first and judged after the loop, because a conflict may only show in a
    // later one.
    bool chunked = false, lengthGiven = false, lengthValid = true;
    std::string length;
    for (std::size_t line = lineEnd + 1; line < end;) {
        std::size_t next = text.find('\n', line);
        if (next == std::string::npos || next >= end)
            next = end;
        // The search is not bounded by the line, so the colon may belong to a later one or be
        // missing (npos); comparing it with `next` sorts out both. The blank line at the end is
        // passed over this way.
        const std::size_t colon = text.find(':', line);
        // A name with blanks in it ("Content-Length : 5") is read differently by different
        // readers: refused like the rest.
        if (colon < next && text.find_first_of(" \t", line) < colon && text[line] != ' '
            && text[line] != '\t')
            return {400, "A header field's name must not hold blanks."};
        if (colon < next) {
            std::size_t valueStart = colon + 1, valueEnd = next;
            while (valueStart < valueEnd && (text[valueStart] == ' ' || text[valueStart] == '\t'))
                ++valueStart;
            while (valueEnd > valueStart
                   && (text[valueEnd - 1] == '\r' || text[valueEnd - 1] == ' '
                       || text[valueEnd - 1] == '\t'))
                --valueEnd;
            const std::string value = text.substr(valueStart, valueEnd - valueStart);
            if (sameName(text, line, colon - line, "transfer-encoding")) {
                chunked = true;
            } else if (sameName(text, line, colon - line, "content-length")) {
                // A repeated field is accepted if its text is the same. "5" and "05" count as
                // different although the number is equal.
                if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos
                    || (lengthGiven && value != length))
                    lengthValid = false;
                lengthGiven = true;
                length = value;
            }
        }
        line = next + 1;
    }
    if (chunked && lengthGiven)
        return {400, "Transfer-Encoding and Content-Length must not come together."};
    if (!lengthValid)
        return {400, "The Content-Length fields differ or are not a number."};
    if (chunked)
        return {400, "A GET or HEAD request takes no body."};
    if (lengthGiven) {
        // Leading zeros are left out of the digit count: "0005" is judged as "5", and "000" as an
        // empty body.
        const std::size_t digits = length.find_first_not_of('0');
        if (digits == std::string::npos)
            return {}; // an empty body, said out loud
        // With more than 15 digits the length is refused unparsed, so std::stoull() cannot
        // overflow.
        if (length.size() - digits > 15 || std::stoull(length.substr(digits)) > payloadBytes)
            return {413, "The request's body is too large."};
        return {400, "A GET or HEAD request takes no body."};
    }
    return {};
}

// The request as httplib reads it: the buffered head first, then the socket, within limits.
class ConnectionStream : public httplib::Stream
{
public:
    // bodyStart is the length of the head counted from the connection's current position, not an
    // index into `in`. The limits are kept by reference and must outlive the stream.
    ConnectionStream(TlsServer::Connection *connection, std::size_t bodyStart,
                     const TlsServer::Limits &limits) :
        connection(connection),
        bodyStart(bodyStart),
        limits(limits),
        deadline(Clock::now() + std::chrono::seconds(limits.ioSeconds))
    {
    }

    // Cheapest source first: buffered bytes, then those OpenSSL already holds, which poll() on the
    // socket would not show, then a wait for the socket.
    bool is_readable() const override
    {
        return connection->pos < connection->in.size() || SSL_has_pending(connection->ssl)
            || waitFor(connection->sock, POLLIN, limits.ioSeconds * 1000);
    }
    bool is_writable() const override { return !failed; }

    ssize_t read(char *ptr, std::size_t size) override
    {
        if (failed)
            return -1;
        std::string &in = connection->in;
        if (connection->pos >= in.size()) {
            // The body beyond the head: bounded, and read with a time-out.
            if (consumed >= bodyStart + limits.payloadBytes)
                return -1;
            if (!receive())
                return -1;
        }
        std::size_t n = std::min(size, in.size() - connection->pos);
        // The limit holds for buffered bytes too. With a head of 200 and a payload limit of 1000,
        // reading ends once 1200 bytes are consumed, and the next call gets -1.
        if (consumed >= bodyStart)
            n = std::min(n, bodyStart + limits.payloadBytes - consumed);
        if (n == 0)
            return -1;
        memcpy(ptr, in.data() + connection->pos, n);
        connection->pos += n;
        consumed += n;
        return ssize_t(n);
    }

    // Collected, so that a response's head and body leave in the same records.
    ssize_t write(const char *ptr, std::size_t size) override
    {
        if (failed)
            return -1;
        // What is held goes out before the new bytes, which keeps their order: with 60000 held,
        // 10000 more exceed 65536, so the 60000 are sent and the 10000 are held.
        if (out.size() + size > outBytes && !flush())
            return -1;
        // Large blocks skip the copy. Nothing can be held at this point, since any held bytes
        // would have exceeded the limit above and been flushed.
        if (size >= outBytes) {
            if (!writeAll(connection->ssl, connection->sock, ptr, size, limits.ioSeconds)) {
                failed = true;
                return -1;
            }
        } else {
            out.append(ptr, size);
        }
        // Success may only mean that the bytes are held; a failure to send them shows in a later
        // write() or in flush().
        return ssize_t(size);
    }

    // Sends what write() collected.
    bool flush()
    {
        // After a failure nothing more is sent, since part of a record may already be out; what
        // was held is dropped.
        if (!failed && !out.empty()
            && !writeAll(connection->ssl, connection->sock, out.data(), out.size(),
                         limits.ioSeconds))
            failed = true;
        out.clear();
        return !failed;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        if (connection->remotePort < 0)
            address(::getpeername, connection->remoteIp, connection->remotePort);
        ip = connection->remoteIp;
        port = connection->remotePort;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        if (connection->localPort < 0)
            address(::getsockname, connection->localIp, connection->localPort);
        ip = connection->localIp;
        port = connection->localPort;
    }
    socket_t socket() const override { return connection->sock; }

    bool failed = false;

private:
    // Within one deadline for the whole body, however its bytes trickle in.
    bool receive()
    {
        char buffer[16384];
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(connection->ssl, buffer, sizeof buffer);
            if (n > 0) {
                // Called only when all of `in` is consumed, so this empties it and a long body
                // does not pile up in memory.
                connection->in.erase(0, connection->pos);
                connection->pos = 0;
                connection->in.append(buffer, std::size_t(n));
                return true;
            }
            const int error = SSL_get_error(connection->ssl, n);
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                      .count();
            if (left <= 0 || (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                || !waitFor(connection->sock, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                            int(left))) {
                failed = true;
                return false;
            }
        }
    }

    template <typename Query> void address(Query query, std::string &ip, int &port) const
    {
        sockaddr_storage storage {};
        socklen_t length = sizeof storage;
        // Set before the query, so that a failed one leaves 0 and is not asked again for this
        // connection; ip then stays empty.
        port = 0;
        if (query(connection->sock, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&storage);
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto *in = reinterpret_cast<const sockaddr_in6 *>(&storage);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    static constexpr std::size_t outBytes = 65536;
    std::string out;
    TlsServer::Connection *connection;
    std::size_t bodyStart;
    // Kept apart from the connection's pos, which receive() sets back to 0.
    std::size_t consumed = 0;
    const TlsServer::Limits &limits;
    const Clock::time_point deadline;
};

} // namespace

struct TlsServer::Private
{
    Limits limits;
    std::unique_ptr<Workers> workers;
    // Raised in admit() and lowered in close(), so an evicted connection still counts until its
    // owner has closed it.
    std::atomic<int> connections {0};

    // The poller: connections waiting for their client, each until its deadline.
    int epoll = -1;
    // An eventfd that ends epoll_wait() early at shutdown. It is not in `waiting`, so poll()
    // passes over its event.
    int wakeup = -1;
    std::thread poller;
    // Guards `waiting` and `stopping`. It is not held together with pendingMutex: whoever holds it
    // lets go before calling close().
    std::mutex mutex;
    // By socket, parked connections only. A descriptor cannot be reused while it is a key, because
    // a connection leaves the map before its socket is closed.
    std::unordered_map<int, Connection *> waiting;
    bool stopping = false;

    // The connections without a handshake yet, oldest first, and how many each peer has.
    std::mutex pendingMutex;
    std::list<Connection *> pending;
    std::unordered_map<std::string, int> pendingPerPeer;

    void unlist(Connection *connection) // with pendingMutex held
    {
        // Lets evict() and the close() that follows it both unlist the same connection.
        if (!connection->listed)
            return;
        pending.erase(connection->place);
        connection->listed = false;
        const auto it = pendingPerPeer.find(connection->peer);
        if (it != pendingPerPeer.end() && --it->second <= 0)
            pendingPerPeer.erase(it);
    }

    // Whoever runs or parks the connection sees its socket end and closes it.
    void evict(Connection *connection) // with pendingMutex held
    {
        // Unlisted at once, so that it is not picked again. The pointer and its socket are still
        // good here, because close() has to take pendingMutex and unlist before it frees either.
        unlist(connection);
        ::shutdown(connection->sock, SHUT_RDWR);
    }

    // Room for one more connection from peer: its own oldest handshake goes when it has
    // reached its share, the oldest of all when the table is full. False: no room.
    bool admit(Connection *connection)
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        const auto mine = pendingPerPeer.find(connection->peer);
        // With a share of 3, a peer's fourth unfinished handshake pushes out its first; the others
        // in the list are left alone.
        if (mine != pendingPerPeer.end() && mine->second >= limits.handshakesPerPeer) {
            for (Connection *other : pending) {
                if (other->peer == connection->peer) {
                    evict(other);
                    break;
                }
            }
        }
        if (connections.load() >= limits.maxConnections) {
            // Connections past their handshake are not pushed out, so with none pending the new
            // one is turned away.
            if (pending.empty())
                return false;
            evict(pending.front());
        }
        connection->place = pending.insert(pending.end(), connection);
        connection->listed = true;
        ++pendingPerPeer[connection->peer];
        ++connections;
        return true;
    }

    // From here on admit() can no longer pick this connection to make room, and it stops counting
    // against its peer's share.
    void handshaken(Connection *connection)
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        unlist(connection);
        connection->peer.clear();
    }

    void close(Connection *connection)
    {
        {
            std::lock_guard<std::mutex> lock(pendingMutex);
            // Has to come before the SSL and the socket go, since evict() may reach them from
            // another thread as long as the connection is listed.
            unlist(connection);
        }
        if (connection->ssl) {
            if (connection->handshaken)
                SSL_shutdown(connection->ssl);
            // The SSL was given the descriptor without owning it, so the socket is closed
            // separately, after the closing alert has had its chance to go out.
            SSL_free(connection->ssl);
        }
        ::close(connection->sock);
        delete connection;
        --connections;
    }

    void park(Connection *connection, bool forWriting)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The poller takes nothing more once this is set, and shutdown() has collected what was
        // parked, so the connection would be left behind.
        if (stopping) {
            lock.unlock();
            return close(connection);
        }
        // Entered under the same lock that poll() takes before its lookup, so an event that fires
        // right after the add still finds its connection.
        waiting.emplace(connection->sock, connection);
        epoll_event event {};
        event.events = (forWriting ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
        event.data.fd = connection->sock;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, connection->sock, &event) != 0) {
            waiting.erase(connection->sock);
            lock.unlock();
            close(connection);
        }
    }

    void poll(TlsServer *server)
    {
        epoll_event events[256];
        for (;;) {
            // Wakes at least every 250 ms, so deadlines are noticed even when no socket stirs; one
            // may be acted on about that much late. On an error n is -1 and the loop over events
            // does nothing.
            const int n = epoll_wait(epoll, events, 256, 250);
            std::vector<Connection *> ready;
            std::vector<Connection *> expired;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    break;
                for (int i = 0; i < n; ++i) {
                    const auto it = waiting.find(events[i].data.fd);
                    if (it == waiting.end())
                        continue;
                    // Removed from epoll as well, because park() adds the socket anew each time.
                    epoll_ctl(epoll, EPOLL_CTL_DEL, it->first, nullptr);
                    ready.push_back(it->second);
                    waiting.erase(it);
                }
                const Clock::time_point now = Clock::now();
                // Ready connections are out of the map by now, so one whose bytes came in just at
                // its deadline goes to a worker and is not closed. The scan covers every parked
                // connection on each round.
                for (auto it = waiting.begin(); it != waiting.end();) {
                    if (it->second->deadline > now) {
                        ++it;
                        continue;
                    }
                    epoll_ctl(epoll, EPOLL_CTL_DEL, it->first, nullptr);
                    expired.push_back(it->second);
                    it = waiting.erase(it);
                }
            }
            // Outside the lock. `handshaken` is read while the arguments are built, before a
            // worker can get hold of the connection, which must not be touched here afterwards.
            for (Connection *connection : ready)
                workers->enqueue([server, connection] { server->advance(connection); },
                                 !connection->handshaken);
            for (Connection *connection : expired)
                close(connection);
        }
    }
};

TlsServer::TlsServer(const char *certPath, const char *keyPath, const Limits &limits) :
    httplib::SSLServer(certPath, keyPath), d(new Private)
{
    d->limits = limits;
    // Zero or less asks for one worker per hardware thread, but at least 4; hardware_concurrency()
    // may return 0 when it does not know.
    if (d->limits.workers <= 0)
        d->limits.workers = std::max(4, int(std::thread::hardware_concurrency()));
    d->workers = std::make_unique<Workers>(d->limits.workers);
    // httplib owns and deletes the queue it gets, so it is given a thin Forward and not the
    // workers themselves.
    new_task_queue = [this] {
        return new Forward(d->workers.get());
    };
    set_payload_max_length(limits.payloadBytes);
    set_keep_alive_max_count(std::size_t(limits.requestsPerConnection));
    set_keep_alive_timeout(limits.keepAliveSeconds);
    // One service per port: no SO_REUSEPORT, which would let a second one share it.
    set_socket_options([](socket_t sock) {
        int yes = 1;
        // Lets a restarted server bind while connections of the previous run still linger in
        // TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    d->epoll = epoll_create1(EPOLL_CLOEXEC);
    d->wakeup = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = d->wakeup;
    epoll_ctl(d->epoll, EPOLL_CTL_ADD, d->wakeup, &event);
    // Started last: the poller uses the epoll descriptor and the workers right away.
    d->poller = std::thread([this] { d->poll(this); });
}

TlsServer::~TlsServer()
{
    // Has to come first, since it joins the poller, which queues jobs for the workers and waits on
    // the descriptors closed below.
    shutdown();
    d->workers.reset(); // finishes what is running
    ::close(d->epoll);
    ::close(d->wakeup);
}

int TlsServer::workerCount() const
{
    return d->workers->size();
}

// Calling listen() again on a listening socket changes its backlog, so this takes effect only
// after the server has bound its port; without a socket it does nothing.
void TlsServer::widenBacklog()
{
    const socket_t sock = svr_sock_;
    if (sock != INVALID_SOCKET)
        ::listen(sock, d->limits.backlog);
}

void TlsServer::shutdown()
{
    stop();
    std::vector<Connection *> left;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // A repeated call ends here, such as the destructor's after an explicit one, so the poller
        // is joined once.
        if (d->stopping)
            return;
        d->stopping = true;
        // Taken out under the lock but closed after the join, when the poller can no longer be
        // using any of them.
        for (const auto &entry : d->waiting)
            left.push_back(entry.second);
        d->waiting.clear();
    }
    const std::uint64_t one = 1;
    if (::write(d->wakeup, &one, sizeof one) < 0) { }
    d->poller.join();
    for (Connection *connection : left)
        d->close(connection);
}

namespace {

// A peer is its address, whatever its port.
std::string peerOf(int sock)
{
    // The raw bytes of the address, 4 or 16, serve as the key. Peers whose address cannot be read
    // get the empty key and so share one allowance of handshakes.
    sockaddr_storage storage {};
    socklen_t length = sizeof storage;
    if (::getpeername(sock, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        return {};
    if (storage.ss_family == AF_INET)
        return std::string(
            reinterpret_cast<const char *>(&reinterpret_cast<sockaddr_in *>(&storage)->sin_addr),
            sizeof(in_addr));
    if (storage.ss_family == AF_INET6)
        return std::string(
            reinterpret_cast<const char *>(&reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_addr),
            sizeof(in6_addr));
    return {};
}

} // namespace

// Runs on a worker and takes over the socket. False means that the connection was not taken up;
// after true it may already be answered, parked or closed.
bool TlsServer::process_and_close_socket(socket_t sock)
{
    auto *connection = new Connection;
    connection->sock = sock;
    connection->peer = peerOf(sock);
    if (!d->admit(connection)) {
        ::close(sock);
        // Not through d->close(), which would lower the count of connections that admit() did not
        // raise.
        delete connection;
        return false;
    }
    // With a non-blocking socket, OpenSSL reports that it has to wait, and the worker can turn to
    // other connections.
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
    connection->ssl = SSL_new(ssl_context());
    if (!connection->ssl) {
        d->close(connection);
        return false;
    }
    SSL_set_fd(connection->ssl, sock);
    // Whole records and whatever follows them in one read, not a record's header first.
    SSL_set_read_ahead(connection->ssl, 1);
    SSL_set_accept_state(connection->ssl);
    connection->deadline = Clock::now() + std::chrono::seconds(d->limits.handshakeSeconds);
    advance(connection);
    return true;
}

void TlsServer::advance(Connection *connection)
{
    const Limits &limits = d->limits;
    // Each round does one stage or one request; the loop is left by parking or closing, and the
    // connection is out of this worker's hands after either.
    for (;;) {
        if (!connection->handshaken) {
            ERR_clear_error();
            const int result = SSL_do_handshake(connection->ssl);
            if (result == 1) {
                connection->handshaken = true;
                d->handshaken(connection);
                connection->deadline = Clock::now() + std::chrono::seconds(limits.headSeconds);
                // The first request may have been read along with the end of the handshake, so it
                // is looked for at once rather than parked for.
                continue;
            }
            const int error = SSL_get_error(connection->ssl, result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return d->close(connection);
            // A client's next flight usually follows at once: waiting a moment here saves the
            // trip through the poller; a slower client waits there.
            if (waitFor(connection->sock, error == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN,
                        briefWait))
                continue;
            return d->park(connection, error == SSL_ERROR_WANT_WRITE);
        }

        // Take what has arrived, without waiting.
        bool open = true;
        // Bounds what a client can make the server hold. With headerBytes at 8192, reading goes on
        // up to 24576 unconsumed bytes, and the last read may bring them to 40960.
        while (connection->in.size() - connection->pos <= std::size_t(limits.headerBytes) + 16384) {
            char buffer[16384];
            ERR_clear_error();
            const int n = SSL_read(connection->ssl, buffer, sizeof buffer);
            if (n > 0) {
                connection->in.append(buffer, std::size_t(n));
                continue;
            }
            const int error = SSL_get_error(connection->ssl, n);
            // False after the client's close or an error. A request that is already complete is
            // still answered, and the connection is closed after it.
            open = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
            break;
        }

        // Blank lines between requests are allowed and skipped.
        while (
            connection->pos < connection->in.size()
            && (connection->in[connection->pos] == '\r' || connection->in[connection->pos] == '\n'))
            ++connection->pos;
        int lines = 0;
        const std::size_t end = headEnd(connection->in, connection->pos, &lines);
        // An unfinished head is measured by all that has arrived of it, so an endless one is
        // refused without waiting for its end.
        const std::size_t headSize = (end ? end : connection->in.size()) - connection->pos;
        // One line more than the limit on fields, since headEnd() counts the request line too.
        if (headSize > std::size_t(limits.headerBytes) || lines > limits.headerLines + 1) {
            // The Content-Length of 50 is the length of the text below with its line feed; the two
            // must change together.
            static const char refusal[]
                = "HTTP/1.1 431 Request Header Fields Too Large\r\n"
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 50\r\n"
                  "Connection: close\r\n\r\n"
                  "The request's header fields are too many or long.\n";
            writeAll(connection->ssl, connection->sock, refusal, sizeof refusal - 1,
                     limits.ioSeconds);
            return d->close(connection);
        }
        if (!end) {
            if (!open)
                return d->close(connection);
            // Only the first part of a head moves the deadline. While nothing has come, the
            // keep-alive time goes on.
            if (connection->pos < connection->in.size() && !connection->headStarted) {
                connection->headStarted = true;
                connection->deadline = Clock::now() + std::chrono::seconds(limits.headSeconds);
            }
            return d->park(connection, false);
        }

        const Refusal refusal
            = judgeHead(connection->in, connection->pos, end, limits.payloadBytes);
        if (refusal.status) {
            const std::string body = std::string(refusal.reason) + '\n';
            const std::string answer = "HTTP/1.1 " + std::to_string(refusal.status)
                + (refusal.status == 405       ? " Method Not Allowed\r\nAllow: GET, HEAD"
                       : refusal.status == 413 ? " Payload Too Large"
                                               : " Bad Request")
                + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            writeAll(connection->ssl, connection->sock, answer.data(), answer.size(),
                     limits.ioSeconds);
            return d->close(connection);
        }

        // Counts this request, so with a limit of 100 the hundredth is answered and told that the
        // connection closes.
        const bool last = ++connection->served >= limits.requestsPerConnection;
        ConnectionStream stream(connection, end - connection->pos, limits);
        bool closed = false;
        const bool ok = process_request(stream, last || !open, closed,
                                        [&](httplib::Request &req) { req.ssl = connection->ssl; });
        // The flush stands first so that it runs in every case: the answer is still in the
        // stream's buffer, even when the connection closes afterwards.
        if (!stream.flush() || !ok || closed || last || !open)
            return d->close(connection);
        // Drops what httplib has read. A request sent right behind this one moves to the front,
        // and the next round takes it without waiting.
        connection->in.erase(0, connection->pos);
        connection->pos = 0;
        connection->headStarted = false;
        // The check below asks for pending bytes as well as for an empty buffer, because data that
        // OpenSSL has already taken off the socket would not wake the poller.
        connection->deadline = Clock::now() + std::chrono::seconds(limits.keepAliveSeconds);
        // A kept-alive client's next request usually follows its answer at once: a worker
        // that no job waits for watches for it a moment, which saves the trip through the
        // poller; a slower client waits there.
        if (connection->in.empty() && !SSL_has_pending(connection->ssl)
            && (!d->workers->spare() || !waitFor(connection->sock, POLLIN, briefWait)))
            return d->park(connection, false);
    }
}
