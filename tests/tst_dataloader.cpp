/*
 * Runs a DataLoader against a local HTTPS server and checks paging, query encoding, error codes
 * and deletion at awkward moments. A typical test sets routes on the server, points the loader at
 * it, records the signal through listen(), calls fetchNext() and waits for the call count to rise.
 * The server and the network manager are shared by the whole class, and init() resets them because
 * tests reuse the same paths and number requests from 0. The error mapping and part of the URL
 * checks need no traffic at all.
 */
#include "dataloader.h"
#include "httpsserver.h"
#include "modalanswerer.h"
#include "testnetwork.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QtTest>

// Lets the enum travel through QVariant, which QTest columns, QFETCH and QTEST use.
Q_DECLARE_METATYPE(DataLoader::Error)

namespace {

// Builds a server answer of the form [total,[records]]. The ids run on from firstId, while total
// is written as given and need not agree with count: recordsJson(35, 20, 1) holds ids 1 to 20
// under a total of 35.
QByteArray recordsJson(int total, int count, int firstId)
{
    QByteArray records;
    for (int i = 0; i < count; ++i) {
        // The comma goes before all records but the first, so a count of 0 still gives valid JSON,
        // [total,[]].
        if (i)
            records += ',';
        // Ten elements make a record. The first comes back as Criminal::id; the number in the
        // second restarts at 0 in each call, so only the id tells pages apart.
        records += "[" + QByteArray::number(firstId + i) + ",\"p" + QByteArray::number(i)
            + "\",\"n\",\"t\",\"c\",\"a\",\"ph\",\"d\",\"s\",[]]";
    }
    return "[" + QByteArray::number(total) + ",[" + records + "]]";
}

// Holds the latest answer and how many have come. The starting total of -2 and code UnknownError
// are values no test using this struct expects, so an untouched Answer cannot pass for a received
// one.
struct Answer
{
    QList<Criminal> data;
    int total = -2;
    DataLoader::Error code = DataLoader::UnknownError;
    QString error;
    int calls = 0;
};

// Overwrites answer at each signal and counts it, so a repeated identical answer still shows in
// calls. The loader is also the context object, which ends the connection with it; answer is held
// by pointer and must exist as long as signals can arrive.
void listen(DataLoader *loader, Answer *answer)
{
    QObject::connect(loader, &DataLoader::dataAvailable, loader,
                     [answer](const QList<Criminal> &data, int total, DataLoader::Error code,
                              const QString &error) {
                         answer->data = data;
                         answer->total = total;
                         answer->code = code;
                         answer->error = error;
                         ++answer->calls;
                     });
}

} // namespace

class DataLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pagesAdvanceOffset();
    void queryItems_data();
    void queryItems();
    void serverWithoutPort();
    void errors_data();
    void errors();
    void failedFurtherPageKeepsOffset();
    void deleteInsideHandler();
    void deleteWhileOutstanding();
    void errorMapping_data();
    void errorMapping();

    void cleanupTestCase() { network.reset(); }

private:
    // Source of the two raw pointers below, which are not used once cleanupTestCase() has dropped
    // it.
    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
};

void DataLoaderTest::initTestCase()
{
    // A failed check in this function makes QTest skip the test functions, so without a listening
    // server the run stops here instead of timing out test by test.
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
    QVERIFY(server->isListening());
    manager = network->manager();
}

void DataLoaderTest::init()
{
    // Runs before each test function and each data row. Requests left from an earlier one would
    // shift the indexes that tests pass to requests().
    network->reset();
}

