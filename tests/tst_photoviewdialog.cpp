/*
 * Drives the photo viewer with keys and clicks and checks what it requests, draws, saves and
 * copies. The network, its server and the recording manager last for the whole run, while init()
 * gives every case a new loader and puts the five standard photos back on the server, so a case
 * may replace routes freely. A case opens a dialog on a list of addresses, waits through the event
 * loop for the photo to be drawn and then acts on it. The last two tests check the functions for
 * file names and picture formats without opening a dialog.
 */
#include "accessibilitycheck.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "modalanswerer.h"
#include "photolabel.h"
#include "photoviewdialog.h"
#include "recordingmanager.h"
#include "testimages.h"
#include "testnetwork.h"

#include <QBuffer>
#include <QClipboard>
#include <QCommandLinkButton>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QtTest>

// The viewer against photos on the local HTTPS test server.
class PhotoViewDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void form();
    void navigationFetchesNeighboursOnly();
    void stableWindow();
    void fitAndZoom();
    void keyboardAndReader();
    void zoomDrawsWhatShows();
    void failures_data();
    void failures();
    void saveOriginalBytes_data();
    void saveOriginalBytes();
    void copy();
    void abandonedPhotosStop();
    void fileNames_data();
    void fileNames();
    void pictureFormats_data();
    void pictureFormats();

private:
    QList<QUrl> urls(const QList<QByteArray> &paths) const;
    // Empty as long as no photo is drawn, so the cases poll it to learn that a photo has arrived.
    QSize shownSize(PhotoViewDialog &dialog) const { return label(dialog)->drawnSize(); }
    // Found by object name: renaming the label in the dialog makes this null, and shownSize()
    // would then crash.
    PhotoLabel *label(PhotoViewDialog &dialog) const
    {
        return dialog.findChild<PhotoLabel *>(QStringLiteral("photoLabel"));
    }
    int requestsFor(const QByteArray &path) const;

    // The loader is deleted and remade here for each case. The server pointer is obtained from the
    // network and not deleted by this class.
    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    RecordingManager *manager = nullptr;
    ImageLoader *loader = nullptr;
    // Dialogs take an index from 0, titles and paths count from 1: index 3 is "/p/4.png", titled
    // "4 / 5".
    const QList<QByteArray> five {"/p/1.png", "/p/2.png", "/p/3.png", "/p/4.png", "/p/5.png"};
};

void PhotoViewDialogTest::initTestCase()
{
    manager = new RecordingManager;
    network = std::make_unique<TestNetwork>(this, manager);
    server = network->server();
}

void PhotoViewDialogTest::cleanupTestCase()
{
    // The loader was built on the manager that the network also uses, so it goes before the
    // network.
    delete loader;
    network.reset();
}

void PhotoViewDialogTest::init()
{
    // A fresh loader, once the photos an earlier case asked for have come: the old one would share
    // them with this case.
    QVERIFY(waitForReplies(manager));
    // Null before the first case, which delete accepts.
    delete loader;
    loader = new ImageLoader(manager);
    network->reset(TestNetwork::KeepConnections);
    // Emptied so that seen[0] is the first request of the coming case.
    manager->seen.clear();
    // The sizes all differ, so the drawn size alone tells which photo is up, provided that it is
    // not scaled. The fourth is large for the zoom and scroll cases, the fifth small to show that
    // fitting does not enlarge. The list runs in step with "five" and needs an entry for each
    // path.
    const QList<QPair<QColor, QSize>> pictures {{Qt::red, {100, 100}},
                                                {Qt::green, {300, 120}},
                                                {Qt::blue, {90, 250}},
                                                {Qt::yellow, {2000, 1500}},
                                                {Qt::cyan, {40, 40}}};
    for (int i = 0; i < five.size(); ++i) {
        HttpsServer::Route route;
        route.body = pngOf(pictures[i].first, pictures[i].second);
        route.contentType = "image/png";
        server->setRoute(five[i], route);
    }
}

