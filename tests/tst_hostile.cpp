/*
 * Runs the page loader, the picture loader and the main window against a local server that stays
 * silent, breaks off, redirects in circles or sends oversized and malformed bodies. A case sets
 * its routes, starts the load and runs the event loop until a result is in; init() resets the
 * shared network in between. Page results come through fetch(), which also counts the signals,
 * while picture results are gathered by callbacks. Besides the result itself, the cases check for
 * side effects such as a second delivery, extra requests, a moved offset or lost rows.
 */
#include "criminaldatamodel.h"
#include "dataloader.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "testnetwork.h"
#include "resultdialog.h"
#include "testimages.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

#include <vector>

namespace {

// Photo paths in a page resolve against the built-in photo host, which is nobody's here: pages
// that a window shows carry none.
QByteArray records(int count, int firstId = 1, bool withPhotos = true)
{
    QByteArray body;
    // A record with a photo and a six-digit id takes 85 bytes with its comma, so 120 each spares
    // the body from growing again.
    body.reserve(count * 120);
    for (int i = 0; i < count; ++i) {
        // Commas go between records only. The caller adds the total and the outer brackets, as in
        // "[3,[" + records(3) + "]]".
        if (i)
            body += ',';
        body += "[" + QByteArray::number(firstId + i)
            + ",\"p\",\"Name\",\"Latin\",\"C\",\"A, B\",\"1, "
              "2\",\"<p>d</p>\",\"\",["
            + QByteArray(withPhotos ? "[\"x.jpg\",\"image/jpeg\"]" : "") + "]]";
    }
    return body;
}

// Letters that hardly compress: Qt 6 refuses to inflate a body that grows more than 40-fold
// beyond 10 MB.
QByteArray randomLetters(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same letters on each run. They run from a to z, so they can stand
    // in a JSON string without escaping.
    QRandomGenerator generator(7);
    for (char &c : bytes)
        c = char('a' + generator.bounded(26));
    return bytes;
}

} // namespace

// Servers that misbehave: the program stays usable, reports the failure its way, and keeps
// what it already shows. (How long the GUI thread stalls is measured by the benchmarks.)
class HostileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // This destroys the network, unlike network->reset() in init(), which keeps it for the next
    // case. The server and manager pointers come from it and must not be used afterwards.
    void cleanupTestCase() { network.reset(); }
    void init();
    void firstPageNeverEnds();
    void answers_data();
    void answers();
    void hugeButValidPage();
    void furtherPageBreaksOff();
    void hostilePictures_data();
    void hostilePictures();
    void manyThumbnailsAtOnce();

private:
    // The starting values mean that nothing was reported: a fetch that times out returns no calls
    // and UnknownError, which cannot pass for a success.
    struct Outcome
    {
        QList<Criminal> data;
        int total = 0;
        DataLoader::Error code = DataLoader::UnknownError;
        int calls = 0;
    };
    Outcome fetch(DataLoader &loader, int timeoutMs = 30000);

    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
};

void HostileTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
    manager = network->manager();
}

void HostileTest::init()
{
    network->reset();
}

HostileTest::Outcome HostileTest::fetch(DataLoader &loader, int timeoutMs)
{
    Outcome outcome;
    QMetaObject::Connection c
        = connect(&loader, &DataLoader::dataAvailable, this,
                  [&](const QList<Criminal> &data, int total, DataLoader::Error code) {
                      // The whole struct is replaced, so the count is carried over by hand; a
                      // second signal would make it 2.
                      outcome = {data, total, code, outcome.calls + 1};
                  });
    loader.fetchNext();
    waitUntil([&] { return outcome.calls > 0; }, timeoutMs);
    // The lambda writes to a local variable. Left connected, a later signal from the loader would
    // write to it after this function has returned.
    disconnect(c);
    return outcome;
}

