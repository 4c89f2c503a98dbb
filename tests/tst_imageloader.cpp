#include "dataloader.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "modalanswerer.h"
#include "recordingmanager.h"
#include "testimages.h"
#include "testnetwork.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <vector>

namespace {

struct Delivery
{
    QUrl url;
    QPixmap image;
};

// Asks loader for pictures and keeps the requests; deliveries are noted in order.
struct Asker
{
    explicit Asker(ImageLoader &loader) : loader(loader) { }
    void ask(const QUrl &url, QSize fit = QSize(),
             QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority)
    {
        requests.push_back(loader.loadImage(url, fit, priority,
                                            [this, url](const QPixmap &image, const QByteArray &) {
                                                got.append({url, image});
                                            }));
    }
    ImageLoader &loader;
    std::vector<ImageRequest> requests;
    QList<Delivery> got;
};

int requestsFor(const HttpsServer &server, const QByteArray &prefix)
{
    int count = 0;
    for (const HttpsServer::Request &request : server.requests())
        count += request.path.startsWith(prefix);
    return count;
}

} // namespace

class ImageLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { network.reset(); }
    void init();
    void deliveries_data();
    void deliveries();
    void coalesced();
    void abandonedTransfersStop();
    void droppedRequestsStopTheTransfer();
    void thumbnailsDecodeBeforePhotos();
    void picturesLeaveConnectionsForPages();
    void queuedPicturesKeepTheirTime();
    void decodedOnThePool_data();
    void decodedOnThePool();
    void preferCacheOnFirstRequestOnly();
    void guardedDecoding_data();
    void guardedDecoding();

private:
    QList<Delivery> load(ImageLoader &loader, const QUrl &url, int expected = 1);
    void settle(ImageLoader &loader);
    int requestsBesideMarkers() const
    {
        return server->requestCount() - requestsFor(*server, "/marker/");
    }
    QList<RecordingManager::Seen> seenBesideMarkers() const;

    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    RecordingManager *manager = nullptr;
};

void ImageLoaderTest::initTestCase()
{
    manager = new RecordingManager;
    network = std::make_unique<TestNetwork>(this, manager);
    server = network->server();
    QVERIFY(server->isListening());
}

void ImageLoaderTest::init()
{
    network->reset(TestNetwork::KeepConnections);
    manager->seen.clear();
    using Route = HttpsServer::Route;
    const Route image = Route::picture(pngOf(Qt::darkCyan));
    server->setRoute("/marker/", image);
    for (int k = 0; k < 10; ++k)
        server->setRoute("/chain/" + QByteArray::number(k),
                         Route::redirect("/chain/" + QByteArray::number(k + 1)));
    server->setRoute("/chain/10", image);
    for (int k = 0; k < 11; ++k)
        server->setRoute("/long/" + QByteArray::number(k),
                         Route::redirect("/long/" + QByteArray::number(k + 1)));
    server->setRoute("/long/11", image);
    server->setRoute("/loop/a", Route::redirect("/loop/b"));
    server->setRoute("/loop/b", Route::redirect("/loop/a"));
    server->setRoute("/rel/a/start", Route::redirect("../b/next"));
    server->setRoute("/rel/b/next", Route::redirect("img"));
    server->setRoute("/rel/b/img", image);
    Route noTarget;
    noTarget.status = 302;
    server->setRoute("/notarget", noTarget);
    server->setRoute("/file", Route::redirect("file:///etc/hostname"));
    server->setRoute("/ok.png", image);
    server->setRoute("/text.png", Route::picture("<html>not a picture</html>"));
}

QList<Delivery> ImageLoaderTest::load(ImageLoader &loader, const QUrl &url, int expected)
{
    Asker asker(loader);
    for (int i = 0; i < expected; ++i)
        asker.ask(url);
    waitUntil([&] { return asker.got.size() >= expected; });
    settle(loader);
    return asker.got;
}

// Nothing more can come of what was asked of loader: its transfers are answered, its decodes
// have ended, and a marker asked for now is delivered after whatever those decodes handed over
// (the loader hands decoded pictures over in the order they were decoded).
void ImageLoaderTest::settle(ImageLoader &loader)
{
    QVERIFY(waitForReplies(manager));
    loader.decodingPool()->waitForDone();
    static int markers = 0;
    Asker marker(loader);
    marker.ask(QUrl(QString::fromLatin1(server->baseUrl() + "/marker/" + QByteArray::number(++markers))));
    QTRY_COMPARE(marker.got.size(), 1);
    QVERIFY(!marker.got.first().image.isNull());
}