// Paths begin with a slash and are already percent-encoded, as in
// "/media/uploads/2024/portrait%20one.png".
QList<QUrl> PhotoViewDialogTest::urls(const QList<QByteArray> &paths) const
{
    QList<QUrl> result;
    for (const QByteArray &path : paths)
        result << QUrl(QString::fromLatin1(server->baseUrl() + path));
    return result;
}

// Counts what reached the server, with the path compared byte for byte. A photo taken from the
// loader's store adds nothing, which is how the navigation test recognises a prefetched one.
int PhotoViewDialogTest::requestsFor(const QByteArray &path) const
{
    int count = 0;
    for (const HttpsServer::Request &request : server->requests())
        count += request.path == path;
    return count;
}

// The dialog is not shown and no event loop runs here, so the reply cannot be handled before the
// function ends. That makes the loading text and the disabled Save button at the end certain to be
// the starting state.
void PhotoViewDialogTest::form()
{
    PhotoViewDialog dialog(urls({"/p/1.png"}), 0, loader);
    QCOMPARE(dialog.objectName(), QStringLiteral("PhotoViewDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Photos – 1 / 1"));
    QVERIFY(dialog.isSizeGripEnabled());
    QVERIFY(!dialog.windowIcon().isNull());
    for (const char *name : {"prevButton", "nextButton"}) {
        auto *button = dialog.findChild<QCommandLinkButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->minimumWidth(), 32);
        QCOMPARE(button->maximumWidth(), 32);
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->iconSize(), QSize(24, 24));
        QVERIFY(!button->icon().isNull());
        QVERIFY(!button->isEnabled()); // a single photo
    }
    auto *prev = dialog.findChild<QCommandLinkButton *>(QStringLiteral("prevButton"));
    auto *next = dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"));
    QCOMPARE(prev->accessibleName(), QStringLiteral("Previous image"));
    QCOMPARE(next->accessibleName(), QStringLiteral("Next image"));
    QCOMPARE(prev->shortcut(), QKeySequence(Qt::Key_Left));
    QCOMPARE(next->shortcut(), QKeySequence(Qt::Key_Right));
    auto *save = dialog.findChild<QPushButton *>(QStringLiteral("saveButton"));
    QCOMPARE(save->text(), QStringLiteral("&Save Photo…"));
    QCOMPARE(save->shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("copyButton"))->text(),
             QStringLiteral("&Copy Photo"));
    // The shortcuts are looked up by key, not by object name. For Save and Copy the platform's
    // first binding is the one expected, Ctrl+S and Ctrl+C on Linux.
    QList<QKeySequence> keys;
    for (const QShortcut *shortcut : dialog.findChildren<QShortcut *>())
        keys << shortcut->key();
    for (const QKeySequence &key :
         {QKeySequence(QKeySequence::Save), QKeySequence(QKeySequence::Copy),
          QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Minus), QKeySequence(Qt::Key_0),
          QKeySequence(Qt::Key_1)})
        QVERIFY2(keys.contains(key), qPrintable(key.toString()));
    QCOMPARE(label(dialog)->text(), QStringLiteral("Loading the photo…"));
    QVERIFY(!save->isEnabled());
}