void HostileTest::firstPageNeverEnds()
{
    HttpsServer::Route endless;
    // A delay of -1 means the request is never answered.
    endless.delayMs = -1;
    server->setRoute("/c/S/0", endless);
    MainWindow window;
    window.show();
    auto *servers = window.findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
    // Set up before the click, because click() returns only when the modal dialog has closed. It
    // presses Abort once the server has the request, so that a transfer really is under way.
    ModalAnswerer abort(QStringLiteral("Search in Progress..."), [this](QWidget *dialog) {
        waitUntil([this] { return server->requestCount() == 1; });
        ModalAnswerer::press(QDialogButtonBox::Abort)(dialog);
    });
    QElapsedTimer clock;
    clock.start();
    window.findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(abort.answered());
    QVERIFY(clock.elapsed() < 10000); // Abort ends the wait
    QVERIFY(window.findChildren<DataLoader *>().isEmpty());
    // The transfer is stopped and its reply freed, not left with the manager.
    auto *windowManager = window.networkManager();
    QTRY_VERIFY(windowManager->findChildren<QNetworkReply *>().isEmpty());
}

void HostileTest::answers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("closeMidBody");
    QTest::addColumn<DataLoader::Error>("expected");
    QTest::newRow("closes mid-body")
        << ("[3,[" + records(3) + "]]") << true << DataLoader::RemoteHostClosed;
    QTest::newRow("deep nesting") << QByteArray(200000, '[') + QByteArray(200000, ']') << false
                                  << DataLoader::ParseError;
    // This one starts like an ordinary page, with a total and a record list, and the nesting
    // begins only inside the list.
    QTest::newRow("deep nesting in a record")
        << ("[1,[" + QByteArray(5000, '[') + QByteArray(5000, ']') + "]]") << false
        << DataLoader::ParseError;
    QTest::newRow("50 MB string") << ("[1,[[1,\"p\",\"" + randomLetters(50 * 1024 * 1024) + "\"]]]")
                                  << false << DataLoader::ContentFailure; // over the page cap
}

void HostileTest::answers()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, closeMidBody);
    HttpsServer::Route route;
    route.body = body;
    route.closeMidBody = closeMidBody;
    server->setRoute("/c/S/0", route);
    DataLoader loader(manager);
    loader.server = server->hostAndPort();
    const Outcome outcome = fetch(loader, 60000);
    // One fetch gives one signal, also on failure; a time-out would show as 0.
    QCOMPARE(outcome.calls, 1);
    QFETCH(DataLoader::Error, expected);
    // For a cut-off body any error will do; the other rows must match their code exactly.
    if (expected == DataLoader::RemoteHostClosed)
        QVERIFY2(outcome.code != DataLoader::NoError, "a cut-off body is no page");
    else
        QCOMPARE(outcome.code, expected);
    // The offset is part of the next request's path (/c/S/0, then /c/S/20), so it must not move on
    // a failure, or the lost page would be skipped.
    if (outcome.code != DataLoader::NoError)
        QCOMPARE(loader.offset, 0u);
    else
        QCOMPARE(outcome.data.first().name.size(), 50 * 1024 * 1024);
}

void HostileTest::hugeButValidPage()
{
    HttpsServer::Route route;
    // At about 84 bytes a record this is some 8.4 MB, below the 10 MB from which Qt 6 limits how
    // far a body may inflate; such repetitive records compress very well.
    route.body = "[100000,[" + records(100000) + "]]";
    server->setRoute("/c/S/0", route);
    DataLoader loader(manager);
    loader.server = server->hostAndPort();
    const Outcome outcome = fetch(loader, 60000);
    QCOMPARE(outcome.code, DataLoader::NoError);
    QCOMPARE(outcome.data.size(), 100000);
    QCOMPARE(outcome.total, 100000);
    QCOMPARE(loader.offset, 100000u);
    // Ids count up from 1, so the last being 100000 shows that the page came through to its end.
    QCOMPARE(outcome.data.last().id, 100000);
}

void HostileTest::furtherPageBreaksOff()
{
    HttpsServer::Route first;
    // 20 of 45 records leave 25 outstanding, which gives the table a reason to ask for /c/S/20.
    first.body = "[45,[" + records(20, 1, false) + "]]";
    server->setRoute("/c/S/0", first);
    HttpsServer::Route broken;
    broken.body = "[45,[" + records(20, 21, false) + "]]";
    broken.closeMidBody = true;
    server->setRoute("/c/S/20", broken);
    MainWindow window;
    auto *servers = window.findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
    window.show();
    window.findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    // The click returns after the first page is in, so the dialog is looked up without waiting.
    ResultDialog *results = window.findChild<ResultDialog *>();
    QVERIFY(results);
    auto *table = results->findChild<QTableView *>();
    const QString firstName = table->model()->index(0, 1).data().toString();
    // Reaching the end of the rows makes the view ask its model for more, which requests the
    // broken page.
    table->scrollToBottom();
    QTRY_VERIFY(results->findChild<QStatusBar *>()->currentMessage().startsWith(
        QLatin1String("Failed to fetch data: ")));
    QCOMPARE(table->model()->rowCount(), 20); // nothing already shown is lost
    QCOMPARE(table->model()->index(0, 1).data().toString(), firstName);
}