QList<RecordingManager::Seen> ImageLoaderTest::seenBesideMarkers() const
{
    QList<RecordingManager::Seen> seen;
    for (const RecordingManager::Seen &request : manager->seen)
        if (!request.url.path().startsWith(QLatin1String("/marker/")))
            seen << request;
    return seen;
}

void ImageLoaderTest::deliveries_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<int>("requests");
    QTest::newRow("plain") << QByteArray("/ok.png") << true << 1;
    QTest::newRow("10 redirects") << QByteArray("/chain/0") << true << 11;
    QTest::newRow("11 redirects") << QByteArray("/long/0") << false << 11;
    QTest::newRow("loop") << QByteArray("/loop/a") << false << 11;
    QTest::newRow("relative to the last hop") << QByteArray("/rel/a/start") << true << 3;
    QTest::newRow("redirect without target") << QByteArray("/notarget") << false << 1;
    QTest::newRow("redirect to a local file") << QByteArray("/file") << false << 1;
    QTest::newRow("404") << QByteArray("/missing.png") << false << 1;
    QTest::newRow("not a picture") << QByteArray("/text.png") << false << 1;
}

void ImageLoaderTest::deliveries()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, picture);
    QFETCH(int, requests);
    ImageLoader loader(manager);
    const QUrl url(QString::fromLatin1(server->baseUrl() + path));
    const QList<Delivery> got = load(loader, url);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().url, url);
    QCOMPARE(!got.first().image.isNull(), picture);
    if (picture)
        QCOMPARE(got.first().image.size(), QSize(150, 150));
    QCOMPARE(requestsBesideMarkers(), requests);
    QCOMPARE(seenBesideMarkers().size(), requests); // nothing was asked of anyone else
}

void ImageLoaderTest::coalesced()
{
    HttpsServer::Route slow;
    slow.body = pngOf(Qt::darkCyan, QSize(600, 400));
    slow.contentType = "image/png";
    slow.delayMs = 100;
    server->setRoute("/slow.png", slow);
    ImageLoader loader(manager);
    const QUrl url(QString::fromLatin1(server->baseUrl() + "/slow.png"));
    Asker asker(loader);
    const QList<Delivery> &got = asker.got;
    asker.ask(url, kThumbnailFit, QNetworkRequest::NormalPriority);
    asker.ask(url, kThumbnailFit, QNetworkRequest::LowPriority);
    asker.ask(url, kThumbnailFit, QNetworkRequest::NormalPriority);
    asker.ask(url, QSize(), QNetworkRequest::LowPriority); // full size: a picture of its own
    QVERIFY(waitUntil([&] { return got.size() == 4; }));
    settle(loader);
    QCOMPARE(got.size(), 4);
    QCOMPARE(requestsBesideMarkers(), 2);
    int thumbnails = 0;
    for (const Delivery &delivery : got) {
        QCOMPARE(delivery.url, url);
        thumbnails += delivery.image.size() == QSize(300, 200);
        QVERIFY(delivery.image.size() == QSize(300, 200)
                || delivery.image.size() == QSize(600, 400));
    }
    QCOMPARE(thumbnails, 3);

    // Only what is under way is shared: a picture asked for again is fetched again.
    QCOMPARE(load(loader, url).size(), 1);
    QCOMPARE(requestsBesideMarkers(), 3);
    // Failures reach every asker too.
    const QUrl missing(QString::fromLatin1(server->baseUrl() + "/missing.png"));
    const QList<Delivery> failed = load(loader, missing, 2);
    QCOMPARE(failed.size(), 2);
    QVERIFY(failed[0].image.isNull() && failed[1].image.isNull());
    QCOMPARE(requestsBesideMarkers(), 4);
}

void ImageLoaderTest::decodedOnThePool_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QSize>("fit");
    QTest::newRow("thumbnail") << pngOf(Qt::darkCyan) << kThumbnailFit;
    QTest::newRow("scaled into the fit") << pngOf(Qt::darkRed, QSize(900, 450)) << kThumbnailFit;
    QTest::newRow("full size") << pngOf(Qt::darkGreen, QSize(900, 450)) << QSize();
    QTest::newRow("not a picture") << QByteArray("<html>no</html>") << QSize();
}