void PhotoViewDialogTest::navigationFetchesNeighboursOnly()
{
    PhotoViewDialog dialog(urls(five), 0, loader);
    dialog.show();
    dialog.activateWindow();
    // Shortcuts reach the active window, so being exposed would not be enough for the key presses
    // below.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *prev = dialog.findChild<QCommandLinkButton *>(QStringLiteral("prevButton"));
    auto *next = dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"));

    // The photo shown first, its neighbour ahead; nothing else.
    QCOMPARE(manager->seen.size(), 2);
    // The order counts as well as the priority: the visible photo is requested before the one
    // fetched ahead.
    QCOMPARE(manager->seen[0].url, urls(five)[0]);
    QCOMPARE(manager->seen[0].priority, QNetworkRequest::HighPriority);
    QCOMPARE(manager->seen[1].url, urls(five)[1]);
    QCOMPARE(manager->seen[1].priority, QNetworkRequest::LowPriority);
    QTRY_COMPARE(shownSize(dialog), QSize(100, 100));
    QVERIFY(!prev->isEnabled());
    QVERIFY(next->isEnabled());

    QTest::keyClick(&dialog, Qt::Key_Left);
    QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Photos – 1 / 5")); // the click is animated
    QTest::keyClick(&dialog, Qt::Key_Right);
    QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Photos – 2 / 5"));
    QTRY_COMPARE(shownSize(dialog), QSize(300, 120)); // prefetched: shown without a new request
    QVERIFY(prev->isEnabled());
    // Moving to photo 2 fetches photo 3 ahead. Photos 1 and 2 stay at one request each, and photo
    // 4 is not a neighbour yet.
    QTRY_COMPARE(requestsFor("/p/3.png"), 1);
    QCOMPARE(requestsFor("/p/1.png"), 1);
    QCOMPARE(requestsFor("/p/2.png"), 1);
    QCOMPARE(requestsFor("/p/4.png"), 0);

    // click() acts at once, unlike the animated click of a shortcut, so three calls lead from
    // photo 2 to 5 and the title can be compared without waiting.
    next->click();
    next->click();
    next->click();
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Photos – 5 / 5"));
    QVERIFY(!next->isEnabled());
    QTRY_COMPARE(shownSize(dialog), QSize(40, 40));
    // Right at the end goes nowhere: Left, pressed after it, makes the first change.
    QStringList titles;
    // The titles are collected as they change, because a wrong step forward, undone by the next
    // key, would not show in the final title.
    connect(&dialog, &QWidget::windowTitleChanged, this,
            [&titles](const QString &title) { titles << title; });
    QTest::keyClick(&dialog, Qt::Key_Right);
    QTest::keyClick(&dialog, Qt::Key_Left);
    QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Photos – 4 / 5"));
    QCOMPARE(titles, QStringList {QStringLiteral("Photos – 4 / 5")});

    // Opened directly at the last index, so the buttons must be right from the start and not only
    // after a move.
    PhotoViewDialog last(urls(five), 4, loader);
    QVERIFY(!last.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"))->isEnabled());
    QVERIFY(last.findChild<QCommandLinkButton *>(QStringLiteral("prevButton"))->isEnabled());
}

// The window is sized from the screen and must not follow the photos, whose shapes differ widely.
void PhotoViewDialogTest::stableWindow()
{
    PhotoViewDialog dialog(urls(five), 0, loader);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect available = dialog.screen()->availableGeometry();
    const QRect frame = dialog.geometry();
    // The window with its decorations must fit the free area, unless its inner size equals that
    // area.
    QVERIFY(available.contains(dialog.frameGeometry()) || frame.size() == available.size());
    // On a free area of 1920 x 1080 this is 1440 x 810. expandedTo() raises width and height
    // separately where the layout needs more.
    QCOMPARE(frame.size(), (available.size() * 3 / 4).expandedTo(dialog.minimumSizeHint()));
    for (int i = 0; i < 4; ++i) {
        // Waiting before the click means that a photo is drawn each time the dialog moves on. The
        // four clicks lead through to the last of the five.
        QTRY_VERIFY(!shownSize(dialog).isEmpty());
        dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"))->click();
        QCOMPARE(dialog.geometry(), frame);
    }
}

void PhotoViewDialogTest::keyboardAndReader()
{
    // Accessibility and the log are set up before the dialog, so that events of its widgets can be
    // caught.
    QVERIFY(activateAccessibility());
    AccessibleEventLog log;
    PhotoViewDialog dialog(urls(five), 3, loader); // 2000 x 1500
    dialog.setSubject(QStringLiteral("Иванов Иван"));
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    auto *picture = dialog.findChild<QLabel *>(QStringLiteral("photoLabel"));
    auto *zoom = dialog.findChild<QLabel *>(QStringLiteral("zoomLabel"));
    QCOMPARE(picture->accessibleName(), QStringLiteral("Иванов Иван, photo 4 of 5"));
    QTRY_VERIFY(!shownSize(dialog).isEmpty());

    // No default button: Return neither goes back nor on.
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->objectName()));
    // Push buttons in a QDialog are autoDefault unless told otherwise, and Return would then click
    // one. The unchanged title and the visible window show that it neither turned the photo nor
    // closed the dialog.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Photos – 4 / 5"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(area->focusPolicy(), Qt::NoFocus); // Left and Right turn the photos

    // The zoom is heard as it changes; the scroll keys move a zoomed photo.
    log.clear();
    QTest::keyClick(&dialog, Qt::Key_1);
    QTest::keyClick(&dialog, Qt::Key_Plus);
    // Two key presses may leave several entries, so the last one is compared: 1 sets 100 % and
    // Plus raises it to 125 %.
    const QList<AccessibleEventLog::Entry> changed = log.of(QAccessible::TextUpdated, zoom);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().inserted, QStringLiteral("125 %"));
    QCOMPARE(zoom->text(), QStringLiteral("125 %"));
    // The scroll range follows with the layout, so it is waited for before the scroll keys are
    // tried.
    QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
    QTest::keyClick(&dialog, Qt::Key_PageDown);
    QVERIFY(area->verticalScrollBar()->value() > 0);
    // End goes to the right edge first, which gives Ctrl+Left room to move back.
    QTest::keyClick(&dialog, Qt::Key_End);
    QCOMPARE(area->horizontalScrollBar()->value(), area->horizontalScrollBar()->maximum());
    QTest::keyClick(&dialog, Qt::Key_Left, Qt::ControlModifier);
    QVERIFY(area->horizontalScrollBar()->value() < area->horizontalScrollBar()->maximum());
    // With Ctrl, Left has scrolled and not turned the photo; the plain arrow key below does turn
    // it.
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Photos – 4 / 5"));

    QTest::keyClick(&dialog, Qt::Key_Right);
    QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Photos – 5 / 5"));
    QCOMPARE(picture->accessibleName(), QStringLiteral("Иванов Иван, photo 5 of 5"));
}

