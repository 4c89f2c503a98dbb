/*
 * Serves endless, slow, oversized and oddly formed replies from a local TLS server, or puts huge
 * and markup-filled fields straight into records, and checks what the loaders, tables and dialogs
 * make of them. The tests share one network, manager and image loader, set up in initTestCase, and
 * init resets the network before each test. A network test first sets routes on the server, then
 * calls fetch for a search page or picture for an image; both start an asynchronous load and wait
 * until it reports or a limit passes. Other tests show real windows and measure text lengths,
 * table sizes or files opened.
 */
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "dataloader.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "testnetwork.h"
#include "resultdialog.h"
#include "servicedocument.h"
#include "servicetext.h"
#include "testimages.h"
#include "thumbnailprovider.h"

#include <functional>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QComboBox>
#include <QHelpEvent>
#include <QImageWriter>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSslKey>
#include <QSslSocket>
#include <QTableView>
#include <QTcpServer>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTextTable>
#include <QToolTip>
#include <QtTest>

#include <sys/resource.h>
#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

// The process's peak resident memory so far, in bytes.
qint64 peakResident()
{
    // ru_maxrss is in KiB on Linux, hence the factor. It is a high-water mark that never falls, so
    // the difference between two calls shows only growth beyond every earlier peak.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// A 4000×4000 PNG, made once: encoding it takes a while.
const QByteArray &largePng()
{
    // Lives until the program ends, so the returned reference stays valid.
    static const QByteArray bytes = pngOf(Qt::red, QSize(4000, 4000));
    return bytes;
}

// How deep the document's tables nest and how many grid cells they have in all.
struct TableShape
{
    // The number of tables on the deepest path, 0 for a document without any.
    int depth = 0;
    // Grid positions, not cell elements: a single cell with colspan 1000 counts as 1000.
    int cells = 0;
};

// Works from the inside out: the depth is the deepest child's, the cells are the sum over all
// children, and a frame that is itself a table adds one level and its own grid. A one-cell table
// around a table of one row and two columns gives depth 2 and 3 cells.
TableShape tableShape(QTextFrame *frame)
{
    TableShape shape;
    for (QTextFrame *child : frame->childFrames()) {
        const TableShape inner = tableShape(child);
        shape.depth = std::max(shape.depth, inner.depth);
        shape.cells += inner.cells;
    }
    // The root frame is no table, so it passes on what its children have.
    if (auto *table = qobject_cast<QTextTable *>(frame)) {
        ++shape.depth;
        shape.cells += table->rows() * table->columns();
    }
    return shape;
}

QByteArray jpegOf(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The pixels of a new QImage are uninitialised, so they are filled before encoding.
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.write(image);
    return bytes;
}

// A TLS server that answers every request with the same raw bytes, status line included: for
// replies no well-behaved server library would send.
class RawTlsServer : public QTcpServer
{
public:
    explicit RawTlsServer(const QByteArray &response) : response(response)
    {
        // Without a port number the system picks a free one. The caller reads it from serverPort
        // and checks isListening, as a failure to listen is not reported here.
        listen(QHostAddress::LocalHost);
    }

protected:
    // Takes the descriptor over into a TLS socket of its own instead of letting QTcpServer queue a
    // plain one.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        const QString dir = HttpsServer::certificateDirectory();
        socket->setLocalCertificate(dir + QLatin1String("/server.pem"));
        socket->setPrivateKey(dir + QLatin1String("/server.key"));
        // The socket is also the context object, so the connection ends with it.
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            request += socket->readAll();
            // The request may arrive in several pieces; the empty line that ends its header is the
            // sign to answer.
            if (request.contains("\r\n\r\n")) {
                socket->write(response);
                // Closes only after the bytes just written have gone out, which matters for a
                // response of several megabytes.
                socket->disconnectFromHost();
            }
        });
        // Comes last, when the certificate and key are set and the handler for decrypted data is
        // connected.
        socket->startServerEncryption();
    }

private:
    QByteArray response;
    QByteArray request;
};

} // namespace

// What a hostile or hijacked service sends stays inside the boundary: no file is read, no
// memory is filled, nothing waits for ever, no plain-HTTP request goes out, no layout explodes.
class BoundaryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { network.reset(); }
    void init();
    void noFileOpened();
    void endlessBodies_data();
    void endlessBodies();
    void silentServer();
    void drippingServer();
    void timeoutSetting();
    void downgradeRedirect();
    void thumbnailBudget_data();
    void thumbnailBudget();
    void thumbnailInTable();
    void descriptionBounds_data();
    void descriptionBounds();
    void embeddedImages();
    void hugeFields();
    void hugeReasonPhrase();

