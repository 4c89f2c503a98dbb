/*
 * Drives the details window for one record against a local HTTPS server and checks what it shows,
 * what it fetches and what it hands to the desktop. Each case builds a record whose photo
 * addresses point at that server, opens a dialog on it, and then compares tiles with the colours
 * the server sends, or the request log with the addresses it expected. Requests are seen on both
 * sides: in the manager's log of what was asked and in the server's count of what arrived. Both,
 * like the thumbnail cache and the list of caught links, are shared by the cases, so the set-up
 * before each case has to start them afresh.
 */
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "modalanswerer.h"
#include "recordingmanager.h"
#include "resultdialog.h"
#include "searchreply.h"
#include "servicedocument.h"
#include "testimages.h"
#include "testnetwork.h"
#include "thumbnailcache.h"
#include "thumbnailprovider.h"
#include "urlcatcher.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkReply>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTextBrowser>
#include <QTextTable>
#include <QtTest>

namespace {

// Reads one pixel to stand for the whole picture, which suits the single-coloured test images. A
// tile with no picture gives an invalid colour, equal to none of the expected ones, so a polling
// comparison goes on waiting instead of failing on a null image.
QColor colourOf(const QVariant &decoration)
{
    const QPixmap pixmap = decoration.value<QPixmap>();
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(5, 5);
}

} // namespace

// Qt Test runs the private slots as cases, with init() before every one and before every data row.
// A slot ending in _data fills the table for the slot of the same name.
class CriminalDetailsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void form();
    void withoutPhotos();
    void onePhoto();
    void threePhotos();
    void viewerFetchesFullSize();
    void failedThumbnailStaysClickable();
    void viewerKeys();
    void closedDialogIsFreed();
    void stripAsksInSlices();
    void anotherRecordLetsGo();
    void bgcolor_data();
    void bgcolor();
    void pageTemplate();
    void opensAtTheTop();
    void openedFromResults();
    void links_data();
    void links();
    void linkNobodyOpens_data();
    void linkNobodyOpens();
    void embeddedImages();
    void pageLinkEscaped();

private:
    Criminal recordWith(const QList<QByteArray> &paths); // full-size paths on the test server
    QListWidget *strip(CriminalDetailsDialog &d)
    {
        return d.findChild<QListWidget *>(QStringLiteral("photosListWidget"));
    }

    // The server belongs to this object: the plain pointer below is borrowed from it and must not
    // be used after network.reset().
    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    RecordingManager *manager = nullptr;
    ThumbnailProvider *thumbnails = nullptr;
    // The list also holds schemes the dialog must refuse, such as file and javascript. If one of
    // them were opened by mistake, the catcher would record it and the case would fail, instead of
    // the link reaching the desktop of the machine running the tests.
    UrlCatcher catcher {{"http", "https", "mailto", "file", "smb", "javascript", "qrc", "ftp"}};
    QTemporaryDir files;
};

void CriminalDetailsDialogTest::initTestCase()
{
    // The order matters: the network set-up takes the manager, the server comes out of the
    // network, and the provider downloads through the same manager, so its requests show up in
    // manager->seen.
    manager = new RecordingManager;
    network = std::make_unique<TestNetwork>(this, manager);
    server = network->server();
    thumbnails = new ThumbnailProvider(manager);
}

void CriminalDetailsDialogTest::cleanupTestCase()
{
    // The provider goes first, while the network it downloads through is still there.
    delete thumbnails;
    network.reset();
}

void CriminalDetailsDialogTest::init()
{
    // A fresh provider, once the pictures an earlier case asked for have come: the old one
    // would share them with this case.
    QVERIFY(waitForReplies(manager));
    delete thumbnails;
    thumbnails = new ThumbnailProvider(manager);
    network->reset(TestNetwork::KeepConnections);
    // Cases compare exact request and link counts, so leftovers from the case before would break
    // them.
    manager->seen.clear();
    catcher.opened.clear();
    // Each full-size photo is the dark shade of its thumbnail, so one pixel tells which of the two
    // was fetched: red means a-150x150.png, dark red means a.png. No route is set for
    // /p/missing.png, which the cases use as the photo that fails.
    const QList<QPair<QByteArray, QColor>> pictures {
        {"/p/a-150x150.png", Qt::red},   {"/p/a.png", Qt::darkRed},
        {"/p/b-150x150.png", Qt::green}, {"/p/b.png", Qt::darkGreen},
        {"/p/c-150x150.png", Qt::blue},  {"/p/c.png", Qt::darkBlue}};
    for (const auto &picture : pictures) {
        HttpsServer::Route route;
        route.body = pngOf(picture.second);
        route.contentType = "image/png";
        server->setRoute(picture.first, route);
    }
}