// A zoom() of 0 means fitted to the window; other values are the scale itself, with 1.0 for one
// screen pixel per photo pixel.
void PhotoViewDialogTest::fitAndZoom()
{
    PhotoViewDialog dialog(urls(five), 3, loader); // 2000 x 1500
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QTRY_VERIFY(!shownSize(dialog).isEmpty());
    // The room is the viewport without scroll bars, which a fitted photo does not need.
    const QSize room = area->maximumViewportSize();
    const QSize fitted = shownSize(dialog);
    QCOMPARE(dialog.zoom(), 0.0);
    QVERIFY(fitted.width() <= room.width() && fitted.height() <= room.height());
    // The tighter direction decides. In a room of 1000 x 600 the scales would be 0.5 and 0.4, so
    // 0.4 wins and 800 x 600 fills the height.
    QVERIFY(fitted.width() == room.width() || fitted.height() == room.height());
    QVERIFY(!area->horizontalScrollBar()->isVisible());

    QTest::keyClick(&dialog, Qt::Key_1);
    QCOMPARE(dialog.zoom(), 1.0);
    QCOMPARE(shownSize(dialog), QSize(2000, 1500));
    QTRY_VERIFY(area->horizontalScrollBar()->isVisible());
    QTest::keyClick(&dialog, Qt::Key_Plus);
    QCOMPARE(dialog.zoom(), 1.25);
    QTest::keyClick(&dialog, Qt::Key_Minus);
    QTest::keyClick(&dialog, Qt::Key_Minus);
    // Each key changes the scale by a factor of 1.25: from 1.25 down to 1, then to 0.8, which
    // makes 2000 x 1500 into 1600 x 1200.
    QCOMPARE(dialog.zoom(), 0.8);
    QCOMPARE(shownSize(dialog), QSize(1600, 1200));
    QTest::keyClick(&dialog, Qt::Key_0);
    QCOMPARE(dialog.zoom(), 0.0);
    QCOMPARE(shownSize(dialog), fitted);

    // Ctrl+wheel zooms from the fitted scale; the wheel alone does not.
    const double fittedScale = double(fitted.width()) / 2000;
    // An angle delta of 120 is one notch of a common wheel.
    QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::ControlModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, where a scroll area receives its wheel events. sendEvent() returns
    // after handling, so the zoom can be checked at once.
    QApplication::sendEvent(area->viewport(), &up);
    // The step starts from the scale on screen, not from 100 %: a photo fitted at 0.4 goes to 0.5.
    QVERIFY(qAbs(dialog.zoom() - fittedScale * 1.25) < 1e-9);
    QWheelEvent plain(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &plain);
    QVERIFY(qAbs(dialog.zoom() - fittedScale * 1.25) < 1e-9);

    // A small photo is shown at its size, not blown up, and the zoom holds from photo to photo.
    QTest::keyClick(&dialog, Qt::Key_0);
    // The key 0 above returned to fitting, and the next photo is fitted as well: 40 x 40 would
    // have room to grow but stays as it is.
    dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"))->click();
    QTRY_COMPARE(shownSize(dialog), QSize(40, 40));
}