private:
    // What one search page load reported. done stays false when nothing was reported in time,
    // which tells that case from a reported error.
    struct Page
    {
        DataLoader::Error code = DataLoader::UnknownError;
        QString error;
        bool done = false;
    };
    // stall, if given, runs once the request is under way.
    Page fetch(const QString &host, const std::function<void()> &stall = {});
    // Returns a null pixmap unless the loader hands over a picture. An empty fit asks for the full
    // size.
    QPixmap picture(const QUrl &url, QSize fit = QSize(), const std::function<void()> &stall = {});

    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
    ThumbnailProvider *thumbnails = nullptr;
    ImageLoader *imageLoader = nullptr;
};

void BoundaryTest::initTestCase()
{
    // The order matters: the server and manager come from network, the thumbnail provider needs
    // the manager, and the image loader comes from the provider. Pictures fetched through picture
    // and those shown in tables thus go through the same loader.
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
    QVERIFY(server->isListening());
    manager = network->manager();
    thumbnails = new ThumbnailProvider(manager, this);
    imageLoader = thumbnails->imageLoader();
}

void BoundaryTest::init()
{
    // Qt Test calls init before every test function and before each data row. The tests that
    // change routes or the manager's time-out do not put them back themselves.
    network->reset();
}

BoundaryTest::Page BoundaryTest::fetch(const QString &host, const std::function<void()> &stall)
{
    // The loader is local, so its connection to the lambda ends here and page is not written to
    // after the return.
    DataLoader loader(manager);
    loader.server = host;
    Page page;
    connect(&loader, &DataLoader::dataAvailable, this,
            [&page](const QList<Criminal> &, int, DataLoader::Error code, const QString &error) {
                page = {code, error, true};
            });
    loader.fetchNext();
    // Runs after the request was started and before anything waits for the result, so whatever
    // arrives during the stall piles up unread.
    if (stall)
        stall();
    // 16 MiB of an endless body take their time under the sanitizers on a loaded machine.
    waitUntil([&page] { return page.done; }, 120000);
    // done is still false if the wait ran out, so the tests check it before they look at the code
    // or the text.
    return page;
}

QPixmap BoundaryTest::picture(const QUrl &url, QSize fit, const std::function<void()> &stall)
{
    QPixmap result;
    bool done = false;
    // Declared after result and done, which the callback writes to by reference, and therefore
    // destroyed before them.
    const ImageRequest request = imageLoader->loadImage(
        url, fit, QNetworkRequest::NormalPriority, [&](const QPixmap &pixmap, const QByteArray &) {
            result = pixmap;
            done = true;
        });
    if (stall)
        stall();
    waitUntil([&done] { return done; }, 30000);
    return result;
}