// Builds a complete record, with two addresses for each path given. An empty list gives a record
// without photos. The addresses contain the server's base URL, so this can only be called once
// initTestCase() has set the server.
Criminal CriminalDetailsDialogTest::recordWith(const QList<QByteArray> &paths)
{
    Criminal c;
    c.id = 7;
    c.name = QStringLiteral("Иванов Иван");
    c.transliteratedName = QStringLiteral("Ivanov Ivan");
    c.country = QStringLiteral("Украина");
    c.address = QStringLiteral("Киев, ул. Садовая, 1");
    c.phone = QStringLiteral("+380 44 123, +380 44 456");
    c.description = QStringLiteral("<p>Tall</p>");
    c.pageUrl = QUrl(QStringLiteral("https://example.test/criminal/ivanov/"));
    const QString base = QString::fromLatin1(server->baseUrl());
    for (const QByteArray &path : paths) {
        // Photo i has its thumbnail at index 2 * i and its full size at 2 * i + 1. With a.png and
        // b.png, index 2 is b-150x150.png and index 3 is b.png. The index arithmetic in the cases
        // below relies on this order.
        c.photoUrls << QUrl(base + thumbnailPath(QString::fromLatin1(path)))
                    << QUrl(base + QString::fromLatin1(path));
    }
    return c;
}

void CriminalDetailsDialogTest::form()
{
    Criminal c = recordWith({});
    // The dialog gets a pointer to the record, here and in the other cases. The record is declared
    // first so that it is destroyed after the dialog.
    CriminalDetailsDialog dialog(&c, thumbnails);
    QCOMPARE(dialog.objectName(), QStringLiteral("CriminalDetailsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Suspect Details"));
    QCOMPARE(dialog.size(), QSize(674, 525));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    // The mask leaves only the window type bits, so hints such as title bar buttons do not matter.
    // Qt::Dialog would fail here: its type bits contain those of Qt::Window and one more.
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(dialog.isSizeGripEnabled());
    const QList<QPair<QString, QString>> fields {
        {"nameLineEdit", c.name},
        {"transliteratedNameLineEdit", c.transliteratedName},
        {"countryLineEdit", c.country},
        {"addressLineEdit", c.address},
        {"phoneLineEdit", c.phone}};
    for (const auto &field : fields) {
        auto *edit = dialog.findChild<QLineEdit *>(field.first);
        // The check comes before the pointer is used and names the field, so a renamed widget
        // gives a readable failure and not a crash.
        QVERIFY2(edit, qPrintable(field.first));
        QVERIFY(edit->isReadOnly());
        QCOMPARE(edit->text(), field.second);
    }
    const QList<QPair<QString, QString>> labels {
        {"nameLabel", "&Name"},
        {"transliteratedNameLabel", "&Transliterated Name"},
        {"countryLabel", "&Country"},
        {"addressLabel", "&Address"},
        {"phoneLabel", "&Phone"},
        {"urlLabel", "URL"},
        {"descriptionLabel", "&Description"}};
    for (const auto &label : labels)
        QCOMPARE(dialog.findChild<QLabel *>(label.first)->text(), label.second);
    // The buddy is what the label's Alt+D shortcut moves the focus to.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("descriptionLabel"))->buddy()->objectName(),
             QStringLiteral("descriptionTextBrowser"));
    auto *list = strip(dialog);
    QCOMPARE(list->minimumHeight(), 175);
    QCOMPARE(list->maximumHeight(), 175);
    QCOMPARE(list->flow(), QListView::LeftToRight);
    QCOMPARE(list->gridSize(), QSize(155, 150));
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Record navigation is there only for a window that walks its rows.
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("previousRecordButton"))->isHidden());
    // isHidden() is the right question for a dialog that has not been shown: isVisible() would be
    // false for every child, hidden on purpose or not.
    QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("nextRecordButton"))->isHidden());
    auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"));
    QCOMPARE(browser->sizePolicy().verticalStretch(), 1);
    // With both properties off a click only emits anchorClicked(). The browser neither loads the
    // target in place of the description nor passes it to the desktop, so the decision stays with
    // the dialog.
    QVERIFY(!browser->openLinks());
    QVERIFY(!browser->openExternalLinks());
}

