#include "criminaldatamodel.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "resultdialog.h"
#include "testimages.h"

#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QByteArray pageJson(int total, int count, int firstId)
{
    QByteArray items;
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + QByteArray("[") + QByteArray::number(firstId + i)
            + ",\"p\",\"Name\",\"Latin\",\"C\",\"A\",\"1, 2\",\"<p>d</p>\",\"\",[]]";
    return "[" + QByteArray::number(total) + ",[" + items + "]]";
}

QColor colourOf(const QPixmap &pixmap)
{
    return pixmap.toImage().pixelColor(75, 75);
}

} // namespace

class ResultDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { delete server; }
    void init();
    void cleanup();
    void searchOpensResultWindow();
    void furtherPagesAndStatus();
    void thumbnailsPerWindow();
    void failedThumbnailAskedOnce();
    void onceEachWhileScrolling();
    void nextPageAhead();
    void closingDeletesModelAndLoader();
    void mainWindowTakesResultWindowsAlong();

private:
    ResultDialog *search();
    ResultDialog *windowFor(const QList<QByteArray> &thumbnailPaths);
    QNetworkAccessManager *manager() const { return window->findChild<QNetworkAccessManager *>(); }
    ImageLoader *imageLoader() const { return window->findChild<ImageLoader *>(); }

    HttpsServer *server = nullptr;
    QPointer<MainWindow> window;
};

void ResultDialogTest::initTestCase()
{
    initTestEnvironment();
    HttpsServer::trustTestCa();
    server = new HttpsServer;
    QVERIFY(server->isListening());
}

void ResultDialogTest::init()
{
    server->clearRoutes();
    server->clearRequests();
    window = new MainWindow;
    window->show();
    auto *servers = window->findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
}

void ResultDialogTest::cleanup()
{
    delete window;
}

ResultDialog *ResultDialogTest::search()
{
    const int before = window->findChildren<ResultDialog *>().size();
    window->findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    const QList<ResultDialog *> dialogs = window->findChildren<ResultDialog *>();
    return dialogs.size() == before + 1 ? dialogs.last() : nullptr;
}