// Fetches three pages in a row and checks that the offset grows by the records received, not by a
// fixed page size: 0 + 20 = 20, 20 + 15 = 35, 35 + 0 = 35. The paths requested show the offset
// used each time.
void DataLoaderTest::pagesAdvanceOffset()
{
    HttpsServer::Route first;
    first.body = recordsJson(35, 20, 1);
    server->setRoute("/c/S/0", first);
    HttpsServer::Route second;
    // The total of 99 contradicts the first page on purpose of the check below: a further page
    // must report -1, whatever total its body carries.
    second.body = recordsJson(99, 15, 21);
    server->setRoute("/c/S/20", second);
    HttpsServer::Route third;
    third.body = "[0,[]]";
    server->setRoute("/c/S/35", third);

    DataLoader loader(manager);
    loader.server = server->hostAndPort();
    Answer answer;
    listen(&loader, &answer);

    // Pairs of record count and reported total, one for each fetch.
    const QList<QPair<int, int>> expected {{20, 35}, {15, -1}, {0, -1}};
    const QByteArrayList paths {"/c/S/0", "/c/S/20", "/c/S/35"};
    for (int i = 0; i < expected.size(); ++i) {
        loader.fetchNext();
        // The answer must be in before the next fetchNext(), since the next path is built from the
        // offset that this answer leaves behind.
        QVERIFY(waitUntil([&] { return answer.calls == i + 1; }));
        QCOMPARE(answer.code, DataLoader::NoError);
        QVERIFY(answer.error.isNull());
        QCOMPARE(answer.data.size(), expected[i].first);
        QCOMPARE(answer.total, expected[i].second);
        QCOMPARE(server->requests().at(i).path, paths[i]);
    }
    QCOMPARE(loader.offset, 35u);
    QCOMPARE(answer.calls, 3);
}

void DataLoaderTest::queryItems_data()
{
    QTest::addColumn<QStringList>("values"); // n, c, a, p, d
    // Empty fields are still sent, so the server must see five keys with empty values.
    QTest::newRow("empty form") << QStringList {"", "", "", "", ""};
    // Blanks at the ends and double blanks inside must arrive untrimmed.
    QTest::newRow("blanks kept") << QStringList {"  Ivanov ", " ", "", "", "a  b"};
    // A plus sign left as it is may be read as a blank in a query. The text 100%41 would turn into
    // 100A if it were taken as already encoded, and %zz and a lone % are not valid escapes.
    QTest::newRow("plus and percent") << QStringList {"", "", "", "+380 44", "100%41 %zz %"};
    // Unencoded, a&n=b would split into two items with a second n, and # would end the query.
    QTest::newRow("delimiters") << QStringList {"a&n=b", "c#d", "x;y", "q?r/s", "p+q=r&s"};
    // Covers multi-byte UTF-8 and, with the emoji, a character that takes two UTF-16 units in a
    // QString.
    QTest::newRow("non-ASCII") << QStringList {
        QStringLiteral("Иванов Иван"), QStringLiteral("Україна"), QStringLiteral("Straße 1, 東京"),
        QString(), QStringLiteral("😀")};
}

void DataLoaderTest::queryItems()
{
    QFETCH(QStringList, values);
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server->setRoute("/c/S/0", route);

    DataLoader loader(manager);
    loader.server = server->hostAndPort();
    loader.name = values[0];
    loader.country = values[1];
    loader.address = values[2];
    loader.phone = values[3];
    loader.description = values[4];
    Answer answer;
    listen(&loader, &answer);
    loader.fetchNext();
    QVERIFY(waitUntil([&] { return answer.calls == 1; }));
    QCOMPARE(answer.code, DataLoader::NoError);

    // value(0) gives an empty request when none arrived, so the path comparison fails instead of
    // an index running out of range.
    const HttpsServer::Request request = server->requests().value(0);
    QCOMPARE(request.path, QByteArray("/c/S/0"));
    const QStringList keys {"n", "c", "a", "p", "d"};
    // Checked before the loop, which indexes five items without looking at the size again.
    QCOMPARE(request.query.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(request.query[i].first, keys[i]);
        QCOMPARE(request.query[i].second, values[i]);
    }
    // Only unreserved characters travel unencoded.
    for (char c : request.rawQuery)
        QVERIFY2(QByteArray("=&%-._~").contains(c) || isalnum(uchar(c)), request.rawQuery);
}