void CriminalDetailsDialogTest::withoutPhotos()
{
    Criminal c = recordWith({});
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(strip(dialog)->isHidden());
    // Return on the empty strip must not open a viewer. The dialog is application modal itself, so
    // it stays the active modal widget unless another modal window comes up over it.
    QTest::keyClick(strip(dialog), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    QVERIFY(manager->seen.isEmpty());
}

void CriminalDetailsDialogTest::onePhoto()
{
    Criminal c = recordWith({"/p/a.png"});
    // No route serves yellow, so a yellow tile can only have come from the cache.
    QPixmap fromTable(150, 150);
    fromTable.fill(Qt::yellow);
    // The cache is filled before the dialog is built, because the tile is checked right after
    // construction, before any event has been processed.
    thumbnails->cache()->insert(c.photoUrls[0], fromTable);
    CriminalDetailsDialog dialog(&c, thumbnails);
    QCOMPARE(strip(dialog)->count(), 1);
    QCOMPARE(colourOf(strip(dialog)->item(0)->data(Qt::DecorationRole)), QColor(Qt::yellow));
    QCOMPARE(strip(dialog)->viewport()->cursor().shape(), Qt::PointingHandCursor);
    // The table's thumbnail is neither fetched again nor replaced; the full-size photo waits
    // for the viewer.
    QCoreApplication::processEvents(); // a turn of the event loop: the strip asks for what it lacks
    QVERIFY(manager->seen.isEmpty());
    bool answered = false;
    // Loads the same address straight from the image loader, which brings the red picture from the
    // server. The tile must stay yellow even though a newer picture for its address has arrived.
    const ImageRequest request = thumbnails->imageLoader()->loadImage(
        c.photoUrls[0], QSize(), QNetworkRequest::NormalPriority,
        [&](const QPixmap &, const QByteArray &) { answered = true; });
    QTRY_VERIFY(answered);
    QCOMPARE(colourOf(strip(dialog)->item(0)->data(Qt::DecorationRole)), QColor(Qt::yellow));

    // Evicted from the shared cache (or never loaded): the placeholder, and it is asked for.
    thumbnails->cache()->clear();
    manager->seen.clear();
    CriminalDetailsDialog again(&c, thumbnails);
    again.show();
    // Checked before the event loop runs again, so this is the placeholder. It already has the
    // full tile size, and the strip does not shift when the real picture comes.
    QCOMPARE(strip(again)->item(0)->data(Qt::DecorationRole).value<QPixmap>().size(),
             QSize(150, 150));
    QTRY_COMPARE(manager->seen.size(), 1); // the full-size photo is the viewer's
    QCOMPARE(manager->seen[0].url, c.photoUrls[0]);
    QCOMPARE(manager->seen[0].priority, QNetworkRequest::NormalPriority); // in view
    // Red is the thumbnail. Dark red would mean that the strip had fetched the full-size photo.
    QTRY_COMPARE(colourOf(strip(again)->item(0)->data(Qt::DecorationRole)), QColor(Qt::red));
    QVERIFY(thumbnails->cache()->contains(c.photoUrls[0]));
}

void CriminalDetailsDialogTest::threePhotos()
{
    Criminal c = recordWith({"/p/a.png", "/p/b.png", "/p/missing.png"});
    QPixmap fromTable(150, 150);
    fromTable.fill(Qt::yellow);
    thumbnails->cache()->insert(c.photoUrls[0], fromTable);
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(strip(dialog)->count(), 3);
    QTRY_COMPARE(manager->seen.size(), 2); // the thumbnails the table did not have
    // Photo 0 was in the cache, so the two requests are for photos 1 and 2: i = 0 gives index 2, i
    // = 1 gives index 4, both thumbnails.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(manager->seen[i].url, c.photoUrls[2 * i + 2]);
        QCOMPARE(manager->seen[i].priority, QNetworkRequest::NormalPriority);
    }
    QTRY_COMPARE(server->requestCount(), 2);
    QTRY_COMPARE(colourOf(strip(dialog)->item(1)->data(Qt::DecorationRole)), QColor(Qt::green));
    // The strip's thumbnails are shared with the result tables; a failed one is not kept.
    QVERIFY(thumbnails->cache()->contains(c.photoUrls[2]));
    // The failed tile shows the broken-picture mark, as big as any other tile.
    QTRY_COMPARE(strip(dialog)->item(2)->data(Qt::DecorationRole).value<QPixmap>().cacheKey() != 0,
                 true);
    // Compared as images, because two pixmaps with equal pixels need not share a cache key.
    QCOMPARE(strip(dialog)->item(2)->data(Qt::DecorationRole).value<QPixmap>().toImage(),
             brokenPhotoMark().toImage());
    QCOMPARE(strip(dialog)->visualItemRect(strip(dialog)->item(2)).size(),
             strip(dialog)->visualItemRect(strip(dialog)->item(1)).size());
    QVERIFY(!thumbnails->cache()->contains(c.photoUrls[4]));
}

void CriminalDetailsDialogTest::viewerFetchesFullSize()
{
    HttpsServer::Route slow;
    // A size of 300 by 200 cannot be confused with a 150 by 150 tile, so it proves that the viewer
    // shows the full-size photo and not an enlarged thumbnail. The delay of 200 ms leaves time to
    // read the loading text first.
    slow.body = pngOf(Qt::darkRed, QSize(300, 200));
    slow.contentType = "image/png";
    slow.delayMs = 200;
    server->setRoute("/p/a.png", slow);
    Criminal c = recordWith({"/p/a.png", "/p/b.png"});
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QString loading;
    QSize seen;
    // Set up before the click, so that the answer is waiting when the viewer opens. The callback
    // only stores what it saw: a failed QCOMPARE inside it would return from the lambda, not from
    // the test.
    ModalAnswerer answer(QStringLiteral("Photos – 1 / 2"), [&](QWidget *viewer) {
        auto *label = viewer->findChild<QLabel *>(QStringLiteral("photoLabel"));
        loading = label->text();
        waitUntil([&] { return !label->pixmap(Qt::ReturnByValue).isNull(); });
        seen = label->pixmap(Qt::ReturnByValue).size();
        // Closes the viewer, so that the case can go on to its checks.
        static_cast<QDialog *>(viewer)->reject();
    });
    // Item rectangles are in viewport coordinates, which is why the click goes to the viewport and
    // not to the list itself.
    const QRect first = strip(dialog)->visualItemRect(strip(dialog)->item(0));
    QTest::mouseClick(strip(dialog)->viewport(), Qt::LeftButton, {}, first.center());
    QVERIFY(answer.answered());
    QCOMPARE(loading, QStringLiteral("Loading the photo…"));
    QCOMPARE(seen, QSize(300, 200));
}