void BoundaryTest::noFileOpened()
{
#ifndef Q_OS_LINUX
    // inotify exists only on Linux; elsewhere the test is reported as skipped, not as passed.
    QSKIP("watches file opens with inotify");
#else
    QTemporaryDir bait;
    QVERIFY(bait.isValid());
    const QString dir = bait.path();
    // Real pictures and style sheets under every name the record mentions: opening a file that
    // does not exist would leave nothing for the watch to report.
    for (const char *name : {"a.css", "b.css", "c.png", "d.png", "e.png", "f.png", "g.png", "h.png",
                             "i.png", "j.png", "k.css"}) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name).endsWith(".png") ? pngOf(Qt::red, QSize(20, 20))
                                                     : QByteArray("body { color: red; }"));
    }
    // Non-blocking, so that reading without any event returns at once instead of hanging the test.
    const int watch = inotify_init1(IN_NONBLOCK);
    QVERIFY(watch >= 0);
    // Added only after the files are written, or their creation would count as opens.
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(dir).constData(), IN_OPEN) >= 0);
    // True if at least one open was seen since the last call; reading takes the events out of the
    // queue.
    const auto opened = [watch] {
        char buffer[4096];
        const ssize_t n = read(watch, buffer, sizeof buffer);
        return n > 0;
    };

    const auto at = [&dir](const char *name) {
        return dir + QLatin1Char('/') + QLatin1String(name);
    };
    // The same file as a file URL. The record uses both spellings, plain paths and URLs, because
    // they may take different ways through the toolkit.
    const auto url = [&at](const char *name) {
        return QUrl::fromLocalFile(at(name)).toString();
    };
    Criminal record;
    record.id = 1;
    // The short fields hold markup too, in different disguises: a bare tag, an attribute in single
    // quotes, a qt or html wrapper. Any view that takes such a text for rich text would load the
    // picture.
    record.name = QStringLiteral("<img src=\"%1\">").arg(at("d.png"));
    record.transliteratedName = QStringLiteral("<b>x</b><img src='%1'>").arg(url("e.png"));
    record.country = QStringLiteral("<img src=\"%1\">").arg(at("f.png"));
    record.address = QStringLiteral("<qt><img src=\"%1\"></qt>").arg(at("g.png"));
    record.phone = QStringLiteral("<html><body background=\"%1\">1</body></html>").arg(at("h.png"));
    // Five ways for HTML to name a file, each with a file of its own: an imported style sheet, a
    // linked one, an image, a table background attribute and a background in an inline style.
    record.description
        = QStringLiteral("<style>@import url(%1);</style>"
                         "<link rel=\"stylesheet\" type=\"text/css\" href=\"%2\">"
                         "<img src=\"%3\"><table background=\"%4\"><tr>"
                         "<td style=\"background-image: url(%5)\">x</td></tr></table>")
              .arg(at("a.css"), at("b.css"), at("c.png"), url("i.png"), at("j.png"));
    record.supplementaryDescription
        = QStringLiteral("<link rel=stylesheet href=\"%1\"><img src=\"%2\" width=30 height=30>")
              .arg(url("k.css"), url("c.png"));
    record.pageUrl = QUrl(QStringLiteral("https://localhost/p"));

    {
        auto *model = new CriminalDataModel(new DataLoader(manager));
        // The same record twice gives the table two rows to lay out and hover over.
        model->setCriminals({record, record}, 2);
        ResultDialog results(model, thumbnails);
        results.resize(900, 600);
        results.show();
        QVERIFY(QTest::qWaitForWindowExposed(&results));
        auto *view = results.findChild<QTableView *>();
        QVERIFY(view);
        results.grab(); // lays out and paints every cell
        for (int row = 0; row < model->rowCount(); ++row) {
            for (int column = 0; column < model->columnCount(); ++column) {
                const QRect cell = view->visualRect(model->index(row, column));
                // Sending the event directly brings up the cell's tool tip without the hover delay
                // or a real mouse.
                QHelpEvent hover(QEvent::ToolTip, cell.center(),
                                 view->viewport()->mapToGlobal(cell.center()));
                QCoreApplication::sendEvent(view->viewport(), &hover);
                if (QWidget *tip = QApplication::topLevelAt(QCursor::pos()))
                    tip->grab();
                QCoreApplication::processEvents();
                // Hidden again before the next cell is visited, so that one tip does not stand in
                // for another.
                QToolTip::hideText();
            }
        }

        CriminalDetailsDialog details(&record, thumbnails);
        details.resize(800, 600);
        details.show();
        QVERIFY(QTest::qWaitForWindowExposed(&details));
        details.grab();
        QCoreApplication::processEvents();
    }
    // Asked only after both windows were shown, painted and closed.
    QVERIFY2(!opened(), "a file named by the service was opened");

    // The watch does see an open.
    QFile control(at("c.png"));
    // Guards against a test that passes because the watch reports nothing at all: this open must
    // show up.
    QVERIFY(control.open(QIODevice::ReadOnly));
    QVERIFY(opened());
    close(watch);
#endif
}

void BoundaryTest::endlessBodies_data()
{
    // page chooses between a search page and a picture, busy whether the receiving thread sleeps
    // while data arrives. A row that reaches no further than an earlier one shows a growth of 0.
    QTest::addColumn<bool>("page");
    QTest::addColumn<bool>("busy");
    // Peak memory only grows: the rows that can reach the furthest come first.
    QTest::newRow("search page, busy receiver") << true << true;
    QTest::newRow("picture, busy receiver") << false << true;
    QTest::newRow("search page") << true << false;
    QTest::newRow("picture") << false << false;
}