// Resident memory of this process in KiB, from the kernel's account; -1 where there is none.
static qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // From "VmRSS:   51200 kB" the six characters of the label are cut, the blanks trimmed and
        // the first word taken: 51200.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Zooming in must not build an enlarged copy of the photo. The test looks at this from four sides:
// the size of the pixmap held, its identity, the pixels on screen and the memory of the process.
void PhotoViewDialogTest::zoomDrawsWhatShows()
{
    // Red on the left, blue on the right.
    QImage halves(400, 300, QImage::Format_RGB32);
    halves.fill(Qt::red);
    // The right half is x from 200 to 399, so at 16 times the size the border between the colours
    // lies at x = 3200.
    for (int y = 0; y < halves.height(); ++y)
        for (int x = halves.width() / 2; x < halves.width(); ++x)
            halves.setPixelColor(x, y, Qt::blue);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QVERIFY(halves.save(&png, "PNG"));
    server->setRoute("/p/halves.png", HttpsServer::Route::picture(png.data()));
    PhotoViewDialog dialog(urls({"/p/halves.png"}), 0, loader);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QTest::keyClick(&dialog, Qt::Key_1);
    QTRY_COMPARE(shownSize(dialog), QSize(400, 300));
    // The key identifies the pixmap's data; finding the same key after zooming shows that the
    // label still holds what it was given.
    const qint64 photoKey = label(dialog)->pixmap(Qt::ReturnByValue).cacheKey();
    (void)area->viewport()->grab();
    // Taken after the grab, so the memory for a first drawing is not counted as growth.
    const qint64 before = residentKiB();

    // Factors of 1.25 do not meet 16 exactly: twelve steps from 1 give about 14.55 and a
    // thirteenth 18.19, so the zoom has to be held at 16. With a lower limit this loop would not
    // end.
    while (dialog.zoom() < 16)
        QTest::keyClick(&dialog, Qt::Key_Plus);
    QCOMPARE(dialog.zoom(), 16.0);
    QCOMPARE(shownSize(dialog), QSize(6400, 4800));
    // The label gets its new size from the layout, later than the key press, hence the wait.
    QTRY_COMPARE(label(dialog)->size(), QSize(6400, 4800)); // laid out for it
    // The label holds the photo as it came; a scaled copy would take 6400 x 4800 x 4 bytes.
    QCOMPARE(label(dialog)->pixmap(Qt::ReturnByValue).size(), QSize(400, 300));
    QCOMPARE(label(dialog)->pixmap(Qt::ReturnByValue).cacheKey(), photoKey);

    // Grabs the viewport, not the label: the picture is as large as the visible part, and its
    // middle pixel tells which half of the photo shows.
    const auto middle = [area] {
        const QImage seen = area->viewport()->grab().toImage();
        return seen.pixelColor(seen.width() / 2, seen.height() / 2);
    };
    // At the left end the middle of the viewport is still left of the border, at the right end it
    // is past it. This holds for a viewport narrower than 6400 pixels.
    area->horizontalScrollBar()->setValue(0);
    QCOMPARE(middle(), QColor(Qt::red));
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    QCOMPARE(middle(), QColor(Qt::blue));
    // The copy would need 122,880,000 bytes, which is 120,000 KiB, while the limit is 40,960 KiB.
    // Without a memory reading the check is left out.
    if (before > 0)
        QVERIFY2(residentKiB() - before < 40 * 1024,
                 qPrintable(QStringLiteral("%1 KiB more").arg(residentKiB() - before)));
}