void CriminalDetailsDialogTest::failedThumbnailStaysClickable()
{
    Criminal c = recordWith({"/p/a.png", "/p/missing.png"});
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTRY_VERIFY(!strip(dialog)->item(1)->data(Qt::DecorationRole).value<QPixmap>().isNull());
    QString shown;
    // The title counts from one, so row 1 of the strip is photo 2. Finding this title also proves
    // that the click opened the viewer at the tile that was hit, not at the first one.
    ModalAnswerer answer(QStringLiteral("Photos – 2 / 2"), [&](QWidget *viewer) {
        auto *label = viewer->findChild<QLabel *>(QStringLiteral("photoLabel"));
        // The full-size address has no route either. The text changes from the loading message to
        // the error once that request fails.
        waitUntil([&] { return label->text() != QStringLiteral("Loading the photo…"); });
        shown = label->text();
        static_cast<QDialog *>(viewer)->reject();
    });
    const QRect tile = strip(dialog)->visualItemRect(strip(dialog)->item(1));
    QTest::mouseClick(strip(dialog)->viewport(), Qt::LeftButton, {}, tile.center());
    QVERIFY(answer.answered());
    QCOMPARE(shown, QStringLiteral("The photo could not be loaded."));
}

void CriminalDetailsDialogTest::viewerKeys()
{
    Criminal c = recordWith({"/p/a.png", "/p/b.png"});
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListWidget *list = strip(dialog);
    list->setCurrentRow(1);
    // The keypad's Enter opens nothing: a viewer it opened would be a modal window nobody
    // expects, which fails the test.
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeModalWidget(), &dialog);
    ModalAnswerer answer(QStringLiteral("Photos – 2 / 2"),
                         [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
    // The main Return key opens the viewer at the current row: row 1, so the title says 2 / 2.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(answer.answered());
}

void CriminalDetailsDialogTest::closedDialogIsFreed()
{
    HttpsServer::Route slow;
    slow.body = pngOf(Qt::green);
    slow.contentType = "image/png";
    // Two seconds keep this thumbnail under way while the other one arrives and the dialog is
    // closed.
    slow.delayMs = 2000;
    server->setRoute("/p/b-150x150.png", slow);
    Criminal c = recordWith({"/p/a.png", "/p/b.png"});
    const QList<QUrl> urls = c.photoUrls;
    // Created with new because the dialog deletes itself on close; one on the stack would be
    // destroyed twice. The QPointer turns null when that happens, which is what the case waits
    // for.
    QPointer<CriminalDetailsDialog> first = new CriminalDetailsDialog(&c, thumbnails);
    first->show();
    QVERIFY(first->testAttribute(Qt::WA_DeleteOnClose));
    // Both downloads must have reached the server before the close, or there would be nothing to
    // stop.
    QTRY_COMPARE(server->requestCount(), 2);
    QTRY_VERIFY(thumbnails->cache()->contains(c.photoUrls[0]));
    first->close(); // before the slow download ended
    QTRY_VERIFY(first.isNull());
    // Nobody else wanted it: stopped, not left downloading for nobody.
    QTRY_VERIFY(manager->findChildren<QNetworkReply *>().isEmpty());
    QCOMPARE(thumbnails->state(c.photoUrls[2]), ThumbnailProvider::NotAsked);

    // Opened again: what came is still there, what was stopped is asked anew.
    server->setRoute("/p/b-150x150.png", HttpsServer::Route::picture(pngOf(Qt::green)));
    // This dialog is not closed in the case, so the scoped pointer deletes it.
    QScopedPointer<CriminalDetailsDialog> second(new CriminalDetailsDialog(&c, thumbnails));
    second->show();
    QCOMPARE(colourOf(strip(*second)->item(0)->data(Qt::DecorationRole)), QColor(Qt::red));
    QTRY_COMPARE(colourOf(strip(*second)->item(1)->data(Qt::DecorationRole)), QColor(Qt::green));
    // Three in all: a and b for the first dialog, then b again for the second. A fourth would mean
    // that the cached picture was fetched again. The server counts three as well, since the
    // stopped request had already arrived there.
    QCOMPARE(manager->seen.size(), 3);
    QCOMPARE(server->requestCount(), 3);
    QCOMPARE(c.photoUrls, urls); // the record is untouched
    QCOMPARE(c.name, QStringLiteral("Иванов Иван"));
}

// Walking on to another record stops what the one left behind still fetched.
void CriminalDetailsDialogTest::anotherRecordLetsGo()
{
    HttpsServer::Route slow = HttpsServer::Route::picture(pngOf(Qt::green));
    slow.delayMs = 2000;
    server->setRoute("/p/b-150x150.png", slow);
    // Both records outlive the dialog, which is given a pointer to one and then to the other.
    Criminal first = recordWith({"/p/b.png"});
    Criminal second = recordWith({"/p/c.png"});
    CriminalDetailsDialog dialog(&first, thumbnails);
    dialog.show();
    // Waits until the slow request is really under way, so that the switch has something to
    // cancel.
    QTRY_COMPARE(server->requestCount(), 1);
    dialog.showRecord(&second);
    // The blue tile comes long before the slow reply is due: the new record does not wait for the
    // old one's download.
    QTRY_COMPARE(colourOf(strip(dialog)->item(0)->data(Qt::DecorationRole)), QColor(Qt::blue));
    QCOMPARE(thumbnails->state(first.photoUrls[0]), ThumbnailProvider::NotAsked);
    QTRY_VERIFY(manager->findChildren<QNetworkReply *>().isEmpty());
    // One tile, not two: the new record's photos replace the old ones and are not added to them.
    QCOMPARE(strip(dialog)->count(), 1);
}

// A record of 200 photos: the tiles in view are asked for first, the rest a slice at a time,
// never all in one turn of the event loop.
void CriminalDetailsDialogTest::stripAsksInSlices()
{
    // One route answers for the whole path, so the 200 pictures need no routes of their own.
    server->setRoute("/many/", HttpsServer::Route::picture(pngOf(Qt::darkCyan)));
    QList<QByteArray> paths;
    for (int i = 0; i < 200; ++i)
        paths << "/many/" + QByteArray::number(i) + ".png";
    Criminal c = recordWith(paths);
    // Counts the thumbnails that have been asked for, whatever became of them since. It steps by
    // two to skip the full-size addresses; each comparison adds 0 or 1.
    const auto asked = [&] {
        int count = 0;
        for (int i = 0; i < c.photoUrls.size(); i += 2)
            count += thumbnails->state(c.photoUrls[i]) != ThumbnailProvider::NotAsked;
        return count;
    };
    int mostInOneTurn = 0, before = 0;
    QTimer turns; // a zero timer fires once per turn of the event loop
    connect(&turns, &QTimer::timeout, this, [&] {
        const int now = asked();
        // The growth since the previous tick is what one turn asked for: a count going from 24 to
        // 48 gives 24. The largest such step is kept.
        mostInOneTurn = qMax(mostInOneTurn, now - before);
        before = now;
    });
    // Started before the dialog exists, so that requests made in its constructor are counted in
    // the first step too.
    turns.start(0);
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.resize(600, 500);
    dialog.show();
    QListWidget *list = strip(dialog);
    // Reaching 200 shows that the tiles out of view are asked for without anybody scrolling to
    // them.
    QTRY_COMPARE(asked(), 200);
    turns.stop();
    QVERIFY2(mostInOneTurn <= 40, QByteArray::number(mostInOneTurn).constData());

    // The first to go out are the tiles in view.
    QList<int> inView;
    for (int tile = 0; tile < list->count(); ++tile)
        if (list->visualItemRect(list->item(tile)).intersects(list->viewport()->rect()))
            inView << tile;
    // If all tiles were in view, or none, the order checked below would prove nothing.
    QVERIFY(!inView.isEmpty() && inView.size() < 40);
    // Looks no further than the transfer limit for one host, or the number of tiles in view if
    // that is smaller. Tile inView[i] has its thumbnail at twice its row: tile 3 is index 6.
    for (int i = 0; i < qMin(int(inView.size()), kMaxPictureTransfersPerHost); ++i) {
        QCOMPARE(manager->seen[i].url, c.photoUrls[2 * inView[i]]);
        QCOMPARE(manager->seen[i].priority, QNetworkRequest::NormalPriority);
    }
    // The last tile gets its picture as well, so the slices run to the end of the strip.
    QTRY_COMPARE(colourOf(list->item(199)->data(Qt::DecorationRole)), QColor(Qt::darkCyan));
}

// The rows fix a plain text replacement: a lower-case bgcolor with double quotes gets a # unless
// it has one. It does not look at the value, so red becomes #red, and other spellings of the
// attribute are left as they are.
void CriminalDetailsDialogTest::bgcolor_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare hex") << "bgcolor=\"ffcc00\""
                              << "bgcolor=\"#ffcc00\"";
    QTest::newRow("already hashed") << "bgcolor=\"#ffcc00\""
                                    << "bgcolor=\"#ffcc00\"";
    QTest::newRow("upper case untouched") << "BGCOLOR=\"ffcc00\""
                                          << "BGCOLOR=\"ffcc00\"";
    QTest::newRow("name hashed too") << "bgcolor=\"red\""
                                     << "bgcolor=\"#red\"";
    QTest::newRow("single quotes untouched") << "bgcolor='ffcc00'"
                                             << "bgcolor='ffcc00'";
}

