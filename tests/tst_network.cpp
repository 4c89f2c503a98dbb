/*
 * Runs searches and image loads through a MainWindow's network manager against an HTTPS test
 * server, and judges proxy and cache by counting requests at the server, connections in the
 * proxy's log and bytes on disk. A test writes its settings first and builds the window
 * afterwards, as the window's manager takes them up. init() gives each test empty settings and a
 * reset server; cleanup() deletes the window and removes the application-wide proxy. Between steps
 * the connection cache is cleared, because a connection still open would carry the next request
 * past a changed proxy or a stopped server.
 */
#include "dataloader.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "passwordstore.h"
#include "proxyprocess.h"
#include "testimages.h"
#include "testnetwork.h"
#include "thumbnailprovider.h"

#include <QBuffer>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QtTest>

// Proxies and the disk cache, as applySettings sets them up. The proxy cases need the test
// host of tests/support/in-netns.sh (loopback addresses never go through a proxy) and, for the
// SOCKS5 password, the keyring of tests/support/with-keyring.sh.
class NetworkTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void httpProxy();
    void socks5ProxyWithStoredPassword();
    void diskCache();
    void cacheStaysUnderItsLimit();

private:
    // The defaults stand for a search that gave no answer: UnknownError can't be mistaken for
    // success, and calls stays 0.
    struct Outcome
    {
        DataLoader::Error code = DataLoader::UnknownError;
        int calls = 0;
    };
    Outcome search(const QString &server);
    QPixmap loadImage(const QUrl &url);
    void useProxy(int type, int port, const QString &user);
    // Needs a window, so a test has to create one before it calls search() or loadImage().
    QNetworkAccessManager *manager() const { return window->networkManager(); }
    ImageLoader *imageLoader() const { return window->thumbnailProvider()->imageLoader(); }

    std::unique_ptr<TestNetwork> network;
    QByteArray host;
    // Borrowed from network and not deleted here, so it is valid only as long as network is.
    HttpsServer *server = nullptr;
    // Made by the test that needs it and deleted in cleanup(), which runs after a failed check
    // too.
    MainWindow *window = nullptr;
    // Shared by the whole run; the cache tests use subfolders "a" and "b", so that neither counts
    // the other's files.
    QTemporaryDir cacheDir;
};

void NetworkTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    host = network->host();
    server = network->server();
    QVERIFY(server->isListening());
}

void NetworkTest::init()
{
    QSettings().clear();
    network->reset();
    HttpsServer::Route page;
    // Enough of an answer for a search to end with NoError.
    page.body = "[1,[[1,\"a\"]]]";
    server->setRoute("/c/S/0", page);
    HttpsServer::Route picture;
    picture.body = pngOf(Qt::red);
    picture.contentType = "image/png";
    picture.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    // Serves every picture under this path, such as /media/a.png and /media/b.png.
    server->setRoute("/media/", picture);
}