// A result window over records whose thumbnails live on the test server.
ResultDialog *ResultDialogTest::windowFor(const QList<QByteArray> &thumbnailPaths)
{
    QList<Criminal> records;
    for (const QByteArray &path : thumbnailPaths) {
        Criminal c;
        c.id = records.size();
        const QUrl url(QString::fromLatin1(server->baseUrl() + path));
        c.photoUrls << url << url;
        records << c;
    }
    auto *loader = new DataLoader(manager());
    loader->server = server->hostAndPort();
    auto *model = new CriminalDataModel(loader);
    model->setCriminals(records, records.size());
    auto *dialog = new ResultDialog(model, imageLoader(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void ResultDialogTest::searchOpensResultWindow()
{
    HttpsServer::Route first;
    first.body = pageJson(45, 20, 1);
    server->setRoute("/c/S/0", first);
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->parentWidget(), window.data());
    QCOMPARE(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QCOMPARE(dialog->objectName(), QStringLiteral("ResultDialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Search Results"));
    QVERIFY(!dialog->windowIcon().isNull());

    auto *layout = qobject_cast<QVBoxLayout *>(dialog->layout());
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    auto *table = dialog->findChild<QTableView *>(QStringLiteral("tableView"));
    QCOMPARE(layout->itemAt(0)->widget(), table);
    QCOMPARE(layout->itemAt(1)->widget()->objectName(), QStringLiteral("statusbar"));
    QCOMPARE(table->sizeAdjustPolicy(), QAbstractScrollArea::AdjustToContents);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->gridStyle(), Qt::DashLine);
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 150);
    QCOMPARE(table->rowHeight(0), 150);
    QCOMPARE(table->columnWidth(0), 150);
    QCOMPARE(table->model()->rowCount(), 20);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Name\n\nLatin"));

    // Column 5 takes the rest of the width, and keeps its width when there is none left.
    dialog->resize(1200, 500);
    QTest::qWait(20);
    int used = 0;
    for (int c = 0; c < 5; ++c)
        used += table->columnWidth(c);
    QCOMPARE(table->columnWidth(5), table->width() - 20 - used);
    const int wide = table->columnWidth(5);
    dialog->resize(200, 500);
    QTest::qWait(20);
    QVERIFY(table->width() - 20 - used <= 0);
    QCOMPARE(table->columnWidth(5), wide);
}

void ResultDialogTest::furtherPagesAndStatus()
{
    HttpsServer::Route first;
    first.body = pageJson(45, 20, 1);
    server->setRoute("/c/S/0", first);
    HttpsServer::Route broken;
    broken.status = 500;
    server->setRoute("/c/S/20", broken);
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    auto *table = dialog->findChild<QTableView *>();
    auto *status = dialog->findChild<QStatusBar *>();
    QStringList messages;
    connect(status, &QStatusBar::messageChanged, this, [&](const QString &m) { messages << m; });

    table->scrollToBottom();
    QTRY_VERIFY(status->currentMessage().startsWith(QLatin1String("Failed to fetch data: ")));
    QCOMPARE(messages.value(0), QStringLiteral("Loading more data…"));
    QCOMPARE(table->model()->rowCount(), 20);
    QCOMPARE(server->requests().last().path, QByteArray("/c/S/20"));

    HttpsServer::Route second;
    second.body = pageJson(0, 20, 21);
    server->setRoute("/c/S/20", second);
    messages.clear();
    table->scrollToTop();
    table->scrollToBottom();
    QTRY_COMPARE(table->model()->rowCount(), 40);
    QCOMPARE(messages.value(0), QStringLiteral("Loading more data…"));
    QCOMPARE(messages.value(1), QString());
    QCOMPARE(server->requests().last().path, QByteArray("/c/S/20"));
    QCOMPARE(table->model()->index(20, 1).data().toString(), QStringLiteral("Name\n\nLatin"));
}

void ResultDialogTest::thumbnailsPerWindow()
{
    const QList<QPair<QByteArray, QColor>> images {{"/t/shared-150x150.png", Qt::red},
                                                   {"/t/a-150x150.png", Qt::green},
                                                   {"/t/b-150x150.png", Qt::blue}};
    for (const auto &image : images) {
        HttpsServer::Route route;
        route.body = pngOf(image.second);
        route.contentType = "image/png";
        route.delayMs = 50;
        server->setRoute(image.first, route);
    }
    ResultDialog *a = windowFor({"/t/shared-150x150.png", "/t/a-150x150.png"});
    ResultDialog *b = windowFor({"/t/shared-150x150.png", "/t/b-150x150.png"});
    auto photoOf = [](ResultDialog *dialog, int row) {
        return dialog->findChild<QTableView *>()
            ->model()
            ->index(row, 0)
            .data(Qt::DecorationRole)
            .value<QPixmap>();
    };
    QTRY_COMPARE(colourOf(photoOf(a, 1)), QColor(Qt::green));
    QTRY_COMPARE(colourOf(photoOf(b, 1)), QColor(Qt::blue));
    QTRY_COMPARE(colourOf(photoOf(a, 0)), QColor(Qt::red));
    QTRY_COMPARE(colourOf(photoOf(b, 0)), QColor(Qt::red));
    QTest::qWait(200); // late duplicate deliveries change nothing
    QCOMPARE(colourOf(photoOf(a, 1)), QColor(Qt::green));
    QCOMPARE(colourOf(photoOf(b, 1)), QColor(Qt::blue));
    int shared = 0;
    for (const HttpsServer::Request &request : server->requests())
        shared += request.path == "/t/shared-150x150.png";
    QCOMPARE(shared, 1); // both windows' requests were one
}

void ResultDialogTest::onceEachWhileScrolling()
{
    HttpsServer::Route picture;
    picture.body = pngOf(Qt::darkYellow);
    picture.contentType = "image/png";
    server->setRoute("/t/", picture);
    QList<QByteArray> paths;
    for (int i = 0; i < 60; ++i)
        paths << "/t/" + QByteArray::number(i) + "-150x150.png";
    ResultDialog *dialog = windowFor(paths);
    auto *table = dialog->findChild<QTableView *>();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QScrollBar *bar = table->verticalScrollBar();
    for (int row = 0; row <= bar->maximum(); ++row) {
        bar->setValue(row);
        QTest::qWait(5);
    }
    QTRY_COMPARE(server->requestCount(), 60);
    QTest::qWait(100);
    QHash<QByteArray, int> seen;
    for (const HttpsServer::Request &request : server->requests())
        ++seen[request.path];
    QCOMPARE(seen.size(), 60);
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        QVERIFY2(it.value() == 1, it.key().constData());
    const QModelIndex last = table->model()->index(59, 0);
    QTRY_COMPARE(colourOf(last.data(Qt::DecorationRole).value<QPixmap>()), QColor(Qt::darkYellow));
}

void ResultDialogTest::nextPageAhead()
{
    HttpsServer::Route first;
    first.body = pageJson(100, 20, 1);
    server->setRoute("/c/S/0", first);
    HttpsServer::Route slow;
    slow.body = pageJson(0, 20, 21);
    slow.delayMs = 300;
    server->setRoute("/c/S/20", slow);
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *table = dialog->findChild<QTableView *>();
    const auto pageRequests = [&] {
        QList<QByteArray> paths;
        for (const HttpsServer::Request &request : server->requests())
            if (request.path.startsWith("/c/S/") && request.path != "/c/S/0")
                paths << request.path;
        return paths;
    };
    const int screen = table->rowAt(table->viewport()->height() - 1) - table->rowAt(0) + 1;
    QVERIFY(screen > 0 && screen < 10);

    // More than a screen of rows left below: nothing yet.
    table->scrollTo(table->model()->index(18 - 2 * screen, 0), QAbstractItemView::PositionAtBottom);
    QTest::qWait(100);
    QCOMPARE(pageRequests(), QList<QByteArray>());
    // Within a screen of the last row, and not at it: the next page starts, once.
    table->scrollTo(table->model()->index(19 - screen, 0), QAbstractItemView::PositionAtBottom);
    QTRY_COMPARE(pageRequests(), QList<QByteArray> {"/c/S/20"});
    QVERIFY(table->rowAt(table->viewport()->height() - 1) < 19);
    table->scrollToBottom();
    QTRY_COMPARE(table->model()->rowCount(), 40);
    QTest::qWait(100);
    QCOMPARE(pageRequests(), QList<QByteArray> {"/c/S/20"}); // one page at a time
}

void ResultDialogTest::failedThumbnailAskedOnce()
{
    ResultDialog *dialog = windowFor({"/t/missing-150x150.png"});
    auto *table = dialog->findChild<QTableView *>();
    QTRY_COMPARE(server->requestCount(), 1);
    QTest::qWait(100);
    for (int i = 0; i < 3; ++i) {
        table->viewport()->repaint();
        QTest::qWait(30);
    }
    QCOMPARE(server->requestCount(), 1);
    const QPixmap shown = table->model()->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(shown.cacheKey(), placeholderPhoto().cacheKey());
}

void ResultDialogTest::closingDeletesModelAndLoader()
{
    HttpsServer::Route first;
    first.body = pageJson(45, 20, 1);
    server->setRoute("/c/S/0", first);
    HttpsServer::Route slow;
    slow.body = pageJson(0, 20, 21);
    slow.delayMs = 300;
    server->setRoute("/c/S/20", slow);
    QPointer<ResultDialog> dialog = search();
    QVERIFY(dialog);
    QPointer<CriminalDataModel> model = dialog->findChild<CriminalDataModel *>();
    QPointer<DataLoader> loader = dialog->findChild<DataLoader *>();
    QVERIFY(model && loader);
    QCOMPARE(loader->parent(), model.data());
    dialog->findChild<QTableView *>()->scrollToBottom(); // a page under way
    QTRY_COMPARE(server->requestCount(), 2);
    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(model.isNull());
    QVERIFY(loader.isNull());
    QTest::qWait(500); // the late page reaches nobody
    QVERIFY(window->findChildren<ResultDialog *>().isEmpty());

    // Likewise a thumbnail still under way when its window closes.
    HttpsServer::Route slowPicture;
    slowPicture.body = pngOf(Qt::red);
    slowPicture.contentType = "image/png";
    slowPicture.delayMs = 300;
    server->setRoute("/t/slow-150x150.png", slowPicture);
    QPointer<ResultDialog> pictures = windowFor({"/t/slow-150x150.png"});
    int delivered = 0;
    connect(imageLoader(), &ImageLoader::imageLoaded, this, [&] { ++delivered; });
    QTRY_VERIFY(server->requests().last().path == "/t/slow-150x150.png");
    pictures->close();
    QTRY_VERIFY(pictures.isNull());
    QTRY_COMPARE(delivered, 1);
}

void ResultDialogTest::mainWindowTakesResultWindowsAlong()
{
    HttpsServer::Route first;
    first.body = pageJson(3, 3, 1);
    server->setRoute("/c/S/0", first);
    QPointer<ResultDialog> one = search();
    QPointer<ResultDialog> two = search();
    QVERIFY(one && two && one != two);
    QVERIFY(one->isVisible() && two->isVisible());
    window->close();
    delete window; // what main() does once the event loop has ended
    QVERIFY(one.isNull());
    QVERIFY(two.isNull());
}

QTEST_MAIN(ResultDialogTest)
#include "tst_resultdialog.moc"