void CriminalDetailsDialogTest::bgcolor()
{
    QFETCH(QString, attribute);
    QFETCH(QString, expected);
    const QString cell = QStringLiteral("<table><tr><td %1>x</td></tr></table>");
    const QString page = descriptionPage(cell.arg(attribute), QString());
    // The same cell text is used for input and expectation, so everything around the attribute has
    // to come through unchanged.
    QVERIFY2(page.contains(cell.arg(expected)), qPrintable(page));
}

void CriminalDetailsDialogTest::pageTemplate()
{
    // The second argument is a further part of the page. When it is empty the rule that separates
    // the parts is left out as well; otherwise two line breaks and the rule stand between them.
    const QString page = descriptionPage(QStringLiteral("<p>a</p>"), QString());
    QVERIFY(page.startsWith(QLatin1String(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
        "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n<html><head><link rel=\"stylesheet\" "
        "type=\"text/css\" href=\":/resources/style.css\"/></head><body><p>a</p></body></html>")));
    QVERIFY(!page.contains(QLatin1String("<hr/>")));
    QVERIFY(descriptionPage(QStringLiteral("a"), QStringLiteral("b"))
                .contains(QLatin1String("<body>a<br/><br/><hr/>b</body>")));

    // Rendered: the bundle's style sheet applies and a bare colour shows as that colour.
    Criminal c = recordWith({});
    c.description = QStringLiteral("<table><tr><td bgcolor=\"ffcc00\">x</td></tr></table>");
    CriminalDetailsDialog dialog(&c, thumbnails);
    QTextDocument *document
        = dialog.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"))->document();
    QTextCursor cursor(document);
    // A text document has an empty block in front of a leading table. The next block is in the
    // first cell, and only from there does currentTable() return the table.
    cursor.movePosition(QTextCursor::NextBlock);
    QTextTable *table = cursor.currentTable();
    QVERIFY(table);
    QCOMPARE(table->cellAt(0, 0).format().background().color(), QColor(0xff, 0xcc, 0x00));
    // The description speaks in the window's font size.
    const QTextCharFormat text = table->cellAt(0, 0).firstCursorPosition().charFormat();
    // A size of 0 means that the text sets none and takes the document's default font, which the
    // next line compares with the window's.
    QVERIFY(text.fontPointSize() == 0 || text.fontPointSize() == dialog.font().pointSizeF());
    QCOMPARE(document->defaultFont().pointSizeF(), dialog.font().pointSizeF());
}