void BoundaryTest::endlessBodies()
{
    QFETCH(bool, page);
    QFETCH(bool, busy);
    HttpsServer::Route endless;
    endless.endless = true;
    // Both bodies begin as genuine ones do, with an open JSON array or the first 100 bytes of a
    // PNG, so it takes more than the first bytes to see that something is wrong.
    endless.body = page ? QByteArray("[1,[") : pngOf(Qt::blue).left(100);
    endless.contentType = page ? "application/json" : "image/png";
    server->setRoute("/c/S/0", endless);
    server->setRoute("/media/endless.png", endless);

    // A receiver too busy to look at what arrives (a long paint, a slow machine) while the
    // toolkit's own thread goes on reading.
    std::function<void()> stall;
    // Without busy the function stays empty, and fetch and picture skip it.
    if (busy) {
        stall = [this] {
            // Runs the event loop until the request has reached the server. The sleep after it
            // blocks that loop for 1.5 seconds, so nothing in this thread can react to the
            // incoming data meanwhile.
            QTRY_VERIFY(server->requestCount() > 0);
            QThread::msleep(1500);
        };
    }
    const qint64 before = peakResident();
    if (page) {
        const Page result = fetch(server->hostAndPort(), stall);
        // Being done at all is the first result: the body has no end, so only the loader's own
        // limit can finish the load before the wait runs out.
        QVERIFY(result.done);
        QCOMPARE(result.code, DataLoader::ContentFailure);
        QVERIFY2(result.error.contains(QLatin1String("too large")), qPrintable(result.error));
    } else {
        QVERIFY(picture(QUrl(QString::fromLatin1(server->baseUrl() + "/media/endless.png")),
                        QSize(), stall)
                    .isNull());
    }
    // The caps are 16 and 32 MiB; what the toolkit buffers beyond them is bounded too. The
    // sanitizers keep freed blocks for a while and pad every block.
#if defined(__SANITIZE_ADDRESS__)
    constexpr qint64 bound = 400 * 1024 * 1024;
#else
    constexpr qint64 bound = 160 * 1024 * 1024;
#endif
    // With a peak of 90 MiB before and 200 MiB after, the growth is 110 MiB, which passes the 160
    // MiB bound.
    const qint64 grown = peakResident() - before;
    QVERIFY2(grown < bound, qPrintable(QString::number(grown)));
}

void BoundaryTest::silentServer()
{
    HttpsServer::Route silent;
    // A negative delay stands for no answer at all; both loads are expected to end through the
    // time-out.
    silent.delayMs = -1;
    server->setRoute("/c/S/0", silent);
    server->setRoute("/media/silent.png", silent);
    // Short, so that the test does not sit through the 120 and 30 seconds that fetch and picture
    // would wait.
    manager->setTransferTimeout(300);

    const Page result = fetch(server->hostAndPort());
    QVERIFY(result.done);
    QCOMPARE(result.code, DataLoader::Timeout);
    QCOMPARE(result.error, QStringLiteral("The server did not answer in time."));
    QVERIFY(picture(QUrl(QString::fromLatin1(server->baseUrl() + "/media/silent.png"))).isNull());
}

// A byte now and then is never silence: the deadline ends it, reported as a time-out.
void BoundaryTest::drippingServer()
{
    HttpsServer::Route drip;
    // The leading spaces are valid JSON white space, so the reply is a correct empty result that
    // merely takes long. Its 506 bytes at 20 ms each need about 10 seconds.
    drip.body = QByteArray(500, ' ') + "[0,[]]";
    drip.dripMs = 20;
    server->setRoute("/c/S/0", drip);
    drip.body = pngOf(Qt::darkCyan);
    drip.contentType = "image/png";
    server->setRoute("/media/drip.png", drip);
    // Much longer than the 20 ms between two bytes, so a time-out that starts anew with each byte
    // would not end the load.
    manager->setTransferTimeout(250);

    QElapsedTimer clock;
    clock.start();
    const Page result = fetch(server->hostAndPort());
    QVERIFY(result.done);
    QCOMPARE(result.code, DataLoader::Timeout);
    QCOMPARE(result.error, QStringLiteral("The server did not answer in time."));
    // Well below the 10 seconds of the whole body, so the load was cut off and did not simply
    // finish.
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
    clock.restart();
    QVERIFY(picture(QUrl(QString::fromLatin1(server->baseUrl() + "/media/drip.png"))).isNull());
    QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()).constData());
}

void BoundaryTest::timeoutSetting()
{
    QTemporaryDir dir;
    // Applies to QSettings objects created from here on and keeps the test away from the user's
    // own settings. Each value is then tried on a newly built main window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings().setValue(QStringLiteral("Network/timeout"), 7);
    {
        MainWindow window;
        // The setting is in seconds and the manager counts in milliseconds: 7 becomes 7000.
        QCOMPARE(window.networkManager()->transferTimeout(), 7000);
    }
    QSettings().setValue(QStringLiteral("Network/timeout"), QStringLiteral("soon"));
    {
        MainWindow window;
        // A value that is no number gives the default of 30 seconds.
        QCOMPARE(window.networkManager()->transferTimeout(), 30000);
    }
    QSettings().setValue(QStringLiteral("Network/timeout"), 0);
    {
        MainWindow window;
        // Zero is passed on as it is; to QNetworkAccessManager it means no time-out.
        QCOMPARE(window.networkManager()->transferTimeout(), 0);
    }
    // Leaves no time-out behind for main windows built by later tests.
    QSettings().clear();
}