void ImageLoaderTest::decodedOnThePool()
{
    QFETCH(QByteArray, body);
    QFETCH(QSize, fit);
    HttpsServer::Route route;
    route.body = body;
    route.contentType = "image/png";
    server->setRoute("/pool.png", route);

    // Every worker of the pool busy: a picture decoded on it cannot arrive until they are free.
    ImageLoader loader(manager);
    QThreadPool *pool = loader.decodingPool();
    QVERIFY(pool != QThreadPool::globalInstance());
    QVERIFY(pool->maxThreadCount() <= 4);
    QSemaphore release;
    QAtomicInt started = 0;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&] {
            started.ref();
            release.acquire();
        });
    QVERIFY(waitUntil([&] { return started.loadAcquire() == pool->maxThreadCount(); }));

    const QUrl url(QString::fromLatin1(server->baseUrl() + "/pool.png"));
    Asker asker(loader);
    const QList<Delivery> &got = asker.got;
    asker.ask(url, fit);
    QVERIFY(waitUntil([&] { return server->requestCount() == 1; }));
    QVERIFY(waitForReplies(manager)); // the bytes are in: only the decode is left
    // A decode elsewhere than on the busy pool (on this thread, or on the shared pool) is
    // delivered once the shared pool is drained and the events posted meanwhile are handled.
    QThreadPool::globalInstance()->waitForDone();
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    const bool early = !got.isEmpty();
    release.release(pool->maxThreadCount());
    QVERIFY(!early);
    QVERIFY(waitUntil([&] { return got.size() == 1; }));
    pool->waitForDone();

    // The same picture the guarded decoder gives on the caller's thread.
    const QPixmap expected = decodeGuardedImage(body, fit);
    QCOMPARE(got[0].url, url);
    QCOMPARE(got[0].image.isNull(), expected.isNull());
    if (!expected.isNull())
        QCOMPARE(got[0].image.toImage(), expected.toImage());
}

void ImageLoaderTest::abandonedTransfersStop()
{
    HttpsServer::Route silent;
    silent.delayMs = -1;
    server->setRoute("/never.png", silent);
    auto *loader = new ImageLoader(manager);
    Asker asker(*loader);
    asker.ask(QUrl(QString::fromLatin1(server->baseUrl() + "/never.png")));
    QTRY_COMPARE(server->requestCount(), 1);
    QCOMPARE(manager->findChildren<QNetworkReply *>().size(), 1);
    delete loader; // its transfer is stopped and freed, not left with the manager
    QTRY_VERIFY(manager->findChildren<QNetworkReply *>().isEmpty());
    QVERIFY(asker.got.isEmpty());
    QVERIFY(!asker.requests.front().isPending());
}

void ImageLoaderTest::droppedRequestsStopTheTransfer()
{
    HttpsServer::Route silent;
    silent.delayMs = -1;
    server->setRoute("/never.png", silent);
    ImageLoader loader(manager);
    const QUrl url(QString::fromLatin1(server->baseUrl() + "/never.png"));
    Asker asker(loader);
    asker.ask(url, kThumbnailFit);
    asker.ask(url, kThumbnailFit);
    QTRY_COMPARE(server->requestCount(), 1);
    QVERIFY(asker.requests[0].isPending() && asker.requests[1].isPending());

    // Another request still wants the picture: it stays under way.
    asker.requests[0].cancel();
    QVERIFY(!asker.requests[0].isPending());
    QVERIFY(asker.requests[1].isPending());
    QCOMPARE(loader.transfersUnderWay(), 1);
    QCOMPARE(manager->findChildren<QNetworkReply *>().size(), 1);
    // The last one dropped (its owner gone): stopped and freed.
    asker.requests.pop_back();
    QCOMPARE(loader.transfersUnderWay(), 0);
    QTRY_VERIFY(manager->findChildren<QNetworkReply *>().isEmpty());
    settle(loader); // nothing is delivered to requests that are gone
    QVERIFY(asker.got.isEmpty());
    QCOMPARE(requestsBesideMarkers(), 1);
}

