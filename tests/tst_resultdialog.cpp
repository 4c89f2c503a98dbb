#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "resultdialog.h"
#include "testimages.h"

#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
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
    void detailsKeepTheirRecord();
    void closingDeletesModelAndLoader();
    void mainWindowTakesResultWindowsAlong();

private:
    ResultDialog *search();
    ResultDialog *windowFor(const QList<QByteArray> &thumbnailPaths, int total = -1);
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
ResultDialog *ResultDialogTest::windowFor(const QList<QByteArray> &thumbnailPaths, int total)
{
    QList<Criminal> records;
    for (const QByteArray &path : thumbnailPaths) {
        Criminal c;
        c.id = records.size();
        const QUrl url(QString::fromLatin1(server->baseUrl() + path));
        c.photoUrls << url << url;
        c.photos << QPixmap() << QPixmap();
        records << c;
    }
    auto *loader = new DataLoader(manager());
    loader->server = server->hostAndPort();
    auto *model = new CriminalDataModel(loader);
    model->setCriminals(records, total < 0 ? int(records.size()) : total);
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

// A details dialog holds the model's record by address while the table grows by many pages.
void ResultDialogTest::detailsKeepTheirRecord()
{
    HttpsServer::Route photo;
    photo.body = pngOf(Qt::darkBlue);
    photo.contentType = "image/png";
    server->setRoute("/p/kept.png", photo);
    HttpsServer::Route page;
    page.body = pageJson(0, 20, 100);
    server->setRoute("/c/S/", page); // every further page
    ResultDialog *dialog = windowFor({"/p/kept.png"}, 1 + 50 * 20);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *table = dialog->findChild<QTableView *>();
    auto *model = static_cast<CriminalDataModel *>(table->model());
    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Return);
    auto *details = dialog->findChild<CriminalDetailsDialog *>();
    QVERIFY(details);
    Criminal *record = model->criminal(0);
    QTRY_VERIFY(!record->photos[1].isNull());

    while (model->canFetchMore(QModelIndex())) {
        const int before = model->rowCount();
        model->fetchMore(QModelIndex()); // ignored while the view's own request is under way
        QTRY_VERIFY(model->rowCount() > before);
    }
    QCOMPARE(model->rowCount(), 1 + 50 * 20);
    QCOMPARE(model->criminal(0), record);

    // The photo viewer gets its pictures from the dialog's record.
    QColor seen;
    ModalAnswerer answer(QStringLiteral("Photos"), [&](QWidget *viewer) {
        seen = colourOf(
            viewer->findChild<QLabel *>(QStringLiteral("photoLabel"))->pixmap(Qt::ReturnByValue));
        static_cast<QDialog *>(viewer)->reject();
    });
    auto *strip = details->findChild<QListWidget *>(QStringLiteral("photosListWidget"));
    QMetaObject::invokeMethod(details, "on_photosListWidget_clicked",
                              Q_ARG(QModelIndex, strip->model()->index(0, 0)));
    QVERIFY(answer.answered());
    QCOMPARE(seen, QColor(Qt::darkBlue));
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