void BoundaryTest::downgradeRedirect()
{
    // Stands in for the plain-HTTP target and is there only to notice whether anyone connects.
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost));
    HttpsServer::Route redirect;
    redirect.status = 302;
    // The redirect leads from https to http, to the port the plain server was given.
    redirect.headers
        = {{"Location",
            "http://127.0.0.1:" + QByteArray::number(plain.serverPort()) + "/media/a.png"}};
    server->setRoute("/media/down.png", redirect);
    QVERIFY(picture(QUrl(QString::fromLatin1(server->baseUrl() + "/media/down.png"))).isNull());
    QCoreApplication::processEvents();
    // The load has already ended without a picture. A connection seen so far would be pending
    // here, and the wait after it gives a late one another 100 ms.
    QVERIFY(!plain.hasPendingConnections());
    QVERIFY(!plain.waitForNewConnection(100));
}

void BoundaryTest::thumbnailBudget_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QSize>("fit");
    QTest::addColumn<QSize>("expected");
    // Both sides shrink by the same factor: 4000 by 4000 becomes 300 by 300, and in the next row
    // 2000 by 1000 becomes 300 by 150.
    QTest::newRow("png thumbnail") << largePng() << kThumbnailFit << QSize(300, 300);
    QTest::newRow("jpeg thumbnail")
        << jpegOf(QSize(2000, 1000)) << kThumbnailFit << QSize(300, 150);
    // Smaller than the fit, so it keeps its size and is not enlarged.
    QTest::newRow("small thumbnail")
        << pngOf(Qt::red, QSize(150, 150)) << kThumbnailFit << QSize(150, 150);
    // An empty fit means no scaling.
    QTest::newRow("full size") << pngOf(Qt::red, QSize(1000, 1000)) << QSize() << QSize(1000, 1000);
}

void BoundaryTest::thumbnailBudget()
{
    QFETCH(QByteArray, body);
    QFETCH(QSize, fit);
    QFETCH(QSize, expected);
    HttpsServer::Route route;
    route.body = body;
    // Sent for the JPEG row as well, whose address also ends in .png, so that picture has to be
    // decoded although both name another format.
    route.contentType = "image/png";
    server->setRoute("/media/big.png", route);
    const QPixmap pixmap
        = picture(QUrl(QString::fromLatin1(server->baseUrl() + "/media/big.png")), fit);
    QCOMPARE(pixmap.size(), expected);
}

void BoundaryTest::thumbnailInTable()
{
    HttpsServer::Route route;
    route.body = largePng();
    route.contentType = "image/png";
    server->setRoute("/media/", route);
    Criminal record;
    record.id = 1;
    record.name = QStringLiteral("N");
    // Both addresses lead to the 4000 by 4000 picture, even the one whose name promises 150 by
    // 150.
    record.photoUrls = {QUrl(QString::fromLatin1(server->baseUrl() + "/media/a-150x150.png")),
                        QUrl(QString::fromLatin1(server->baseUrl() + "/media/a.png"))};
    auto *model = new CriminalDataModel(new DataLoader(manager));
    model->setCriminals({record}, 1);
    ResultDialog results(model, thumbnails);
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    const QModelIndex photo = model->index(0, 0);
    // The picture arrives some time after the table is shown; a width above 200 is taken as the
    // sign that it has replaced what the cell had before.
    QTRY_VERIFY(model->data(photo, Qt::DecorationRole).value<QPixmap>().width() > 200);
    const QSize shown = model->data(photo, Qt::DecorationRole).value<QPixmap>().size();
    // The picture was sent with 4000 pixels a side, so a size within 600 shows that the model
    // keeps a reduced one.
    QVERIFY2(shown.width() <= 600 && shown.height() <= 600,
             qPrintable(QString::number(shown.width())));
}