void ImageLoaderTest::thumbnailsDecodeBeforePhotos()
{
    server->setRoute("/big.png", HttpsServer::Route::picture(pngOf(Qt::darkRed, QSize(900, 450))));
    ImageLoader loader(manager);
    QThreadPool *pool = loader.decodingPool();
    pool->setMaxThreadCount(1);
    QSemaphore release;
    pool->start([&] { release.acquire(); });

    // The photo's bytes are in first; the thumbnail's decode still goes before it.
    QList<QByteArray> order;
    ImageRequest photo = loader.loadPhoto(QUrl(QString::fromLatin1(server->baseUrl() + "/big.png")),
                                          QNetworkRequest::HighPriority,
                                          [&](const QPixmap &image, const QByteArray &data) {
                                              QVERIFY(!image.isNull() && !data.isEmpty());
                                              order << "photo";
                                          });
    QTRY_COMPARE(loader.transfersUnderWay(), 0);
    ImageRequest thumbnail = loader.loadImage(
        QUrl(QString::fromLatin1(server->baseUrl() + "/ok.png")), kThumbnailFit,
        QNetworkRequest::LowPriority, [&](const QPixmap &image, const QByteArray &data) {
            QVERIFY(!image.isNull() && data.isEmpty());
            order << "thumbnail";
        });
    // A photo nobody wants any more is not decoded for nobody.
    ImageRequest dropped = loader.loadPhoto(
        QUrl(QString::fromLatin1(server->baseUrl() + "/chain/9")), QNetworkRequest::HighPriority,
        [&](const QPixmap &, const QByteArray &) { order << "dropped"; });
    QTRY_COMPARE(server->requestCount(), 4);
    QTRY_COMPARE(loader.transfersUnderWay(), 0);
    dropped.cancel();
    release.release();
    QTRY_COMPARE(order.size(), 2);
    pool->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(order, (QList<QByteArray> {"thumbnail", "photo"}));
}

// Six thumbnails that drip from the service's own host: four transfers at most, so the next
// page is sent and answered meanwhile.
void ImageLoaderTest::picturesLeaveConnectionsForPages()
{
    HttpsServer::Route drip = HttpsServer::Route::picture(pngOf(Qt::darkCyan));
    drip.dripMs = 50;
    server->setRoute("/drip/", drip);
    HttpsServer::Route page;
    page.body = "[1,[[7,\"p7\"]]]";
    server->setRoute("/c/S/0", page);
    QNetworkAccessManager fresh; // no connections kept from other cases
    ImageLoader loader(&fresh);
    Asker asker(loader);
    for (int i = 0; i < 6; ++i)
        asker.ask(QUrl(QString::fromLatin1(server->baseUrl() + "/drip/" + QByteArray::number(i))),
                  kThumbnailFit);
    QTRY_COMPARE(requestsFor(*server, "/drip/"), kMaxPictureTransfersPerHost);
    QCOMPARE(loader.transfersUnderWay(), kMaxPictureTransfersPerHost);

    DataLoader pages(&fresh);
    pages.server = server->hostAndPort();
    QList<Criminal> records;
    DataLoader::Error code = DataLoader::UnknownError;
    connect(&pages, &DataLoader::dataAvailable, this,
            [&](const QList<Criminal> &data, int, DataLoader::Error error) {
                records = data;
                code = error;
            });
    pages.fetchNext();
    QTRY_COMPARE(code, DataLoader::NoError);
    QCOMPARE(records.size(), 1);
    QVERIFY(asker.got.isEmpty()); // the pictures still drip
    QCOMPARE(requestsFor(*server, "/drip/"), kMaxPictureTransfersPerHost);

    // Dropped, the waiting ones are never sent.
    asker.requests.clear();
    QCOMPARE(loader.transfersUnderWay(), 0);
    // The freed slots are filled once the event loop has run what the drop posted; whatever
    // it sent would be a reply of the manager from then on.
    QCoreApplication::processEvents();
    for (const QNetworkReply *reply : fresh.findChildren<QNetworkReply *>())
        QVERIFY2(!reply->isRunning(), qPrintable(reply->url().path()));
    QCOMPARE(loader.transfersUnderWay(), 0);
    QCOMPARE(requestsFor(*server, "/drip/"), kMaxPictureTransfersPerHost);
}