// Each row replaces photo 2 with an answer that must end in the same error text. An empty location
// means that no such header is sent.
void PhotoViewDialogTest::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("location");
    QTest::newRow("missing") << 404 << QByteArray("gone") << QByteArray();
    QTest::newRow("not a picture") << 200 << QByteArray("<html>not a photo</html>") << QByteArray();
    // At four bytes a pixel, 70000 x 70000 would take 19.6 GB, so the declared size must be
    // refused before room is made for it.
    QTest::newRow("bomb") << 200 << pngDeclaring(70000, 70000) << QByteArray();
    // A picture on the local disk, which a followed redirect would show.
    static QTemporaryDir local;
    // The folder is static because the rows are used after this function has returned, and the
    // file must still be there. Without it the redirect row would fail to load for the wrong
    // reason.
    QFile picture(local.filePath(QStringLiteral("local.png")));
    picture.open(QIODevice::WriteOnly);
    picture.write(pngOf(Qt::white, QSize(77, 77)));
    picture.close();
    QTest::newRow("redirect to a local file")
        << 302 << QByteArray() << QUrl::fromLocalFile(picture.fileName()).toEncoded();
}

void PhotoViewDialogTest::failures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, location);
    HttpsServer::Route route;
    route.status = status;
    route.body = body;
    // The same type in every row, so the header gives no hint and the content has to decide.
    route.contentType = "image/png";
    if (!location.isEmpty())
        route.headers.append({"Location", location});
    // Only photo 2 is replaced, and the dialog opens on it at index 1, which leaves good photos on
    // both sides.
    server->setRoute("/p/2.png", route);
    PhotoViewDialog dialog(urls(five), 1, loader);
    dialog.show();
    QTRY_COMPARE(label(dialog)->text(), QStringLiteral("The photo could not be loaded."));
    QVERIFY(label(dialog)->isVisible());
    QVERIFY(shownSize(dialog).isEmpty());
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("saveButton"))->isEnabled());
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("copyButton"))->isEnabled());
    // The neighbours are unharmed.
    dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"))->click();
    // 90 x 250 is photo 3 at its own size.
    QTRY_COMPARE(shownSize(dialog), QSize(90, 250));
}

// A row gives the address, the bytes sent and the name to be offered. That name keeps the stem of
// the address and takes its extension from the picture format: "report.html" holding a PNG becomes
// "report.png".
void PhotoViewDialogTest::saveOriginalBytes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QString>("offered");
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    image.save(&jpeg, "JPG");
    // The decoder stops at the end of the PNG, so the picture shows as usual. Saving it by
    // encoding it anew would lose the trailing bytes and fail the comparison.
    QTest::newRow("png") << QByteArray("/media/uploads/2024/portrait%20one.png")
                         << pngOf(Qt::magenta, QSize(64, 48)) + QByteArray("trailing bytes")
                         << QStringLiteral("portrait one.png");
    QTest::newRow("page address") << QByteArray("/media/report.html")
                                  << pngOf(Qt::magenta, QSize(64, 48))
                                  << QStringLiteral("report.png");
    QTest::newRow("program address")
        << QByteArray("/media/setup.exe") << jpeg.data() << QStringLiteral("setup.jpg");
}