void BoundaryTest::descriptionBounds_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text"); // must still be in the plain text
    // Puts the word "deepest" at the innermost level: nested("<b>", "</b>", 2) gives
    // "<b><b>deepest</b></b>".
    const auto nested = [](const QString &open, const QString &close, int depth) {
        return open.repeated(depth) + QStringLiteral("deepest") + close.repeated(depth);
    };
    // pattern, repeated to nearly the whole of what a description may hold
    const auto fill = [](const QString &pattern) {
        // The division rounds down and 2000 characters are kept back, so the text that a row adds
        // after the filling still lies within the limit.
        return pattern.repeated((kMaxServiceHtml - 2000) / pattern.size());
    };
    QTest::newRow("30 nested tables") << nested(QStringLiteral("<table border=1><tr><td>cell "),
                                                QStringLiteral("</td></tr></table>"), 30)
                                      << QStringLiteral("deepest");
    // The nesting may be cut down to the allowed depth, but the text at the bottom must not be
    // lost with it.
    QTest::newRow("5000 nested tables")
        << nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), 5000)
        << QStringLiteral("deepest");
    // Nothing is ever closed here, so counting end tags is no help in finding the depth.
    QTest::newRow("unclosed tables")
        << QStringLiteral("<table><tr><td>x").repeated(5000) + QStringLiteral("deepest")
        << QStringLiteral("deepest");
    QTest::newRow("5000 nested divs and lists")
        << nested(QStringLiteral("<div><ul><li><blockquote>"),
                  QStringLiteral("</blockquote></li></ul></div>"), 5000)
        << QStringLiteral("deepest");
    QTest::newRow("100000 elements")
        << fill(QStringLiteral("<b>w</b> ")) + QStringLiteral("deepest")
        << QStringLiteral("deepest");
    // The tables inside the quoted title are text and not tags, and the quoted '>' in the second
    // part does not end its tag. A simple search for angle brackets would get both wrong.
    QTest::newRow("tags hidden in attributes")
        << QStringLiteral("<a title=\"<table><table><table><table>\">deepest</a>")
            + nested(QStringLiteral("<table title='>'><tr><td>"),
                     QStringLiteral("</td></tr></table>"), 40)
        << QStringLiteral("deepest");
    QTest::newRow("cells up to the cap") << QStringLiteral("<table><tr>")
            + fill(QStringLiteral("<td>c</td>")) + QStringLiteral("</tr></table>deepest")
                                         << QStringLiteral("c c");
    // The tag runs to the end of the input; the text before it must remain.
    QTest::newRow("unterminated tag")
        << QStringLiteral("deepest <a href=\"x") << QStringLiteral("deepest");
    // The toolkit makes up a table around a stray row or cell.
    QTest::newRow("stray cell") << QStringLiteral("<td>")
            + nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), 40)
                                << QStringLiteral("deepest");
    QTest::newRow("stray row") << QStringLiteral("<tr>")
            + nested(QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), 40)
                               << QStringLiteral("deepest");
    QTest::newRow("sections inside cells") << nested(QStringLiteral("<table><tr><td><tbody><td>"),
                                                     QStringLiteral("</td></tr></table>"), 40)
                                           << QStringLiteral("deepest");
    QTest::newRow("void elements the toolkit leaves open")
        << QStringLiteral("<wbr><input>").repeated(3000) + QStringLiteral("deepest")
        << QStringLiteral("deepest");
    QTest::newRow("elements past a full stack") << QStringLiteral("<table>").repeated(300)
            + QStringLiteral("<b><table><tr><td>").repeated(1000)
            + QStringLiteral("deepest") << QStringLiteral("deepest");
    // Only 1000 cell elements, but a grid of 1000 rows by 1000 columns, so a count of the elements
    // alone would miss a million cells.
    QTest::newRow("wide rows") << QStringLiteral("<table>")
            + QStringLiteral("<tr><td colspan=1000>w</td></tr>").repeated(1000)
            + QStringLiteral("</table>deepest")
                               << QStringLiteral("deepest");
    // The first row sets a width of 999 columns and each empty row adds that many grid cells,
    // nearly three million over 3001 rows.
    QTest::newRow("empty rows") << QStringLiteral("<table><tr>")
            + QStringLiteral("<td>c</td>").repeated(999) + QStringLiteral("</tr>")
            + QStringLiteral("<tr></tr>").repeated(3000) + QStringLiteral("</table>deepest")
                                << QStringLiteral("deepest");
    QTest::newRow("row spans") << QStringLiteral("<table>")
            + QStringLiteral("<tr><td rowspan=\"1000\">r</td></tr>").repeated(1000)
            + QStringLiteral("</table>deepest")
                               << QStringLiteral("deepest");
    // The rule text is 17 characters long, hence the divisor, and 40000 characters are kept back
    // for the spans and words after it. Those spans give every word 60 ancestors for the two-part
    // selector to try.
    QTest::newRow("style rules") << QStringLiteral("<style>")
            + QStringLiteral("* * {color: red} ").repeated((kMaxServiceHtml - 40000) / 17)
            + QStringLiteral("</style>") + QStringLiteral("<span>").repeated(60)
            + QStringLiteral("<b>w</b>").repeated(3000) + QStringLiteral("deepest")
                                 << QStringLiteral("deepest");
    QString links;
    // Every link has an address of its own, so none can be answered with a sheet already looked
    // up.
    for (int i = 0; i < 4000; ++i)
        links += QStringLiteral("<link rel=stylesheet href=\"s%1\">").arg(i);
    QTest::newRow("style sheets") << links + QStringLiteral("<b>w</b>").repeated(3000)
            + QStringLiteral("deepest")
                                  << QStringLiteral("deepest");
    // A word without a single place to break it, followed by a normal one that must still come
    // through.
    QTest::newRow("one long word")
        << QString(kMaxServiceHtml - 2000, QLatin1Char('a')) + QStringLiteral(" deepest")
        << QStringLiteral("deepest");
    QTest::newRow("spaces that must not wrap") << QStringLiteral("<nobr>")
            + fill(QStringLiteral("abc "))
            + QStringLiteral("</nobr> deepest") << QStringLiteral("deepest");
    // All the marks belong to the one letter before them, so to text layout they form a single
    // huge character.
    QTest::newRow("combining marks") << QStringLiteral("a")
            + QString(kMaxServiceHtml - 2000, QChar(0x301)) + QStringLiteral(" deepest")
                                     << QStringLiteral("deepest");
    // The same mark, 769 being 0x301 in decimal, but it appears only once the references are
    // decoded, so a look at the raw text would not find it.
    QTest::newRow("combining marks as references")
        << QStringLiteral("a") + fill(QStringLiteral("&#769;")) + QStringLiteral(" deepest")
        << QStringLiteral("deepest");
    QTest::newRow("4000 pictures")
        << QStringLiteral("<img src=\"x\">").repeated(4000) + QStringLiteral("deepest")
        << QStringLiteral("deepest");
    QTest::newRow("4000 list items") << QStringLiteral("<ol>")
            + QStringLiteral("<li>i").repeated(4000) + QStringLiteral("deepest")
                                     << QStringLiteral("deepest");
}