void CriminalDetailsDialogTest::opensAtTheTop()
{
    Criminal c = recordWith({});
    c.description.clear();
    for (int i = 0; i < 300; ++i)
        c.description += QStringLiteral("<p>Paragraph %1 of a long description.</p>").arg(i);
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"));
    // Makes sure there is something to scroll. With a text that fits, the position would be 0
    // whatever the dialog did.
    QVERIFY(browser->verticalScrollBar()->maximum() > 0);
    // The cursor matters as well as the scroll bar: one left at the end could pull the view down
    // as soon as it is made visible.
    QCOMPARE(browser->textCursor().position(), 0);
    QCOMPARE(browser->verticalScrollBar()->value(), 0);
}

void CriminalDetailsDialogTest::openedFromResults()
{
    QList<Criminal> records {recordWith({"/p/a.png", "/p/b.png"}), recordWith({})};
    records[1].name = QStringLiteral("Second");
    auto *dataLoader = new DataLoader(manager);
    auto *model = new CriminalDataModel(dataLoader);
    model->setCriminals(records, 2);
    ResultDialog results(model, thumbnails);
    results.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results));
    auto *table = results.findChild<QTableView *>();
    const QRect row1 = table->visualRect(model->index(1, 1));
    // The first press of a double click arrives as a click of its own, so both are sent. Exactly
    // one dialog may come out of the pair.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row1.center());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row1.center());
    QList<CriminalDetailsDialog *> opened = results.findChildren<CriminalDetailsDialog *>();
    QCOMPARE(opened.size(), 1);
    QVERIFY(opened[0]->isVisible());
    QCOMPARE(opened[0]->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->text(),
             QStringLiteral("Second"));
    // The plain pointer in the list dangles once the dialog has deleted itself. The QPointer can
    // still be asked, and the list is filled anew before it is used again.
    QPointer<CriminalDetailsDialog> closed = opened[0];
    closed->close();
    QTRY_VERIFY(closed.isNull()); // deleted; its record stays in the model
    QCOMPARE(model->criminal(1)->name, QStringLiteral("Second"));
    QCOMPARE(model->rowCount(), 2);

    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Return);
    opened = results.findChildren<CriminalDetailsDialog *>();
    QCOMPARE(opened.size(), 1);
    // The dialog shows the model's record itself.
    QCOMPARE(opened[0]->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->text(),
             model->criminal(0)->name);
    closed = opened[0];
    closed->close();
    QTRY_VERIFY(closed.isNull());
    // As in the photo strip, only the main Return key opens something, not the keypad's Enter.
    QTest::keyClick(table, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(results.findChildren<CriminalDetailsDialog *>().size(), 0);
    // Clearing the selection leaves the view's current row in place. Return must therefore go by
    // the selection, or it would open a row that no longer looks chosen.
    table->clearSelection();
    QTest::keyClick(table, Qt::Key_Return);
    QCOMPARE(results.findChildren<CriminalDetailsDialog *>().size(), 0);
}