// Checks the URL alone first, then sends a real request without a port in the server name. The
// first part runs everywhere; the second needs port 443.
void DataLoaderTest::serverWithoutPort()
{
    DataLoader loader(manager);
    loader.server = QStringLiteral("host");
    loader.offset = 40;
    loader.name = QStringLiteral("abc");
    // Built from the fields without sending anything, so a made-up host name will do.
    QUrl url = loader.requestUrl();
    QCOMPARE(url.host(), QStringLiteral("host"));
    // QUrl reports -1 when the URL names no port, and HTTPS then uses 443.
    QCOMPARE(url.port(), -1);
    QCOMPARE(url.path(), QStringLiteral("/c/S/40"));
    // Fixes the order of the five keys and shows that empty ones are kept.
    QCOMPARE(url.query(QUrl::FullyEncoded), QStringLiteral("n=abc&c=&a=&p=&d="));
    loader.server = QStringLiteral("host:444");
    url = loader.requestUrl();
    QCOMPARE(url.port(), 444);
    QCOMPARE(url.path(), QStringLiteral("/c/S/40"));

    // Over the wire on the default HTTPS port, where this machine lets a test bind it.
    HttpsServer standardPort(443);
    // Low ports need special rights on many systems, or another server may hold this one. The skip
    // comes after the URL checks above have passed.
    if (!standardPort.isListening())
        QSKIP("port 443 on 127.0.0.1 is not available to this user");
    HttpsServer::Route route;
    route.body = "[3,[]]";
    standardPort.setRoute("/c/S/0", route);
    DataLoader live(manager);
    live.server = QStringLiteral("127.0.0.1");
    Answer answer;
    listen(&live, &answer);
    live.fetchNext();
    QVERIFY(waitUntil([&] { return answer.calls == 1; }));
    QCOMPARE(answer.code, DataLoader::NoError);
    QCOMPARE(answer.total, 3);
    QCOMPARE(standardPort.requests().value(0).path, QByteArray("/c/S/0"));
}

// The rows that name a host of their own never reach the test server, so their status and body
// play no part.
void DataLoaderTest::errors_data()
{
    QTest::addColumn<QString>("host"); // empty: the test server
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<DataLoader::Error>("expected");
    const QByteArray json("application/json");
    QTest::newRow("refused") << QStringLiteral("127.0.0.1:%1").arg(unusedPort()) << 200
                             << QByteArray() << json << DataLoader::ConnectionRefused;
    // The top-level domain .invalid is reserved and does not resolve.
    QTest::newRow("unknown host") << QStringLiteral("no-such-host.invalid") << 200 << QByteArray()
                                  << json << DataLoader::HostNotFound;
    // The body is a valid answer with a total of 1, yet errors() expects a total of 0: the HTTP
    // status must win over what the body says.
    QTest::newRow("404") << QString() << 404 << QByteArray("[1,[]]") << json
                         << DataLoader::ContentFailure;
    QTest::newRow("500") << QString() << 500 << QByteArray("[1,[]]") << json
                         << DataLoader::ServerFailure;
    QTest::newRow("503") << QString() << 503 << QByteArray() << json << DataLoader::ServerFailure;
    QTest::newRow("html body") << QString() << 200
                               << QByteArray("<!DOCTYPE html><html><body>Hi</body></html>")
                               << QByteArray("text/html") << DataLoader::ParseError;
    QTest::newRow("empty body") << QString() << 200 << QByteArray() << json
                                << DataLoader::ParseError;
    // The 302 body is handled as an ordinary one, and being HTML it fails to parse.
    QTest::newRow("redirect body")
        << QString() << 302
        << QByteArray("<html><body>Moved <a href=\"/c/S/9\">here</a></body></html>")
        << QByteArray("text/html") << DataLoader::ParseError;
}