void BoundaryTest::descriptionBounds()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    // The plain-text conversion of the table's description cell.
    QVERIFY(plainTextOf(html).contains(text));

    // The details dialog lays the whole page out and paints it.
    Criminal record;
    record.id = 1;
    record.description = html;
    // The dialog gets a pointer to the record, which is declared before it and so outlives it.
    CriminalDetailsDialog details(&record, thumbnails);
    details.resize(800, 600);
    details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&details));
    auto *browser = details.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"));
    QVERIFY(browser->document()->documentLayout()->documentSize().height() > 0);
    details.grab();

    // The limits may flatten the structure, but the text has to reach the page as it reached the
    // plain-text form.
    QVERIFY(browser->toPlainText().contains(text));
    // Measured on the document the toolkit really built, not on the HTML, so tables it made up
    // itself are counted too.
    const TableShape shape = tableShape(browser->document()->rootFrame());
    QVERIFY2(shape.depth <= kMaxTableDepth, qPrintable(QString::number(shape.depth)));
    QVERIFY2(shape.cells <= kMaxTableCells, qPrintable(QString::number(shape.cells)));

    // Shallow tables keep their structure.
    ServiceDocument shallow;
    shallow.setServiceHtml(QStringLiteral("<table><tr><td><table><tr><td>a</td><td>b</td></tr>"
                                          "</table></td></tr></table>"));
    // The root frame holds the outer table and that one holds the inner; a flattened document
    // would have no such child frames.
    QCOMPARE(shallow.rootFrame()->childFrames().size(), 1);
    QCOMPARE(shallow.rootFrame()->childFrames().first()->childFrames().size(), 1);
}