// Web links need a host and pass through unchanged. Mail links are cut down to the first recipient
// and the subject. Everything else, including an address without a scheme, opens nothing.
void CriminalDetailsDialogTest::links_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("handed"); // what the handler gets; empty: the link as it is
    QTest::newRow("https") << "https://example.test/page" << true << QString();
    QTest::newRow("http") << "http://example.test/" << true << QString();
    QTest::newRow("mailto") << "mailto:someone@example.test" << true << QString();
    QTest::newRow("file") << "file:///etc/passwd" << false << QString();
    QTest::newRow("UNC-like") << "//server/share/x" << false << QString();
    QTest::newRow("backslash UNC") << "\\\\server\\share" << false << QString();
    QTest::newRow("relative") << "etc/passwd" << false << QString();
    QTest::newRow("absolute path") << "/etc/passwd" << false << QString();
    QTest::newRow("javascript") << "javascript:alert(1)" << false << QString();
    QTest::newRow("smb") << "smb://server/share" << false << QString();
    QTest::newRow("qrc") << "qrc:/resources/style.css" << false << QString();
    QTest::newRow("https without host") << "https:///etc/passwd" << false << QString();
    // The address before the question mark is kept, while the attachment and the copies are
    // dropped.
    QTest::newRow("mail with attachment and copies")
        << "mailto:x@example.test?attach=/home/user/.ssh/id_rsa&cc=y@example.test&bcc=z@e.test"
        << true << "mailto:x@example.test";
    // The body is dropped and the subject kept, with its key in lower case.
    QTest::newRow("mail with subject and body")
        << "mailto:x@example.test?body=run%20this&Subject=Hello%20there" << true
        << "mailto:x@example.test?subject=Hello%20there";
    // The encoded line break, %0D%0A, becomes a single space, and the colon and the at sign are
    // encoded. What would have been a second header stays part of the subject text.
    QTest::newRow("subject with a header in it")
        << "mailto:x@example.test?subject=Hi%0D%0ABcc:%20z@e.test" << true
        << "mailto:x@example.test?subject=Hi%20Bcc%3A%20z%40e.test";
    QTest::newRow("second recipient") << "mailto:x@example.test,y@example.test" << true
                                      << "mailto:x@example.test";
    // The comma counts as a separator when it is percent-encoded too.
    QTest::newRow("encoded second recipient") << "mailto:x@example.test%2Cy@example.test" << true
                                              << "mailto:x@example.test";
    // Nothing stands before the question mark, and a recipient in the query does not count, so
    // there is no one to write to and the link is not opened.
    QTest::newRow("recipient only in the query") << "mailto:?to=y@example.test" << false
                                                 << QString();
    QTest::newRow("recipient added in the query") << "mailto:x@example.test?to=y@example.test"
                                                  << true << "mailto:x@example.test";
}

void CriminalDetailsDialogTest::links()
{
    QFETCH(QString, href);
    QFETCH(bool, opens);
    QFETCH(QString, handed);
    Criminal c = recordWith({});
    // The large type and the long text give a wide target for the click. Escaping the address
    // keeps its ampersands intact inside the attribute.
    c.description
        = QStringLiteral("<p style=\"font-size:40pt\"><a href=\"%1\">LINKLINKLINK</a></p>")
              .arg(href.toHtmlEscaped());
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"));
    QTextCursor cursor(browser->document());
    cursor.movePosition(QTextCursor::NextBlock);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
    const QPoint inLink = browser->cursorRect(cursor).center();
    // Confirms that the point lies on the link and that the address came through the HTML
    // unchanged. Otherwise a refused link could pass merely because the click missed.
    QCOMPARE(browser->anchorAt(inLink), href);
    const QString before = browser->toHtml();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, inLink);
    QTRY_COMPARE(catcher.opened.size(), opens ? 1 : 0);
    // For a refused link the list is empty and first() must not be called. The fully encoded form
    // is compared, so that a difference in percent-encoding shows.
    if (opens)
        QCOMPARE(catcher.opened.first().toString(QUrl::FullyEncoded),
                 handed.isEmpty() ? QUrl(href).toString(QUrl::FullyEncoded) : handed);
    QCOMPARE(browser->toHtml(), before); // it never navigates
}