// Expects the same shape from every failure: the right code, a non-empty message, no records, a
// total of 0, an unchanged offset and exactly one signal.
void DataLoaderTest::errors()
{
    QFETCH(QString, host);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, contentType);
    HttpsServer::Route route;
    route.status = status;
    route.body = body;
    route.contentType = contentType;
    if (status == 302)
        route.headers.append({"Location", server->baseUrl() + "/c/S/9"});
    server->setRoute("/c/S/0", route);
    // A well-formed answer waits at the redirect target, so following the redirection would show
    // up as NoError with a total of 5.
    HttpsServer::Route redirected;
    redirected.body = "[5,[]]";
    server->setRoute("/c/S/9", redirected);

    DataLoader loader(manager);
    loader.server = host.isEmpty() ? server->hostAndPort() : host;
    Answer answer;
    listen(&loader, &answer);
    loader.fetchNext();
    // The wait is longer than in the other tests because resolving an unknown host can take a
    // while.
    QVERIFY(waitUntil([&] { return answer.calls == 1; }, 30000));
    QTEST(answer.code, "expected");
    QVERIFY(!answer.error.isEmpty());
    QVERIFY(answer.data.isEmpty());
    QCOMPARE(answer.total, 0);
    QCOMPARE(loader.offset, 0u);
    QVERIFY(waitForReplies(manager)); // a second answer could only come from a further reply
    // Delivers events the finished replies may have left queued, before the calls are counted.
    QCoreApplication::processEvents();
    QCOMPARE(answer.calls, 1);
    if (status == 302) // a redirection is not followed
        QCOMPARE(server->requestCount(), 1);
}

// A failed page must be repeatable: the offset stays at 20 after the 500, so the next fetchNext()
// asks for the same path and, on success, moves on to 40.
void DataLoaderTest::failedFurtherPageKeepsOffset()
{
    HttpsServer::Route first;
    first.body = recordsJson(40, 20, 1);
    server->setRoute("/c/S/0", first);
    HttpsServer::Route broken;
    broken.status = 500;
    server->setRoute("/c/S/20", broken);

    DataLoader loader(manager);
    loader.server = server->hostAndPort();
    Answer answer;
    listen(&loader, &answer);
    loader.fetchNext();
    QVERIFY(waitUntil([&] { return answer.calls == 1; }));
    QCOMPARE(loader.offset, 20u);
    loader.fetchNext();
    QVERIFY(waitUntil([&] { return answer.calls == 2; }));
    QCOMPARE(answer.code, DataLoader::ServerFailure);
    QCOMPARE(loader.offset, 20u);

    // Setting the path again replaces the failing route, and the loader itself is not touched
    // between the two tries.
    HttpsServer::Route fixed;
    fixed.body = recordsJson(0, 20, 21);
    server->setRoute("/c/S/20", fixed);
    loader.fetchNext();
    QVERIFY(waitUntil([&] { return answer.calls == 3; }));
    QCOMPARE(answer.code, DataLoader::NoError);
    // 21 is the first id of the second page, so no records were skipped.
    QCOMPARE(answer.data.first().id, 21);
    QCOMPARE(server->requests().at(2).path, QByteArray("/c/S/20"));
    QCOMPARE(loader.offset, 40u);
}