void BoundaryTest::embeddedImages()
{
    const QString small = QStringLiteral("data:image/png;base64,")
        + QString::fromLatin1(pngOf(Qt::red, QSize(12, 8)).toBase64());
    // Declares 20000 by 20000 pixels, 1.6 GB at four bytes each, in very little data, so it has to
    // be refused by its declared size before it is decoded.
    const QString bomb = QStringLiteral("data:image/png;base64,")
        + QString::fromLatin1(pngDeclaring(20000, 20000).toBase64());
    // Each 4000×4000 picture decodes to 61 MiB: the first fits the budget, the second not.
    const QString large
        = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(largePng().toBase64());
    // The same picture as large; the name parameter only makes its address different, so that it
    // is decoded and counted anew.
    const QString other = QStringLiteral("data:image/png;name=b;base64,")
        + QString::fromLatin1(largePng().toBase64());
    ServiceDocument document;
    document.setServiceHtml(QStringLiteral("<img src=\"%1\"><img src=\"%2\"><img src=\"%3\">"
                                           "<img src=\"%4\"><img src=\"/etc/hostname\">")
                                .arg(small, bomb, large, other));
    // Asks the document for a picture by its address, as the layout does.
    const auto image = [&document](const QString &src) {
        return document.resource(QTextDocument::ImageResource, QUrl(src)).value<QImage>();
    };
    QCOMPARE(image(small).size(), QSize(12, 8));
    QCOMPARE(image(bomb), refusedImageMark());
    // Asked for before other, since the budget goes to whichever comes first.
    QCOMPARE(image(large).size(), QSize(4000, 4000));
    QCOMPARE(image(other), refusedImageMark());
    // A path to a local file gets the same mark as a picture that is too big.
    QCOMPARE(image(QStringLiteral("/etc/hostname")), refusedImageMark());
    // The bundle's style sheet applies, no other.
    QVERIFY(!document
                 .resource(QTextDocument::StyleSheetResource,
                           QUrl(QStringLiteral(":/resources/style.css")))
                 .toString()
                 .isEmpty());
    // Being part of the bundle is not enough: another bundled file asked for as a style sheet
    // gives nothing.
    QVERIFY(document
                .resource(QTextDocument::StyleSheetResource,
                          QUrl(QStringLiteral("qrc:/resources/logo.png")))
                .toString()
                .isEmpty());
}

void BoundaryTest::hugeFields()
{
    const QString huge = QStringLiteral("<b>x</b>, 1").repeated(1024 * 1024); // 11 M characters
    Criminal record;
    record.id = 1;
    record.name = huge;
    record.transliteratedName = huge;
    record.address = huge;
    record.phone = huge;
    record.description = huge;
    auto *model = new CriminalDataModel(new DataLoader(manager));
    model->setCriminals({record, record}, 2);
    // Starts at 1 because column 0 holds the photo and not a text.
    for (int column = 1; column < model->columnCount(); ++column) {
        const QModelIndex cell = model->index(0, column);
        QVERIFY(model->data(cell, Qt::DisplayRole).toString().size() <= 2 * kCellTextLimit + 2);
        // A tool tip escapes the markup-like text, so it is a little longer than its 1,024.
        QVERIFY(model->data(cell, Qt::ToolTipRole).toString().size() <= 8 * kCellTextLimit);
    }
    ResultDialog results(model, thumbnails);
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    results.grab();
    results.grab(); // a repaint pays again only what is shown
    // The details dialog shows the first MiB of the description.
    CriminalDetailsDialog details(&record, thumbnails);
    // The description field still has its full 11 million characters; any cutting is up to the
    // dialog.
    details.show();
    QVERIFY(QTest::qWaitForWindowExposed(&details));
    details.grab();
    auto *browser = details.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"));
    // Strictly less than the limit, because the tags go as well: of each 11 characters only the
    // four of "x, 1" are text.
    QVERIFY(browser->toPlainText().size() < kMaxServiceHtml);
}

void BoundaryTest::hugeReasonPhrase()
{
    // 8 MiB in the status line itself, a place that limits on the body do not cover.
    const QByteArray reason(8 * 1024 * 1024, 'R');
    RawTlsServer raw("HTTP/1.1 400 " + reason
                     + "\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nConnection: "
                       "close\r\n\r\nbad");
    QVERIFY(raw.isListening());
    MainWindow window;
    window.show();
    auto *servers = window.findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    // Adds the raw server as the last entry and selects it, so the search below goes there.
    servers->addItem(QStringLiteral("127.0.0.1:%1").arg(raw.serverPort()));
    servers->setCurrentIndex(servers->count() - 1);
    QString shown;
    // Set up before the click, so that it is ready to handle the error box when that appears.
    ModalAnswerer answer(QStringLiteral("Operation Failed"), [&shown](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        shown = box->text();
        // Plain text, so that markup in what the server sent is shown and not interpreted.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->detailedText().size() <= kDetailsTextLimit);
        // Makes the box lay out and paint its text before it is closed.
        box->grab();
        box->accept();
    });
    window.findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(answer.answered());
    // The text was copied while the box was open and is measured here, after the answerer has
    // confirmed that there was a box at all.
    QVERIFY2(shown.size() <= kMessageTextLimit, qPrintable(QString::number(shown.size())));
}

QTEST_MAIN(BoundaryTest)
#include "tst_boundary.moc"