void HostileTest::hostilePictures_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("requests");
    QTest::newRow("decompression bomb") << QByteArray("/bomb.png") << 1;
    // The first request and ten followed redirects make 11; then the loader gives up.
    QTest::newRow("redirect to itself") << QByteArray("/self.png") << 11;
    QTest::newRow("redirect to a file") << QByteArray("/to-file.png") << 1;
    QTest::newRow("redirect to data") << QByteArray("/to-data.png") << 1;
    QTest::newRow("redirect to ftp") << QByteArray("/to-ftp.png") << 1;
    QTest::newRow("server closes mid-body") << QByteArray("/cut.png") << 1;
}

void HostileTest::hostilePictures()
{
    QFETCH(QByteArray, path);
    QFETCH(int, requests);
    using Route = HttpsServer::Route;
    // 400 million pixels would take 1.6 GB at 4 bytes each, so the picture has to be refused by
    // its declared size.
    server->setRoute("/bomb.png", Route::picture(pngDeclaring(20000, 20000)));
    server->setRoute("/self.png", Route::redirect("/self.png"));
    server->setRoute("/to-file.png", Route::redirect("file:///etc/hostname"));
    // The target holds a real 4x4 picture: were it followed, a pixmap that is not null would
    // arrive and fail the case.
    server->setRoute(
        "/to-data.png",
        Route::redirect("data:image/png;base64," + pngOf(Qt::red, QSize(4, 4)).toBase64()));
    server->setRoute("/to-ftp.png", Route::redirect("ftp://127.0.0.1/x.png"));
    Route cut = Route::picture(pngOf(Qt::red));
    cut.closeMidBody = true;
    server->setRoute("/cut.png", cut);

    ImageLoader loader(manager);
    const QUrl url(QString::fromLatin1(server->baseUrl() + path));
    QList<QPixmap> got;
    // The request is kept until the end of the case, because dropping it would cancel the load. A
    // failure is delivered too, as a null pixmap.
    const ImageRequest request
        = loader.loadImage(url, QSize(), QNetworkRequest::NormalPriority,
                           [&](const QPixmap &p, const QByteArray &) { got.append(p); });
    QVERIFY(waitUntil([&] { return !got.isEmpty(); }, 20000));
    QVERIFY(waitForReplies(manager)); // a second delivery could only follow a further reply
    QCoreApplication::processEvents();
    QCOMPARE(got.size(), 1);
    QVERIFY(got.first().isNull());
    QCOMPARE(server->requestCount(), requests);
}

void HostileTest::manyThumbnailsAtOnce()
{
    HttpsServer::Route picture = HttpsServer::Route::picture(pngOf(Qt::darkGreen));
    // With at most four transfers per host, 200 pictures at 20 ms each need 50 rounds, so at least
    // a second, and most of them have to queue.
    picture.delayMs = 20;
    server->setRoute("/t/", picture);
    ImageLoader loader(manager);
    QSet<QUrl> asked;
    for (int i = 0; i < 200; ++i)
        asked.insert(QUrl(QString::fromLatin1(server->baseUrl() + "/t/" + QByteArray::number(i)
                                              + "-150x150.png")));
    int pictures = 0;
    QSet<QUrl> delivered;
    // Holds the requests for the whole wait; each would be cancelled at once if its handle were
    // dropped.
    std::vector<ImageRequest> requests;
    for (const QUrl &url : asked)
        requests.push_back(loader.loadImage(url, QSize(), QNetworkRequest::NormalPriority,
                                            [&, url](const QPixmap &p, const QByteArray &) {
                                                delivered.insert(url);
                                                pictures += !p.isNull();
                                            }));
    QVERIFY(waitUntil([&] { return delivered.size() == 200; }, 60000));
    // Sets compare without regard to order, and pictures may arrive in any.
    QCOMPARE(delivered, asked);
    QCOMPARE(pictures, 200);
}

QTEST_MAIN(HostileTest)
#include "tst_hostile.moc"