void PhotoViewDialogTest::saveOriginalBytes()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, original);
    QFETCH(QString, offered);
    QTemporaryDir dir;
    HttpsServer::Route route;
    route.body = original;
    // The JPEG row is also sent as image/png, yet "setup.jpg" is expected: the format comes from
    // the bytes, not from this header.
    route.contentType = "image/png";
    server->setRoute(path, route);
    PhotoViewDialog dialog(urls({path}), 0, loader);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_COMPARE(shownSize(dialog), QSize(64, 48));

    const QString target = dir.filePath(QStringLiteral("saved.png"));
    QString selected;
    // Set up before Ctrl+S, because the file dialog is modal and has to be answered while the key
    // press is still being handled.
    ModalAnswerer answer(QStringLiteral("Save Photo"), [&](QWidget *widget) {
        auto *fileDialog = qobject_cast<QFileDialog *>(widget);
        // Read first, since the next line overwrites the proposed name.
        selected = fileDialog->selectedFiles().value(0);
        // This is the object name of the input field in Qt's own file dialog; a native dialog has
        // no such widget to find.
        fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(target);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(fileDialog, "accept");
    });
    QTest::keyClick(&dialog, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(answer.answered());
    QCOMPARE(QFileInfo(selected).fileName(), offered);
    QFile saved(target);
    // On failure the message gives the proposed path and what the folder holds instead.
    QVERIFY2(saved.open(QIODevice::ReadOnly),
             qPrintable(selected + QLatin1Char(' ')
                        + QDir(dir.path()).entryList().join(QLatin1Char(','))));
    QCOMPARE(saved.readAll(), original);
}

void PhotoViewDialogTest::copy()
{
    PhotoViewDialog dialog(urls(five), 0, loader);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTRY_COMPARE(shownSize(dialog), QSize(100, 100));
    // Emptied so that an image copied earlier cannot make the test pass.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&dialog, Qt::Key_C, Qt::ControlModifier);
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(100, 100));
    // The photo has a single colour, so one pixel is enough to recognise it.
    QCOMPARE(copied.pixelColor(50, 50), QColor(Qt::red));
}