// The receiver deletes the loader while the loader is still emitting, so the loader may not touch
// its own members after the signal. QPointer turns null on deletion, and that is what the wait
// looks for.
void DataLoaderTest::deleteInsideHandler()
{
    HttpsServer::Route route;
    route.body = recordsJson(3, 3, 1);
    server->setRoute("/c/S/0", route);

    QPointer<DataLoader> loader = new DataLoader(manager);
    loader->server = server->hostAndPort();
    int received = 0;
    connect(
        loader, &DataLoader::dataAvailable, this,
        [&](const QList<Criminal> &data, int total) {
            // The list arrives by reference, so it is read before the delete.
            received = data.size();
            // A failing QCOMPARE returns from the lambda only; the delete is then not reached and
            // the wait below fails too.
            QCOMPARE(total, 3);
            delete loader.data();
        },
        Qt::DirectConnection);
    loader->fetchNext();
    QVERIFY(waitUntil([&] { return loader.isNull(); }));
    QCOMPARE(received, 3);
    // The reply's deferred deletion runs after its loader is gone.
    QTRY_VERIFY(manager->findChildren<QNetworkReply *>().isEmpty());
}

// Deletes the loader between the request and its answer, then checks that the reply goes away as
// well, though nobody is left to handle it.
void DataLoaderTest::deleteWhileOutstanding()
{
    HttpsServer::Route slow;
    // Keeps the answer back long enough for the delete to come first.
    slow.delayMs = 300;
    slow.body = "[1,[]]";
    server->setRoute("/c/S/0", slow);

    auto *loader = new DataLoader(manager);
    loader->server = server->hostAndPort();
    loader->fetchNext();
    // The request has reached the server at this point, so the transfer is really under way.
    QVERIFY(waitUntil([&] { return server->requestCount() == 1; }));
    // Replies are children of their manager, which makes leftover ones easy to find.
    QCOMPARE(manager->findChildren<QNetworkReply *>().size(), 1);
    delete loader;
    QVERIFY(waitUntil([&] { return manager->findChildren<QNetworkReply *>().isEmpty(); }));
}

// Maps plain numbers, so the table can also hold values without an enumerator, such as 42. Codes 1
// to 6 and 101 to 105 have results of their own; the other rows up to 499 share one result per
// hundred, and 500 and above are unknown.
void DataLoaderTest::errorMapping_data()
{
    QTest::addColumn<int>("networkError");
    QTest::addColumn<DataLoader::Error>("expected");
    const QList<QPair<int, DataLoader::Error>> table {
        {0, DataLoader::NoError},
        {1, DataLoader::ConnectionRefused},
        {2, DataLoader::RemoteHostClosed},
        {3, DataLoader::HostNotFound},
        {4, DataLoader::Timeout},
        {5, DataLoader::OperationCanceled},
        {6, DataLoader::SslHandshakeFailed},
        {7, DataLoader::NetworkFailure},
        {8, DataLoader::NetworkFailure},
        {9, DataLoader::NetworkFailure},
        {42, DataLoader::NetworkFailure},
        {99, DataLoader::NetworkFailure},
        {101, DataLoader::ProxyConnectionRefused},
        {102, DataLoader::ProxyConnectionClosed},
        {103, DataLoader::ProxyNotFound},
        {104, DataLoader::ProxyTimeout},
        {105, DataLoader::ProxyAuthenticationRequired},
        {150, DataLoader::ProxyFailure},
        {199, DataLoader::ProxyFailure},
        {201, DataLoader::ContentFailure},
        {203, DataLoader::ContentFailure},
        {207, DataLoader::ContentFailure},
        {299, DataLoader::ContentFailure},
        {301, DataLoader::ProtocolFailure},
        {302, DataLoader::ProtocolFailure},
        {399, DataLoader::ProtocolFailure},
        {401, DataLoader::ServerFailure},
        {403, DataLoader::ServerFailure},
        {499, DataLoader::ServerFailure},
        {500, DataLoader::UnknownError},
        {1000, DataLoader::UnknownError}};
    // The number serves as the row name, so a failure names the code at fault.
    for (const auto &row : table)
        QTest::addRow("%d", row.first) << row.first << row.second;
}

void DataLoaderTest::errorMapping()
{
    QFETCH(int, networkError);
    QTEST(mapNetworkError(QNetworkReply::NetworkError(networkError)), "expected");
}

QTEST_MAIN(DataLoaderTest)
#include "tst_dataloader.moc"