void NetworkTest::cleanup()
{
    // Null after a skipped test, which delete accepts. Without the reset below, the cleanup after
    // a later skipped test would delete the same window twice.
    delete window;
    window = nullptr;
    // The proxy belongs to the process and not to the window, so it would outlive the window and
    // reach the next test.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

NetworkTest::Outcome NetworkTest::search(const QString &serverText)
{
    Outcome outcome;
    // Declared after outcome and so destroyed before it, which ends the connection while the
    // variables that the lambda refers to still exist.
    DataLoader loader(manager());
    loader.server = serverText;
    connect(&loader, &DataLoader::dataAvailable, this,
            [&](const QList<Criminal> &, int, DataLoader::Error code) {
                outcome.code = code;
                ++outcome.calls;
            });
    loader.fetchNext();
    // After 15 seconds without an answer the defaults are returned, and the caller sees
    // UnknownError.
    waitUntil([&] { return outcome.calls > 0; }, 15000);
    return outcome;
}

QPixmap NetworkTest::loadImage(const QUrl &url)
{
    QPixmap result;
    bool done = false;
    const ImageRequest request = imageLoader()->loadImage(
        url, QSize(), QNetworkRequest::NormalPriority, [&](const QPixmap &p, const QByteArray &) {
            result = p;
            done = true;
        });
    // Waits for done and not for a picture, so a load that reports a null pixmap ends the wait at
    // once. A timeout gives a null pixmap as well.
    waitUntil([&] { return done; }, 15000);
    return result;
}

// Only stores the values; they take effect when the window next applies its settings. The type is
// the program's own number, 0 for HTTP and 1 for SOCKS5, and not Qt's enum, where HttpProxy is 3.
// The password is not among them, as it comes from the password store.
void NetworkTest::useProxy(int type, int port, const QString &user)
{
    QSettings settings;
    settings.setValue(QStringLiteral("Network/use_proxy"), 1);
    settings.setValue(QStringLiteral("Network/type"), type);
    settings.setValue(QStringLiteral("Network/hostname"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("Network/port"), port);
    settings.setValue(QStringLiteral("Network/username"), user);
}

void NetworkTest::httpProxy()
{
    if (host == "127.0.0.1")
        QSKIP("needs the test host of tests/support/in-netns.sh");
    ProxyProcess proxy(ProxyProcess::Http);
    if (!proxy.isRunning())
        QSKIP("tinyproxy is not installed");
    useProxy(0, proxy.port(), QString());
    window = new MainWindow;
    window->networkManager(); // which applies the settings
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);

    QCOMPARE(search(server->hostAndPort()).code, DataLoader::NoError);
    // Otherwise the picture would travel through the search's tunnel, and the log would show one
    // CONNECT instead of two.
    manager()->clearConnectionCache();
    QVERIFY(!loadImage(QUrl(QString::fromLatin1(server->baseUrl() + "/media/a.png"))).isNull());
    const QString tunnel = QStringLiteral("CONNECT %1").arg(server->hostAndPort());
    // The proxy is another process and may write its log a little later, so the count is polled.
    QTRY_COMPARE(proxy.log().count(tunnel), 2);

    // Switched off: straight to the server, even with the proxy gone.
    proxy.stop();
    QSettings().setValue(QStringLiteral("Network/use_proxy"), 0);
    window->applySettings();
    manager()->clearConnectionCache();
    QCOMPARE(search(server->hostAndPort()).code, DataLoader::NoError);
    // Two requests through the proxy and one direct make three.
    QCOMPARE(server->requestCount(), 3);

    // And on again with the proxy gone: the request fails at the proxy.
    QSettings().setValue(QStringLiteral("Network/use_proxy"), 1);
    window->applySettings();
    // The direct connection from the step before would otherwise still serve the search, and it
    // would succeed.
    manager()->clearConnectionCache();
    const int before = server->requestCount();
    QVERIFY(search(server->hostAndPort()).code != DataLoader::NoError);
    // An unchanged count shows that the program did not fall back to a direct connection.
    QCOMPARE(server->requestCount(), before);
}

void NetworkTest::socks5ProxyWithStoredPassword()
{
    if (host == "127.0.0.1")
        QSKIP("needs the test host of tests/support/in-netns.sh");
    if (!qEnvironmentVariableIsSet("TALLOWMERE_TEST_KEYRING"))
        QSKIP("needs the keyring session of tests/support/with-keyring.sh");
    ProxyProcess proxy(ProxyProcess::Socks5, QStringLiteral("tm-user"), QStringLiteral("s0cks"));
    if (!proxy.isRunning())
        QSKIP("microsocks is not installed");
    // Stored before the window exists, because the password is read when the settings are applied.
    QVERIFY(writeStoredPassword(QStringLiteral("s0cks")).ok);
    useProxy(1, proxy.port(), QStringLiteral("tm-user"));
    window = new MainWindow;
    window->networkManager(); // which applies the settings
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::Socks5Proxy);
    // useProxy() wrote no password, so this one can only have come from the store.
    QCOMPARE(QNetworkProxy::applicationProxy().password(), QStringLiteral("s0cks"));

    QCOMPARE(search(server->hostAndPort()).code, DataLoader::NoError);
    manager()->clearConnectionCache();
    QVERIFY(!loadImage(QUrl(QString::fromLatin1(server->baseUrl() + "/media/b.png"))).isNull());
    const QString connected = QStringLiteral("connected to %1").arg(server->hostAndPort());
    QTRY_COMPARE(proxy.log().count(connected), 2);

    // A wrong password in the store: the proxy turns the program away.
    QVERIFY(writeStoredPassword(QStringLiteral("wrong")).ok);
    // Has to read the store again; the new password is not in QSettings.
    window->applySettings();
    manager()->clearConnectionCache();
    QVERIFY(search(server->hostAndPort()).code != DataLoader::NoError);
    // Still the two connections from before: the refused login led to no third.
    QCOMPARE(proxy.log().count(connected), 2);
}