void CriminalDetailsDialogTest::linkNobodyOpens_data()
{
    QTest::addColumn<bool>("pageLink"); // else a link in the description
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("shown"); // and copied
    // Left blank here and filled in by the case, because the page address comes from the record.
    QTest::newRow("page link") << true << QString() << QString();
    QTest::newRow("mail link") << false
                               << QStringLiteral("mailto:x@example.test?cc=y@example.test")
                               << QStringLiteral("x@example.test");
}

void CriminalDetailsDialogTest::linkNobodyOpens()
{
    QFETCH(bool, pageLink);
    QFETCH(QString, link);
    QFETCH(QString, shown);
    Criminal c = recordWith({});
    if (pageLink)
        shown = link = c.pageUrl.toString();
    const QString scheme = QUrl(link).scheme();
    // Takes the catcher off this one scheme, so that it does not accept the link and the dialog
    // has to report that nothing opened it.
    QDesktopServices::unsetUrlHandler(scheme);
    QApplication::clipboard()->clear();
    ModalAnswerer answer(QStringLiteral("Link Not Opened"), [](QWidget *dialog) {
        // Presses the Copy button by its text, which puts the link on the clipboard that was
        // emptied above.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("&Copy"))
                button->click();
        }
    });
    CriminalDetailsDialog dialog(&c, thumbnails);
    if (pageLink)
        emit dialog.findChild<QLabel *>(QStringLiteral("urlLinkLabel"))->linkActivated(link);
    else
        emit dialog.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"))
            ->anchorClicked(QUrl(link));
    // The handler goes back before the checks: a failed check returns from the function at once,
    // and the later cases would then run without their catcher.
    QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    QVERIFY(answer.answered());
    QVERIFY2(answer.seenText.contains(shown), qPrintable(answer.seenText));
    // The page link is copied whole. Of the mail link only the address is copied, without the
    // scheme and the copy recipient.
    QCOMPARE(QApplication::clipboard()->text(), shown);
}

void CriminalDetailsDialogTest::embeddedImages()
{
    const QByteArray small = "data:image/png;base64," + pngOf(Qt::red, QSize(12, 8)).toBase64();
    Criminal c = recordWith({});
    c.description = QStringLiteral("<img src=\"%1\">").arg(QString::fromLatin1(small));
    CriminalDetailsDialog dialog(&c, thumbnails);
    auto *browser = dialog.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"));
    // Asks the document for the picture under its own data address, the way the browser does when
    // it draws the text.
    const QImage shown
        = browser->document()
              ->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(small)))
              .value<QImage>();
    QCOMPARE(shown.size(), QSize(12, 8));

    // A header declaring a huge canvas is dropped before decoding.
    const QByteArray bomb = "data:image/png;base64," + pngDeclaring(20000, 20000).toBase64();
    Criminal d = recordWith({});
    d.description = QStringLiteral("<img src=\"%1\">").arg(QString::fromLatin1(bomb));
    CriminalDetailsDialog second(&d, thumbnails);
    auto *other = second.findChild<QTextBrowser *>(QStringLiteral("descriptionTextBrowser"));
    QCOMPARE(other->document()
                 ->resource(QTextDocument::ImageResource, QUrl(QString::fromLatin1(bomb)))
                 .value<QImage>(),
             refusedImageMark());
}

void CriminalDetailsDialogTest::pageLinkEscaped()
{
    // Once the JSON is read, the second value is "><b>x</b>. Put unescaped into the link, its
    // quote would end the href attribute and the rest would become markup.
    const SearchPage page = parseSearchReply(R"([1,[[1,"\"><b>x</b>"]]])", 0);
    Criminal c = page.records.first();
    CriminalDetailsDialog dialog(&c, thumbnails);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("urlLinkLabel"));
    QCOMPARE(label->textFormat(), Qt::RichText);
    QVERIFY(!label->openExternalLinks());
    // Renders the label's HTML in a separate document. If the plain text equals the address, every
    // special character was shown as text and none was taken for a tag.
    QTextDocument rendered;
    rendered.setHtml(label->text());
    QCOMPARE(rendered.toPlainText(), c.pageUrl.toString());
    QVERIFY(!label->text().contains(QLatin1String("<b>")));
    // The one anchor points at the record's page, and opens it.
    QTextCursor cursor(&rendered);
    // A cursor reports the format of the character before it. At the very start there is none, so
    // it steps over one character to be inside the anchor.
    cursor.movePosition(QTextCursor::Right);
    const QString href = cursor.charFormat().anchorHref();
    QCOMPARE(QUrl(href), c.pageUrl);
    // Stands in for a click on the label. The address must reach the catcher exactly once and
    // unchanged.
    emit label->linkActivated(href);
    QCOMPARE(catcher.opened, QList<QUrl> {c.pageUrl});
}

// Supplies main() with the application object that widgets and the clipboard need. The include
// after it brings in the generated meta-object code, which has to be compiled here because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(CriminalDetailsDialogTest)
#include "tst_criminaldetailsdialog.moc"