void PhotoViewDialogTest::abandonedPhotosStop()
{
    HttpsServer::Route slow = HttpsServer::Route::picture(pngOf(Qt::red, QSize(900, 600)));
    // Longer than the 2 seconds allowed below: a transfer that vanishes in that time was stopped
    // and did not simply finish.
    slow.delayMs = 4000;
    for (const QByteArray &path : five)
        server->setRoute(path, slow);
    // The manager is the parent of its replies, so its children show what is still running. The
    // paths are sorted because requests may be listed in another order than the one expected.
    const auto underWay = [&] {
        QStringList paths;
        for (const QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
            if (reply->isRunning())
                paths << reply->url().path();
        paths.sort();
        return paths;
    };
    // On the heap, because the test deletes it halfway to see what happens to its transfers.
    auto *dialog = new PhotoViewDialog(urls(five), 0, loader);
    dialog->show();
    QTRY_COMPARE(underWay(), (QStringList {"/p/1.png", "/p/2.png"}));
    auto *next = dialog->findChild<QCommandLinkButton *>(QStringLiteral("nextButton"));
    // Three clicks lead from photo 1 to 4, whose neighbours are 3 and 5, so the transfers of 1 and
    // 2 are the ones given up.
    next->click();
    next->click();
    next->click();
    // Moved on: what is no longer shown or next to it stops at once.
    QTRY_COMPARE_WITH_TIMEOUT(underWay(), (QStringList {"/p/3.png", "/p/4.png", "/p/5.png"}), 2000);
    delete dialog;
    QTRY_COMPARE_WITH_TIMEOUT(underWay(), QStringList(), 2000);
    // The loader's own count must agree with the manager's replies: a transfer left in its books
    // would show here.
    QCOMPARE(loader->transfersUnderWay(), 0);
}

// The address comes from outside, so the result must be a plain file name whatever it contains.
// The extension follows the format of the bytes, with "jpeg" written as "jpg".
void PhotoViewDialogTest::fileNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "https://h/media/a/b/photo.jpg" << QByteArray("jpeg")
                           << "photo.jpg";
    QTest::newRow("encoded blank") << "https://h/x/my%20photo.jpg" << QByteArray("jpeg")
                                   << "my photo.jpg";
    // Decoded, this is "../../etc/passwd"; what counts is the part after the last slash, here
    // "passwd", and the extension is added to it.
    QTest::newRow("encoded slash") << "https://h/x/..%2F..%2Fetc%2Fpasswd" << QByteArray("png")
                                   << "passwd.png";
    // Decoded to "C:\win.ini": the colon and the backslash each become an underscore, and "ini"
    // gives way to "bmp".
    QTest::newRow("backslash and colon") << "https://h/x/C:%5Cwin.ini" << QByteArray("bmp")
                                         << "C__win.bmp";
    // The leading dot is dropped, as it would hide the file, and the rest is kept as the stem.
    QTest::newRow("hidden") << "https://h/x/.bashrc" << QByteArray("png") << "bashrc.png";
    // An address ending in a slash has no name to offer, so "photo" stands in for it.
    QTest::newRow("no name") << "https://h/x/" << QByteArray("jpeg") << "photo.jpg";
    QTest::newRow("control character") << "https://h/x/a%0Ab.png" << QByteArray("png")
                                       << "a_b.png";
    QTest::newRow("page") << "https://h/x/report.html" << QByteArray("gif") << "report.gif";
    QTest::newRow("desktop entry") << "https://h/x/run.desktop" << QByteArray("png")
                                   << "run.png";
    QTest::newRow("program") << "https://h/x/setup.exe" << QByteArray("jpeg") << "setup.jpg";
    QTest::newRow("other picture format") << "https://h/x/photo.JPG" << QByteArray("png")
                                          << "photo.png";
    // Only the last extension is replaced; "a.png" remains as the stem.
    QTest::newRow("two extensions") << "https://h/x/a.png.exe" << QByteArray("webp")
                                    << "a.png.webp";
    // A format with such characters is not used as an extension, and the old one is dropped all
    // the same.
    QTest::newRow("format of odd characters")
        << "https://h/x/a.png" << QByteArray("x/../y") << "a";
}

void PhotoViewDialogTest::fileNames()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, format);
    // QTEST compares the result with the "name" column of the current row.
    QTEST(photoFileName(QUrl(url), format), "name");
}

// The written format and the reported one are separate columns because their spelling differs:
// bytes written as "JPG" are reported as "jpeg".
void PhotoViewDialogTest::pictureFormats_data()
{
    QTest::addColumn<QByteArray>("writer"); // the format the bytes are written in
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("png") << QByteArray("PNG") << QByteArray("png");
    QTest::newRow("jpeg") << QByteArray("JPG") << QByteArray("jpeg");
    QTest::newRow("bmp") << QByteArray("BMP") << QByteArray("bmp");
}

void PhotoViewDialogTest::pictureFormats()
{
    QFETCH(QByteArray, writer);
    QFETCH(QByteArray, expected);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, writer.constData()));
    // No file name or header is passed, so the answer can come from the bytes alone.
    QCOMPARE(pictureFormat(buffer.data()), expected);
    // Bytes that are no picture give an empty format rather than a guess.
    QCOMPARE(pictureFormat("<html>not a picture</html>"), QByteArray());
}

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(PhotoViewDialogTest)
#include "tst_photoviewdialog.moc"