void NetworkTest::diskCache()
{
    // A server of its own, so that it can be stopped without touching the one the other tests
    // share.
    HttpsServer photos(0, host);
    HttpsServer::Route picture;
    picture.body = pngOf(Qt::blue);
    picture.contentType = "image/png";
    // Keeps the picture fresh for an hour, so the second load may be answered without asking the
    // server.
    picture.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    photos.setRoute("/media/", picture);
    HttpsServer::Route page;
    page.body = "[1,[[1,\"a\"]]]";
    photos.setRoute("/c/S/0", page);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Cache/use_cache"), 1);
        settings.setValue(QStringLiteral("Cache/directory"),
                          cacheDir.filePath(QStringLiteral("a")));
        settings.setValue(QStringLiteral("Cache/prefer_cache"), 1);
    }
    window = new MainWindow;
    const QUrl url(QString::fromLatin1(photos.baseUrl() + "/media/thumb-150x150.png"));
    QVERIFY(!loadImage(url).isNull());
    QCOMPARE(search(photos.hostAndPort()).code, DataLoader::NoError);
    QCOMPARE(search(photos.hostAndPort()).code, DataLoader::NoError);
    // One picture and two searches. A second search answered from the cache would leave the count
    // at 2.
    QCOMPARE(photos.requestCount(), 3); // searches always ask the network

    photos.stop();
    manager()->clearConnectionCache();
    const QPixmap again = loadImage(url);
    // With the server stopped, the picture can only come from a copy kept on this side.
    QVERIFY(!again.isNull());
    QCOMPARE(again.toImage().pixelColor(10, 10), QColor(Qt::blue));
    // Searches fail without the server even though prefer_cache is on, so no old result is passed
    // off as a new one.
    QVERIFY(search(photos.hostAndPort()).code != DataLoader::NoError);

    // Shows that the cache wrote to the configured folder, which the second load alone would not
    // prove.
    int files = 0;
    for (QDirIterator it(cacheDir.filePath(QStringLiteral("a")), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext(); it.next())
        ++files;
    QVERIFY(files > 0);
}

void NetworkTest::cacheStaysUnderItsLimit()
{
    // Noise does not compress: each picture is about 200 KiB.
    QImage noise(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    HttpsServer::Route picture;
    picture.body = bytes;
    picture.contentType = "image/png";
    picture.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=3600")));
    server->setRoute("/big/", picture);
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Cache/use_cache"), 1);
        settings.setValue(QStringLiteral("Cache/directory"),
                          cacheDir.filePath(QStringLiteral("b")));
        // Counted in MiB: 1 becomes the 1048576 bytes checked below.
        settings.setValue(QStringLiteral("Cache/cache_size"), 1);
    }
    window = new MainWindow;
    // Each picture has an address of its own; a repeated one would be served from the cache and
    // add nothing to it.
    for (int i = 0; i < 12; ++i)
        QVERIFY(!loadImage(QUrl(QString::fromLatin1(server->baseUrl() + "/big/"
                                                    + QByteArray::number(i) + ".png")))
                     .isNull());
    auto *diskCache = qobject_cast<QNetworkDiskCache *>(manager()->cache());
    // The cast gives null for no cache or one of another kind, so this has to come before the
    // pointer is used.
    QVERIFY(diskCache);
    QCOMPARE(diskCache->maximumCacheSize(), qint64(1048576));
    // The toolkit expires old entries before it stores a new one, so the cache may stand one
    // entry over its limit, never more: far less than the 12 pictures fetched.
    QVERIFY2(diskCache->cacheSize() <= diskCache->maximumCacheSize() + bytes.size() + 4096,
             qPrintable(QString::number(diskCache->cacheSize())));
    // cacheSize() is the cache's own reckoning, so the files are added up as well to check it
    // against the disk.
    qint64 onDisk = 0;
    for (QDirIterator it(cacheDir.filePath(QStringLiteral("b")), QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        onDisk += QFileInfo(it.next()).size();
    // An empty or wrong folder would pass the upper limit below without proving anything.
    QVERIFY(onDisk > 0);
    QVERIFY2(onDisk <= diskCache->maximumCacheSize() + bytes.size() + 4096,
             qPrintable(QString::number(onDisk)));
}

QTEST_MAIN(NetworkTest)
#include "tst_network.moc"