// Pictures that drip fail at their deadline (the time-out for silence, four times over); one
// that waited behind them meanwhile starts its own time only when it is sent.
void ImageLoaderTest::queuedPicturesKeepTheirTime()
{
    HttpsServer::Route drip = HttpsServer::Route::picture(pngOf(Qt::darkCyan));
    drip.dripMs = 40;
    server->setRoute("/drip/", drip);
    QNetworkAccessManager fresh;
    // The deadline is 6 s, well before a dripping picture (some 350 bytes, one each 40 ms) is
    // through; the waiting one, once sent, has 1.5 s of silence for its connection and
    // handshake, even on a machine loaded with sanitized tests.
    fresh.setTransferTimeout(1500);
    ImageLoader loader(&fresh);
    Asker asker(loader);
    for (int i = 0; i < kMaxPictureTransfersPerHost; ++i)
        asker.ask(QUrl(QString::fromLatin1(server->baseUrl() + "/drip/" + QByteArray::number(i))),
                  kThumbnailFit);
    const QUrl waiting(QString::fromLatin1(server->baseUrl() + "/ok.png"));
    asker.ask(waiting, kThumbnailFit, QNetworkRequest::LowPriority);
    QTRY_COMPARE_WITH_TIMEOUT(asker.got.size(), kMaxPictureTransfersPerHost + 1, 20000);
    // The dripping ones fail on their time; the one that waited for a slot had its own. It may
    // arrive before the last dripping ones give up, so deliveries are told apart by address.
    for (const Delivery &delivery : qAsConst(asker.got)) {
        if (delivery.url == waiting)
            QVERIFY(!delivery.image.isNull());
        else
            QVERIFY2(delivery.image.isNull(), qPrintable(delivery.url.toString()));
    }
    QCOMPARE(std::count_if(asker.got.cbegin(), asker.got.cend(),
                           [&](const Delivery &delivery) { return delivery.url == waiting; }),
             1);
}

void ImageLoaderTest::preferCacheOnFirstRequestOnly()
{
    ImageLoader loader(manager);
    QVERIFY(!loader.prefersCache());
    loader.setPreferCache(true);
    const QUrl url(QString::fromLatin1(server->baseUrl() + "/rel/a/start"));
    Asker asker(loader);
    const QList<Delivery> &got = asker.got;
    asker.ask(url, QSize(), QNetworkRequest::HighPriority);
    QVERIFY(waitUntil([&] { return got.size() == 1; }));
    QVERIFY(!got.first().image.isNull());
    QCOMPARE(manager->seen.size(), 3);
    QCOMPARE(manager->seen[0].cacheControl.toInt(), int(QNetworkRequest::PreferCache));
    QCOMPARE(manager->seen[0].priority, QNetworkRequest::HighPriority);
    for (int i = 1; i < 3; ++i) {
        QVERIFY(!manager->seen[i].cacheControl.isValid());
        QCOMPARE(manager->seen[i].priority, QNetworkRequest::NormalPriority);
    }
}

void ImageLoaderTest::guardedDecoding_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("expected"); // invalid: refused
    QTest::newRow("ordinary") << pngOf(Qt::darkCyan, QSize(300, 200)) << QSize(300, 200);
    QTest::newRow("16384 wide") << pngOf(Qt::darkCyan, QSize(16384, 1)) << QSize(16384, 1);
    QTest::newRow("declares 20000x20000") << pngDeclaring(20000, 20000) << QSize();
    QTest::newRow("side over 16384") << pngDeclaring(16385, 2) << QSize();
    QTest::newRow("over 50 million pixels") << pngDeclaring(8000, 7000) << QSize();
    QTest::newRow("over 32 MiB") << pngOf(Qt::darkCyan, QSize(10, 10))
            + QByteArray(32 * 1024 * 1024, 'x')
                                 << QSize();
    QTest::newRow("gif screen taller than its image")
        << QByteArray::fromBase64("R0lGODlhAQABpYAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")
        << QSize();
    QTest::newRow("gif 1x1") << QByteArray::fromBase64(
        "R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==")
                             << QSize(1, 1);
    QTest::newRow("empty") << QByteArray() << QSize();
    QTest::newRow("garbage") << QByteArray("GIF89a\x01") << QSize();
}

void ImageLoaderTest::guardedDecoding()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, expected);
    const QPixmap pixmap = decodeGuardedImage(data);
    QCOMPARE(pixmap.isNull(), !expected.isValid());
    if (expected.isValid())
        QCOMPARE(pixmap.size(), expected);
}

QTEST_MAIN(ImageLoaderTest)
#include "tst_imageloader.moc"
