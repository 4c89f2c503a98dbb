/*
 * Drives the search-result window the way a user would and compares what it shows, copies, exports
 * and asks of the network with expected values. A test puts canned answers on a local test server
 * first, then opens a window, either through the main window's search form or by building loader,
 * model and dialog by hand, and reads the result from child widgets found by object name. The
 * server lives for the whole run, while its routes, the stored settings and the main window are
 * renewed before each test. Modal dialogs run event loops of their own, so the object that answers
 * them has to exist before the action that opens them. Waiting is done by polling a condition, and
 * absolute request counts show that nothing more was fetched than expected.
 */
#include "accessibilitycheck.h"
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "recordexport.h"
#include "resultdialog.h"
#include "testimages.h"
#include "testnetwork.h"
#include "thumbnailprovider.h"
#include "urlcatcher.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>

namespace {

// The texts of one record, in the order in which recordJson() writes them. Trailing ones may be
// left out and stay null, and the constructor is not explicit, so a test can write
// {QStringLiteral("One")} where a Fields is wanted.
struct Fields
{
    Fields(const QString &name, const QString &latin = QString(),
           const QString &country = QString(), const QString &address = QString(),
           const QString &phone = QString(), const QString &description = QString()) :
        name(name),
        latin(latin),
        country(country),
        address(address),
        phone(phone),
        description(description)
    {
    }
    QString name, latin, country, address, phone, description;
};

// The service's form of a record: a plain array in which position alone tells what a value is, so
// the order here must not change. The second element, "p1" for id 1, comes back as the end of the
// record's page address, which copyRows() checks as "/criminal/p1/". The last array is empty, so
// these records have no photos and cause no thumbnail requests; tests can therefore count page
// requests exactly.
QJsonArray recordJson(int id, const Fields &f)
{
    return QJsonArray {id,        QStringLiteral("p%1").arg(id),
                       f.name,    f.latin,
                       f.country, f.address,
                       f.phone,   f.description,
                       QString(), QJsonArray()};
}

// A page is an array of the total and the array of records. The total counts on a search's first
// page; further pages are given 0 or -1 by the tests, and the number of hits stays as it was.
QByteArray pageOf(int total, const QList<QJsonArray> &records)
{
    QJsonArray list;
    for (const QJsonArray &record : records)
        list.append(record);
    return QJsonDocument(QJsonArray {total, list}).toJson(QJsonDocument::Compact);
}

// A page of uniform records with consecutive ids: pageJson(0, 20, 21) holds the ids 21 to 40, as
// the page at offset 20 would. A count of 0 gives an empty page. The description is markup on
// purpose, so that exports can be checked for the bare text "d".
QByteArray pageJson(int total, int count, int firstId)
{
    QList<QJsonArray> records;
    for (int i = 0; i < count; ++i)
        records << recordJson(firstId + i,
                              {QStringLiteral("Name"), QStringLiteral("Latin"), QStringLiteral("C"),
                               QStringLiteral("A"), QStringLiteral("1, 2"),
                               QStringLiteral("<p>d</p>")});
    return pageOf(total, records);
}

// Samples the middle of a 150 x 150 thumbnail. A null pixmap gives an invalid colour, which equals
// none of the expected ones, so a QTRY_COMPARE on this simply polls on until the picture is there.
QColor colourOf(const QPixmap &pixmap)
{
    return pixmap.toImage().pixelColor(75, 75);
}

// The delay holds the answer back, which gives a test time to act while the request is under way,
// or a progress dialog time to appear.
HttpsServer::Route jsonRoute(const QByteArray &body, int delayMs = 0)
{
    HttpsServer::Route route;
    route.body = body;
    route.delayMs = delayMs;
    return route;
}

// An HTTP 500 answer, for the tests of failed pages. Setting another route for the same path later
// makes the next request for it succeed.
HttpsServer::Route failingRoute()
{
    HttpsServer::Route route;
    route.status = 500;
    return route;
}

// Answers the modal windows that come up, in order: each step gets the next new one. A modal
// window that no step expects, or that stays open for 10 s after its step, is closed, so a
// test fails instead of hanging.
class ModalScript : public QObject
{
public:
    using Step = std::function<void(QWidget *)>;
    // Polls by timer, because the code under test sits inside the event loop of a modal dialog
    // while its window waits for an answer; the timer fires in that loop too. The script must
    // therefore be made before the action that opens the first window.
    explicit ModalScript(const QList<Step> &steps) : steps(steps)
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            // A modal window can be active before it is shown. It is left alone until it is
            // visible, so that a step finds the dialog as a user would.
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            // This window has had its step already. It is not given another one, and is merely
            // watched for the time limit.
            if (modal == last) {
                if (since.elapsed() > 10000)
                    modal->close();
                return;
            }
            // Noted before the step runs, so that the window counts as handled whatever the step
            // does with it. The clock starts anew with each window: the 10 seconds are per window,
            // not for the whole script.
            last = modal;
            since.start();
            // Titles are noted for each new window, texts for message boxes alone, so the two
            // lists do not run in parallel. After a question and a file dialog there are two
            // titles but one text.
            titles << modal->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                texts << box->text();
            // Inside the lambda a bare "steps" would name the constructor's parameter, which is
            // not captured, hence "this->". takeFirst() removes the step before it is called.
            if (this->steps.isEmpty())
                modal->close();
            else
                this->steps.takeFirst()(modal);
        });
        timer.start(20);
    }
    // True as soon as the last step has been started, as a step leaves the list before it runs.
    // Tests check it after the triggering call has returned, which shows that as many windows came
    // up as were expected; more than that show in titles.
    bool done() const { return steps.isEmpty(); }
    QStringList titles;
    QStringList texts;

private:
    ExpectModal expecting;
    QList<Step> steps;
    QTimer timer;
    // A guarded pointer: it turns null when the window is destroyed. With a plain pointer, a later
    // dialog created at the same address would be taken for the one already answered and would get
    // no step.
    QPointer<QWidget> last;
    QElapsedTimer since;
};

// Makes a step that clicks the button with exactly this text, mnemonic sign included, so "&Loaded
// Results" and not "Loaded Results". Under a translator the caller has to pass the translated
// text.
ModalScript::Step pressButton(const QString &text)
{
    return [text](QWidget *dialog) {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            if (button->text() == text) {
                // The search ends with the click, since clicking may close the dialog and a second
                // match must not be pressed.
                button->click();
                return;
            }
        }
        // Closed before the failure is reported, because QFAIL returns from this lambda at once
        // and the code under test would stay inside the dialog's event loop. The test function
        // itself goes on after that, with the failure recorded.
        dialog->close();
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    };
}

// Makes a step that fills in and accepts a save dialog. It reaches for child widgets of Qt's own
// file dialog by object name, so it depends on that dialog being used and not the platform's
// native one.
ModalScript::Step saveAs(const QString &path, const QString &filter = QString())
{
    return [path, filter](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        // Another kind of window is closed first, so that the blocked call returns; the QVERIFY
        // below then records the failure and leaves the step.
        if (!files)
            dialog->close();
        QVERIFY(files);
        if (!filter.isEmpty()) { // as the user picks it
            auto *types = files->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
            QVERIFY(types);
            // Changing the index in code does not emit activated(), which a combo box sends for
            // the user's choices alone. The signal is therefore raised by hand, once with the
            // index and once, by name, with the text, as a listener may be connected to either
            // form.
            types->setCurrentIndex(types->findText(filter));
            emit types->activated(types->currentIndex());
            QMetaObject::invokeMethod(types, "activated", Q_ARG(QString, filter));
        }
        // Later: a question about replacing a file runs a loop of its own.
        QTimer::singleShot(0, files, [files, path] {
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            // Called through QDialog because accept() is protected in QFileDialog. The function is
            // virtual, so the file dialog's own version still runs, including its question about
            // replacing a file.
            static_cast<QDialog *>(files)->accept();
        });
    };
}

// A step that does nothing, for windows that close by themselves, such as a progress dialog. It is
// still needed: without it the script would be out of steps, or hand the window the step meant for
// the next one. The time limit goes on applying.
ModalScript::Step leaveOpen()
{
    return [](QWidget *) {
    };
}

} // namespace

// QtTest runs the private slots in the order declared, with init() and cleanup() around each of
// them and around each row of a data-driven one. The three rows of exportLoaded() thus get three
// main windows. A helper's QVERIFY returns from the helper alone, so tests check the windows they
// are handed before using them.
class ResultDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { network.reset(); }
    void init();
    void cleanup();
    void searchOpensResultWindow();
    void furtherPagesAndStatus();
    void titleAndCount();
    void retranslates();
    void retryFailedPage();
    void thumbnailsPerWindow();
    void firstScreenAskedBeforeTheWindow();
    void failedThumbnailAskedOnce();
    void failedThumbnailAskedAgain();
    void copyRows();
    void contextMenu();
    void exportFormats();
    void exportNames_data();
    void exportNames();
    void exportSelectedSorted();
    void exportedCells_data();
    void exportedCells();
    void exportLoaded_data();
    void exportLoaded();
    void exportAll();
    void exportAllFailsOrAborts_data();
    void exportAllFailsOrAborts();
    void exportWriteFails();
    void sortAndFilter();
    void filterFetchesNothing();
    void loadAllAsksAboveTenThousand();
    void escapeAndClose();
    void tabThroughTable();
    void focusAndSelectionDrawn();
    void layoutRemembered();
    void windowsFitTheScreen();
    void detailsKeepTheirRecord();
    void detailsWalkTheRows();
    void onceEachWhileScrolling();
    void nextPageAhead();
    void closingDeletesModelAndLoader();
    void mainWindowTakesResultWindowsAlong();
    void proxyUnderModelTester();

private:
    ResultDialog *search(const QString &name = QString());
    ResultDialog *windowFor(const QList<QByteArray> &thumbnailPaths, int total = -1);
    ResultDialog *searchWith(const QList<Fields> &rows, int total = -1);
    void settleThumbnails();
    // The manager and the provider below belong to the main window, so windows built by hand share
    // their transfers and thumbnails with each other and with those the search form opens. Neither
    // may be used once the main window has been deleted.
    QNetworkAccessManager *manager() const { return window->networkManager(); }
    ThumbnailProvider *thumbnails() const { return window->thumbnailProvider(); }
    static QTableView *tableOf(ResultDialog *dialog) { return dialog->findChild<QTableView *>(); }
    // The loaded records themselves, in the service's order. The table shows them through a
    // sorting and filtering proxy, so its row count can be lower: after a filter,
    // filterFetchesNothing() sees 300 rows here and fewer in the table.
    static CriminalDataModel *resultModelOf(ResultDialog *dialog)
    {
        return dialog->findChild<CriminalDataModel *>();
    }
    static QString countOf(ResultDialog *dialog)
    {
        return dialog->findChild<QLabel *>(QStringLiteral("countLabel"))->text();
    }
    static QAction *action(ResultDialog *dialog, const char *name)
    {
        return dialog->findChild<QAction *>(QLatin1String(name));
    }
    // Selects rows by their place in the table as shown, which need not be their order in the
    // list. The list must not be empty, as its first entry becomes the current row.
    static void select(QTableView *table, const QList<int> &rows)
    {
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select
                                                | QItemSelectionModel::Rows);
        // NoUpdate moves the current cell without touching the selection built up above; otherwise
        // making a row current would replace the selection.
        table->selectionModel()->setCurrentIndex(table->model()->index(rows.first(), 1),
                                                 QItemSelectionModel::NoUpdate);
    }
    // The names as the table shows them now, so after sort and filter. A name cell holds
    // "Name\n\nLatin"; the part before the first line break is the name.
    QStringList namesShown(QTableView *table) const
    {
        QStringList names;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            names << table->model()->index(row, 1).data().toString().section(QLatin1Char('\n'), 0,
                                                                             0);
        return names;
    }

    std::unique_ptr<TestNetwork> network;
    // Taken from the network object in initTestCase() and not owned here; it is valid until
    // cleanupTestCase() resets that object.
    HttpsServer *server = nullptr;
    // Guarded, since mainWindowTakesResultWindowsAlong() deletes the main window itself. The
    // pointer is null by the time cleanup() runs then, and deleting null does nothing.
    QPointer<MainWindow> window;
    // One folder for the whole run, removed with the test object. Unlike the settings and routes
    // it is not emptied between tests, so tests that export must use file names of their own.
    QTemporaryDir files;
};

// A failure here makes QtTest skip the test functions, so none of them has to check again that the
// server listens or that the folder exists.
void ResultDialogTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
    QVERIFY(server->isListening());
    QVERIFY(files.isValid());
}

void ResultDialogTest::init()
{
    // A result window stores its size and columns when it closes, so what an earlier test left
    // would change the widths and sizes expected here. The settings go before the main window and
    // any result window can read them.
    QSettings().remove(QStringLiteral("ResultDialog"));
    QSettings().remove(QStringLiteral("History")); // each test starts from an empty form
    // Tests compare the number of requests with absolute figures such as 1 or 60 and set only the
    // routes they need, so both have to start from nothing.
    network->reset();
    window = new MainWindow;
    window->show();
    auto *servers = window->findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    // The test server is appended to the choices and then selected as the last one, which is index
    // count() - 1. Without this a search would go to whatever server the form offers first.
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
}

void ResultDialogTest::cleanup()
{
    // Takes the result windows along, as they are children of the main window. This also ends
    // windows that a failed test left open.
    delete window;
}

// Runs a search through the form and returns the new window once it is visible, or null if no
// window came or it did not show in time. The name is set even when empty, so nothing remains from
// an earlier search in the same test.
ResultDialog *ResultDialogTest::search(const QString &name)
{
    window->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->setText(name);
    // The new window is told from those already open by counting. It has to exist when click()
    // returns, as nothing is waited for in between.
    const int before = window->findChildren<ResultDialog *>().size();
    window->findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    // Child objects are kept in the order they were added, so the last one is the window that has
    // just been made.
    const QList<ResultDialog *> dialogs = window->findChildren<ResultDialog *>();
    if (dialogs.size() != before + 1)
        return nullptr;
    // The window shows once its first screen's thumbnails are in, a frame later at most.
    ResultDialog *dialog = dialogs.last();
    return QTest::qWaitFor([dialog] { return dialog->isVisible(); }) ? dialog : nullptr;
}

// Runs a search whose first page holds exactly these rows, with ids from 1. Without a total the
// rows are the whole result. With a larger one the window has more to fetch: 3 rows and a total of
// 7 make it ask for "/c/S/3" next, the path ending in the number of records loaded so far.
ResultDialog *ResultDialogTest::searchWith(const QList<Fields> &rows, int total)
{
    QList<QJsonArray> records;
    for (const Fields &fields : rows)
        records << recordJson(records.size() + 1, fields);
    server->setRoute("/c/S/0", jsonRoute(pageOf(total < 0 ? rows.size() : total, records)));
    // Returns null where search() does, so callers have to check it. The form's name is empty
    // here.
    return search();
}

// Nothing more comes of the thumbnails asked for so far: their transfers are answered, their
// decodes have ended, and a marker asked for now arrives after whatever those handed over (the
// loader hands decoded pictures over in the order they were decoded).
void ResultDialogTest::settleThumbnails()
{
    // The order matters. Decodes start from finished transfers, so waiting for the decoding
    // threads first could miss those still to be queued.
    QVERIFY(waitForReplies(manager()));
    // Blocks until the decoding threads are idle, but what they decoded may still be waiting to be
    // handed over on this thread. The marker below is for that.
    thumbnails()->imageLoader()->decodingPool()->waitForDone();
    // Each call needs an address that was not asked for before: a marker already loaded would
    // count as loaded at once and prove nothing. The route for "/marker/" serves whatever number
    // follows it. The marker is a request like any other and adds one to the server's count.
    static int markers = 0;
    server->setRoute("/marker/", HttpsServer::Route::picture(pngOf(Qt::gray)));
    const QUrl marker(
        QString::fromLatin1(server->baseUrl() + "/marker/" + QByteArray::number(++markers)));
    thumbnails()->thumbnail(marker);
    QTRY_COMPARE(thumbnails()->state(marker), ThumbnailProvider::Loaded);
}

// A result window over records whose thumbnails live on the test server.
ResultDialog *ResultDialogTest::windowFor(const QList<QByteArray> &thumbnailPaths, int total)
{
    QList<Criminal> records;
    for (const QByteArray &path : thumbnailPaths) {
        Criminal c;
        c.id = records.size();
        const QUrl url(QString::fromLatin1(server->baseUrl() + path));
        // Photo addresses come in pairs, the thumbnail and then the full-size picture. Both are
        // the same here, so one route on the server serves the table as well as the photo viewer.
        c.photoUrls << url << url;
        records << c;
    }
    // Loader and model are created without a delete here. They go with the window, which
    // closingDeletesModelAndLoader() checks for a window from a search.
    auto *loader = new DataLoader(manager());
    // Further pages must come from the test server too, as the form that would have set this was
    // not used.
    loader->server = server->hostAndPort();
    auto *model = new CriminalDataModel(loader);
    model->setCriminals(records, total < 0 ? int(records.size()) : total);
    auto *dialog = new ResultDialog(model, thumbnails(), window);
    // Set by hand, since the attribute is given by whoever creates the window. Tests rely on it
    // when they close a window and wait for its pointer to turn null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

void ResultDialogTest::searchOpensResultWindow()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(45, 20, 1)));
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isModal());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(dialog->parentWidget(), window.data());
    // The type bits alone are compared, without the hint flags, to show that this is an ordinary
    // window and not one of type Qt::Dialog.
    QCOMPARE(dialog->windowFlags() & Qt::WindowType_Mask, Qt::Window);
    QCOMPARE(dialog->objectName(), QStringLiteral("ResultDialog"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Search Results — 45 hits"));
    QVERIFY(!dialog->windowIcon().isNull());

    // The positions in the layout are part of what is checked: filter row, check box, table and
    // status bar at 0 to 3. A widget inserted between them shifts the indices below.
    auto *layout = qobject_cast<QVBoxLayout *>(dialog->layout());
    QCOMPARE(layout->spacing(), 0);
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    auto *table = dialog->findChild<QTableView *>(QStringLiteral("tableView"));
    // The filter has a visible label whose mnemonic reaches it, and so a name.
    QLayout *filterRow = layout->itemAt(0)->layout();
    QVERIFY(filterRow);
    auto *filterLabel = qobject_cast<QLabel *>(filterRow->itemAt(0)->widget());
    QVERIFY(filterLabel);
    QCOMPARE(filterLabel->text(), QStringLiteral("&Filter:"));
    QCOMPARE(filterLabel->buddy(),
             dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit")));
    QCOMPARE(filterRow->itemAt(1)->widget(), filterLabel->buddy());
    QCOMPARE(table->accessibleName(), QStringLiteral("Search results"));
    // Shown only for a watched search's new records.
    QCOMPARE(layout->itemAt(1)->widget()->objectName(), QStringLiteral("onlyNewCheckBox"));
    QVERIFY(!layout->itemAt(1)->widget()->isVisible());
    QCOMPARE(layout->itemAt(2)->widget(), table);
    QCOMPARE(layout->itemAt(3)->widget()->objectName(), QStringLiteral("statusbar"));
    QCOMPARE(table->sizeAdjustPolicy(), QAbstractScrollArea::AdjustToContents);
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table->gridStyle(), Qt::DashLine);
    QVERIFY(table->verticalHeader()->isHidden());
    // Rows and the photo column are both 150 pixels, the size of a thumbnail, so that a picture
    // fits its cell without scaling.
    QCOMPARE(table->verticalHeader()->defaultSectionSize(), 150);
    QCOMPARE(table->rowHeight(0), 150);
    QCOMPARE(table->columnWidth(0), 150);
    QCOMPARE(table->model()->rowCount(), 20);
    QCOMPARE(table->model()->index(0, 1).data().toString(), QStringLiteral("Name\n\nLatin"));

    // Column 5 takes the rest of the width, and keeps its width when there is none left.
    const auto used = [table] {
        // Adds up the columns before the last one. It is evaluated anew at each poll, since those
        // widths may still be changing while the window is laid out.
        int width = 0;
        for (int c = 0; c < 5; ++c)
            width += table->columnWidth(c);
        return width;
    };
    dialog->resize(1200, 500);
    // Until the resize has reached the table, -1 stands in for the column's width and cannot
    // match, so the old layout is not accepted by chance. Then column 5 must fill the table less
    // 20 pixels and the other columns: with a table 1180 wide and 700 used, that is 460.
    QTRY_COMPARE(table->width() > 1000 ? table->columnWidth(5) : -1,
                 table->width() - 20 - used());
    const int wide = table->columnWidth(5);
    dialog->resize(200, 500);
    // At a window width of 200 the other columns alone are wider than the table, so the rest is
    // zero or less. Column 5 must then keep its earlier width and not shrink to nothing.
    QTRY_VERIFY(table->width() - 20 - used() <= 0);
    QCOMPARE(table->columnWidth(5), wide);
}

void ResultDialogTest::furtherPagesAndStatus()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(45, 20, 1)));
    server->setRoute("/c/S/20", failingRoute());
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    auto *table = dialog->findChild<QTableView *>();
    auto *status = dialog->findChild<QStatusBar *>();
    // Collects each change of the status text. The loading message can be replaced within moments,
    // so reading the current text alone could miss it.
    QStringList messages;
    connect(status, &QStatusBar::messageChanged, this, [&](const QString &m) { messages << m; });

    // Reaching the end of the table is what asks for the next page. The first attempt meets the
    // failing route: no rows are added, and the offset stays at 20.
    table->scrollToBottom();
    QTRY_VERIFY(status->currentMessage().startsWith(QLatin1String("Failed to fetch data: ")));
    QCOMPARE(messages.value(0), QStringLiteral("Loading more data…"));
    QCOMPARE(table->model()->rowCount(), 20);
    QCOMPARE(server->requests().last().path, QByteArray("/c/S/20"));

    // The route now succeeds, and the same offset is asked for again. The total of 0 in this page
    // does not replace the 45 hits of the first.
    server->setRoute("/c/S/20", jsonRoute(pageJson(0, 20, 21)));
    messages.clear();
    // The table is at the bottom already, so it has to move away first for the second scroll to
    // have an effect.
    table->scrollToTop();
    table->scrollToBottom();
    QTRY_COMPARE(table->model()->rowCount(), 40);
    QCOMPARE(messages.value(0), QStringLiteral("Loading more data…"));
    // The second message is the empty one: the loading text is cleared when the page arrives and
    // not left standing.
    QCOMPARE(messages.value(1), QString());
    QCOMPARE(server->requests().last().path, QByteArray("/c/S/20"));
    QCOMPARE(table->model()->index(20, 1).data().toString(), QStringLiteral("Name\n\nLatin"));
}

void ResultDialogTest::titleAndCount()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(284, 20, 1)));
    server->setRoute("/c/S/20", jsonRoute(pageJson(0, 20, 21)));
    server->setRoute("/c/S/40", jsonRoute(pageJson(0, 0, 41)));
    window->findChild<QComboBox *>(QStringLiteral("countryComboBox"))
        ->setCurrentText(QStringLiteral("Украина"));
    ResultDialog *dialog = search(QStringLiteral("Коваленко"));
    QVERIFY(dialog);
    // The title is made of the search texts that were filled in, joined by a comma, and the number
    // of hits. A search with no text at all gets "Search Results" instead, as
    // searchOpensResultWindow() checks.
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Коваленко, Украина — 284 hits"));
    auto *count = dialog->findChild<QLabel *>(QStringLiteral("countLabel"));
    QCOMPARE(count->text(), QStringLiteral("284 hits, 20 loaded"));
    QCOMPARE(count->textFormat(), Qt::PlainText);
    // Permanent: a status message does not hide it.
    QVERIFY(count->isVisible());
    tableOf(dialog)->scrollToBottom();
    QTRY_COMPARE(count->text(), QStringLiteral("284 hits, 40 loaded"));
    QVERIFY(count->isVisible());
    // An empty page ends the results early.
    tableOf(dialog)->scrollToBottom();
    // The service promised 284 hits but its page at offset 40 is empty. The total drops to the 40
    // records that came, and since that equals the number loaded, the "loaded" part disappears
    // from the count.
    QTRY_COMPARE(count->text(), QStringLiteral("40 hits"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Коваленко, Украина — 40 hits"));
}

void ResultDialogTest::retranslates()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(45, 20, 1)));
    server->setRoute("/c/S/20", failingRoute());
    ResultDialog *dialog = search(QStringLiteral("Коваленко"));
    QVERIFY(dialog);
    // A failed page is brought about first, so that texts set while the window runs, the status
    // message and the Retry button, are translated along with the fixed ones.
    tableOf(dialog)->scrollToBottom();
    auto *retry = dialog->findChild<QPushButton *>(QStringLiteral("retryButton"));
    QTRY_VERIFY(retry->isVisible());

    QTranslator german;
    QVERIFY(german.load(QStringLiteral(TALLOWMERE_BIN_DIR "/vexholm_de.qm")));
    // Installing a translator makes Qt send language-change events, which widgets may get later,
    // hence the polling below. Should a check fail and return early, the translator's destructor
    // takes it out again, so later tests still run in English.
    QCoreApplication::installTranslator(&german);
    QTRY_VERIFY(dialog->windowTitle() != QStringLiteral("Коваленко — 45 hits"));
    // Looks up the expected text in the same catalogue and context as the window does. A missing
    // entry would give back the English source and match an untranslated window, which is why
    // several texts are also checked to differ from the English.
    const auto de = [](const char *source) {
        return QCoreApplication::translate("ResultDialog", source);
    };
    QCOMPARE(dialog->windowTitle(),
             de("%1 — %2 hits").arg(QStringLiteral("Коваленко"), QStringLiteral("45")));
    QVERIFY(dialog->windowTitle() != QStringLiteral("Коваленко — 45 hits"));
    QCOMPARE(countOf(dialog),
             de("%1 hits, %2 loaded").arg(QStringLiteral("45"), QStringLiteral("20")));
    QCOMPARE(retry->text(), de("&Retry Loading"));
    QVERIFY(retry->text() != QStringLiteral("&Retry Loading"));
    const auto *loadAll = dialog->findChild<QPushButton *>(QStringLiteral("loadAllButton"));
    QCOMPARE(loadAll->text(), de("Load &All"));
    QVERIFY(loadAll->text() != QStringLiteral("Load &All"));
    QCOMPARE(action(dialog, "actionExport")->text(), de("&Export…"));
    QCOMPARE(action(dialog, "actionWatchSearch")->text(), de("&Watch This Search"));
    QVERIFY(action(dialog, "actionWatchSearch")->text() != QStringLiteral("&Watch This Search"));
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"))->placeholderText(),
             de("Filter loaded results"));
    // The relaid-out table may have asked for the page again; its failure comes translated too.
    QTRY_VERIFY(dialog->findChild<QStatusBar *>()->currentMessage().startsWith(
        de("Failed to fetch data: %1").section(QLatin1Char('%'), 0, 0)));

    // Removing the translator is a language change as well, and the window must find its way back.
    // Once the title has changed, the button text is compared without waiting.
    QCoreApplication::removeTranslator(&german);
    QTRY_COMPARE(dialog->windowTitle(), QStringLiteral("Коваленко — 45 hits"));
    QCOMPARE(retry->text(), QStringLiteral("&Retry Loading"));
}

void ResultDialogTest::retryFailedPage()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(45, 20, 1)));
    server->setRoute("/c/S/20", failingRoute());
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    auto *retry = dialog->findChild<QPushButton *>(QStringLiteral("retryButton"));
    auto *status = dialog->findChild<QStatusBar *>();
    QVERIFY(retry && !retry->isVisible());
    QCOMPARE(retry->text(), QStringLiteral("&Retry Loading"));
    QVERIFY(!retry->autoDefault()); // Return in the window does not retry
    QVERIFY(activateAccessibility());
    AccessibleEventLog log;
    dialog->activateWindow();
    // Keyboard focus counts only in the active window; without this wait the hasFocus() checks
    // below could fail for reasons of timing.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // The focus starts on the table, so finding it on the Retry button later shows that the
    // failure moved it there.
    tableOf(dialog)->setFocus();

    tableOf(dialog)->scrollToBottom();
    QTRY_VERIFY(retry->isVisible());
    const QString failure = status->currentMessage();
    QVERIFY(failure.startsWith(QLatin1String("Failed to fetch data: ")));
    // Longer than the bare prefix, so a reason really follows it.
    QVERIFY(failure.size() > QStringLiteral("Failed to fetch data: ").size());
    QVERIFY(!retry->toolTip().isEmpty());
    // A reader hears the failure: the focus is on Retry, which carries it, and an alert goes out.
    QVERIFY(retry->hasFocus());
    QCOMPARE(retry->accessibleDescription(), failure);
    const QList<AccessibleEventLog::Entry> alerts = log.of(QAccessible::Alert, status);
    QVERIFY(!alerts.isEmpty());
    QCOMPARE(alerts.last().name, failure);
    // The number of requests so far is also the index of the next one in requests(), so
    // requests().at(asked) below is the request that Retry sends.
    const int asked = server->requestCount();

    // Emptied so that the announcement checked at the end must come from the retry and not from
    // the failure before it.
    log.clear();
    server->setRoute("/c/S/20", jsonRoute(pageJson(0, 20, 21)));
    QTest::keyClick(retry, Qt::Key_Space);
    // These hold straight after the key press, before the page arrives: the button is gone, the
    // focus is back on the table and the loading message is shown. If the focus were not moved
    // first, hiding the focused button would leave it to Qt where it goes.
    QVERIFY(!retry->isVisible());
    QVERIFY(tableOf(dialog)->hasFocus()); // back to the rows
    QCOMPARE(status->currentMessage(), QStringLiteral("Loading more data…"));
    QTRY_COMPARE(tableOf(dialog)->model()->rowCount(), 40);
    QCOMPARE(server->requests().at(asked).path, QByteArray("/c/S/20"));
    QVERIFY(!retry->isVisible());
    QCOMPARE(status->currentMessage(), QString());
    // The count is heard as it changes, though it never has the focus.
    auto *count = dialog->findChild<QLabel *>(QStringLiteral("countLabel"));
    const QList<AccessibleEventLog::Entry> counted = log.of(QAccessible::TextUpdated, count);
    QVERIFY(!counted.isEmpty());
    QCOMPARE(counted.last().inserted, count->text());
    QVERIFY(count->text().contains(QLatin1String("40")));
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
        // Delayed, so that the second window asks for the shared picture while the first window's
        // request is still under way. That is the case in which one transfer has to serve both.
        route.delayMs = 50;
        server->setRoute(image.first, route);
    }
    ResultDialog *a = windowFor({"/t/shared-150x150.png", "/t/a-150x150.png"});
    ResultDialog *b = windowFor({"/t/shared-150x150.png", "/t/b-150x150.png"});
    // Asks the table's own model for the picture, as painting would. The same row number holds
    // different photos in the two windows, so a picture delivered to the wrong window or row shows
    // as a wrong colour.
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
    // Waits until nothing more can arrive, then compares again, as a late delivery could still
    // overwrite a row that was right before.
    settleThumbnails(); // late duplicate deliveries change nothing
    QCOMPARE(colourOf(photoOf(a, 1)), QColor(Qt::green));
    QCOMPARE(colourOf(photoOf(b, 1)), QColor(Qt::blue));
    // Each comparison adds 1 when the path is the shared one. Counting this path alone leaves the
    // marker request of settleThumbnails() out of account.
    int shared = 0;
    for (const HttpsServer::Request &request : server->requests())
        shared += request.path == "/t/shared-150x150.png";
    QCOMPARE(shared, 1); // both windows' requests were one
}

// The first screen's thumbnails are asked for as the window is made, before it is built or
// shown, and the rows it then paints have them.
void ResultDialogTest::firstScreenAskedBeforeTheWindow()
{
    QList<Criminal> records;
    // Twelve records with an address each, more than the first screen is expected to ask for, so
    // that asked and not asked can be told apart.
    for (int i = 0; i < 12; ++i) {
        HttpsServer::Route route;
        route.body = pngOf(Qt::magenta);
        route.contentType = "image/png";
        route.delayMs = 30;
        const QByteArray path = "/first/" + QByteArray::number(i) + "-150x150.png";
        server->setRoute(path, route);
        Criminal c;
        c.id = i;
        c.name = QStringLiteral("Row %1").arg(i);
        const QUrl url(QString::fromLatin1(server->baseUrl() + path));
        c.photoUrls << url << url;
        records << c;
    }
    auto *loader = new DataLoader(manager());
    loader->server = server->hostAndPort();
    auto *model = new CriminalDataModel(loader);
    model->setCriminals(records, records.size());
    auto *dialog = new ResultDialog(model, thumbnails(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // No event loop has run since the window was created, so no answer can have come and the
    // requests must stem from its constructor. The first 8 rows are under way, while the twelfth
    // has not been asked for: the window fetches a screen ahead and not the whole page.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(thumbnails()->state(records.at(i).photoUrls.first()), ThumbnailProvider::Loading);
    QCOMPARE(thumbnails()->state(records.at(11).photoUrls.first()), ThumbnailProvider::NotAsked);

    dialog->resize(900, 500);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_COMPARE(thumbnails()->state(records.at(1).photoUrls.first()), ThumbnailProvider::Loaded);
    QTableView *table = tableOf(dialog);
    // rowAt() gives -1 where there is no row, so this waits until the layout puts more than the
    // first row on screen. Only then does the second row have a place whose pixels can be
    // compared.
    QTRY_VERIFY(table->rowAt(table->viewport()->height() - 1) > 0);
    const QRect second = table->visualRect(table->model()->index(1, 0));
    // Compares a pixel that was painted, not the model's data, so it also fails if the view is not
    // repainted when a thumbnail arrives.
    QTRY_COMPARE(table->viewport()->grab().toImage().pixelColor(second.center()),
                 QColor(Qt::magenta));
    dialog->close();
}

void ResultDialogTest::onceEachWhileScrolling()
{
    HttpsServer::Route picture;
    picture.body = pngOf(Qt::darkYellow);
    picture.contentType = "image/png";
    // This route has no picture name, so it answers each of the 60 addresses below it with the
    // same image.
    server->setRoute("/t/", picture);
    QList<QByteArray> paths;
    for (int i = 0; i < 60; ++i)
        paths << "/t/" + QByteArray::number(i) + "-150x150.png";
    ResultDialog *dialog = windowFor(paths);
    auto *table = dialog->findChild<QTableView *>();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QScrollBar *bar = table->verticalScrollBar();
    // The events are processed after each step so that the view really paints there and asks for
    // the rows it shows. One jump to the end would skip most rows. The maximum is read again at
    // each pass, since it may change with the layout.
    for (int row = 0; row <= bar->maximum(); ++row) {
        bar->setValue(row);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(server->requestCount(), 60);
    // Reaching 60 is not enough, as a repeated request might still be under way. When no reply is
    // open any more, the counts below are final.
    QVERIFY(waitForReplies(manager())); // and nothing more under way
    QCoreApplication::processEvents();
    QHash<QByteArray, int> seen;
    for (const HttpsServer::Request &request : server->requests())
        ++seen[request.path];
    // Together with one request per path this rules out both a row left out and one asked for
    // twice: 60 requests for 59 addresses would have passed the count above.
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
    // Slow enough for the scroll to the bottom below to happen while the page is still on its way.
    // That is when a second request for it would go out.
    slow.delayMs = 300;
    server->setRoute("/c/S/20", slow);
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *table = dialog->findChild<QTableView *>();
    // Further pages only: the first page is left out, so an empty list means that nothing was
    // fetched ahead.
    const auto pageRequests = [&] {
        QList<QByteArray> paths;
        for (const HttpsServer::Request &request : server->requests())
            if (request.path.startsWith("/c/S/") && request.path != "/c/S/0")
                paths << request.path;
        return paths;
    };
    // The number of rows at least partly visible: from row 0 to row 2 it is 3. Everything below is
    // reckoned from it, so the test does not depend on the height of the window.
    const int screen = table->rowAt(table->viewport()->height() - 1) - table->rowAt(0) + 1;
    // With fewer than 10 rows on a screen, 18 - 2 * screen below stays at 0 or above. For 3
    // visible rows the first scroll puts row 12 at the bottom, with 7 rows left; the second puts
    // row 16 there, with 3 left, just within a screen.
    QVERIFY(screen > 0 && screen < 10);
    // The model announces each page as it asks for it.
    QSignalSpy asked(dialog->findChild<CriminalDataModel *>(),
                     &CriminalDataModel::aboutToFetchMoreData);

    // More than a screen of rows left below: nothing yet, once the view has done what the
    // scroll set going.
    table->scrollTo(table->model()->index(18 - 2 * screen, 0), QAbstractItemView::PositionAtBottom);
    // Painted at once and not at some later point, so that a request made from painting or from
    // the scroll has happened before the count is taken.
    table->viewport()->repaint();
    QCoreApplication::processEvents();
    // The model's signal is checked as well as the server's list, since a request just sent may
    // not have reached the server yet.
    QCOMPARE(asked.count(), 0);
    QCOMPARE(pageRequests(), QList<QByteArray>());
    // Within a screen of the last row, and not at it: the next page starts, once.
    table->scrollTo(table->model()->index(19 - screen, 0), QAbstractItemView::PositionAtBottom);
    QTRY_COMPARE(pageRequests(), QList<QByteArray> {"/c/S/20"});
    // The last row is still out of sight although its successor has been asked for, so the fetch
    // did not wait for the end of the table.
    QVERIFY(table->rowAt(table->viewport()->height() - 1) < 19);
    table->scrollToBottom();
    QTRY_COMPARE(table->model()->rowCount(), 40);
    table->viewport()->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(asked.count(), 1); // one page at a time
    QVERIFY(waitForReplies(manager()));
    QCOMPARE(pageRequests(), QList<QByteArray> {"/c/S/20"});
}

void ResultDialogTest::failedThumbnailAskedOnce()
{
    // No route is set for this address, so the server has no picture to give and the transfer ends
    // in failure.
    ResultDialog *dialog = windowFor({"/t/missing-150x150.png"});
    auto *table = dialog->findChild<QTableView *>();
    QTRY_COMPARE(server->requestCount(), 1);
    // Compares cache keys, which are equal for copies of one pixmap. The row must show the shared
    // placeholder for failed photos itself, not merely a similar picture.
    QTRY_COMPARE(table->model()->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().cacheKey(),
                 failedPhoto().cacheKey());
    // Each paint asks the model for the picture again. A failed one must not be requested anew
    // from there, or a missing photo would cause an endless series of requests.
    for (int i = 0; i < 3; ++i) {
        table->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    const QUrl missing(QString::fromLatin1(server->baseUrl() + "/t/missing-150x150.png"));
    QCOMPARE(thumbnails()->state(missing), ThumbnailProvider::Failed);
    QVERIFY(waitForReplies(manager())); // what a paint asked for would have been answered
    QCOMPARE(server->requestCount(), 1);
}

void ResultDialogTest::failedThumbnailAskedAgain()
{
    qint64 now = 0;
    // The provider now reads its time from the test's variable, so half a minute can pass without
    // waiting and the limit can be tested to the millisecond.
    thumbnails()->setClock([&now] { return now; });
    ResultDialog *dialog = windowFor({"/t/flaky-150x150.png"});
    auto *table = tableOf(dialog);
    const auto shown = [&] {
        return table->model()->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    };
    QTRY_COMPARE(shown().cacheKey(), failedPhoto().cacheKey());
    QCOMPARE(server->requestCount(), 1);
    HttpsServer::Route picture;
    picture.body = pngOf(Qt::green);
    picture.contentType = "image/png";
    server->setRoute("/t/flaky-150x150.png", picture);
    // One millisecond short of 30000. The repaint gives the provider occasion to ask again, and it
    // must still show the placeholder although the server has the picture by now.
    now += 29999;
    table->viewport()->repaint();
    QCOMPARE(shown().cacheKey(), failedPhoto().cacheKey());
    now += 1; // the retry delay has passed
    table->viewport()->repaint();
    QTRY_COMPARE(colourOf(shown()), QColor(Qt::green));
    // One request that failed and one that succeeded: the repaint before the limit sent none.
    QCOMPARE(server->requestCount(), 2);
}

void ResultDialogTest::copyRows()
{
    ResultDialog *dialog = searchWith(
        {{QStringLiteral("Иван <b>Жук</b>"), QStringLiteral("Ivan\tZhuk"),
          QStringLiteral("Украина"), QStringLiteral("г. Киев, ул. Ленина, 1"),
          QStringLiteral("+380 44 123-45-67, 2"),
          QStringLiteral("<p>Tall</p><p>dark &amp; <i>quiet</i></p>")},
         {QStringLiteral("Second"), QStringLiteral("Latin"), QString(), QString(), QString(),
          QString()},
         {QStringLiteral("Third & \"last\""), QStringLiteral("L3"), QStringLiteral("C"),
          QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("<script>x</script>")}});
    QVERIFY(dialog);
    QTableView *table = tableOf(dialog);
    // Given in reverse on purpose. The copied lines must follow the order of the table, with row 0
    // first, and not the order of selecting.
    select(table, {2, 0});
    // Emptied so that the texts below can only come from this key press.
    QApplication::clipboard()->clear();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);

    const QMimeData *mime = QApplication::clipboard()->mimeData();
    QVERIFY(mime);
    const QStringList lines = mime->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4); // the titles, two records, then the final line end
    QCOMPARE(lines.at(0).split(QLatin1Char('\t')),
             (QStringList {QStringLiteral("Name"), QStringLiteral("Transliterated Name"),
                           QStringLiteral("Country"), QStringLiteral("Address"),
                           QStringLiteral("Phone"), QStringLiteral("Description"),
                           QStringLiteral("Web Page"), QStringLiteral("Photos")}));
    QCOMPARE(lines.at(3), QString());
    const QStringList first = lines.at(1).split(QLatin1Char('\t'));
    QCOMPARE(first.size(), 8);
    // The text form keeps angle brackets as they are, but a tab inside a value becomes a space,
    // since it would start a new column. The phone number gets a leading apostrophe so that a
    // spreadsheet takes it as text and not as a formula. The description has lost its tags, and
    // its entity is decoded.
    QCOMPARE(first.mid(0, 6),
             (QStringList {QStringLiteral("Иван <b>Жук</b>"), QStringLiteral("Ivan Zhuk"),
                           QStringLiteral("Украина"), QStringLiteral("г. Киев, ул. Ленина, 1"),
                           QStringLiteral("'+380 44 123-45-67, 2"),
                           QStringLiteral("Tall dark & quiet")}));
    QVERIFY(first.at(6).endsWith(QLatin1String("/criminal/p1/")));
    QCOMPARE(first.at(7), QString()); // no photos
    QCOMPARE(lines.at(2).split(QLatin1Char('\t')).at(0), QStringLiteral("Third & \"last\""));

    // The HTML table shows the same texts and nothing of a record is markup.
    QVERIFY(mime->hasHtml());
    const QString html = mime->html();
    QVERIFY(!html.contains(QLatin1String("<b>")));
    QVERIFY(!html.contains(QLatin1String("<script>")));
    QVERIFY(html.contains(QStringLiteral("Иван &lt;b&gt;Жук&lt;/b&gt;")));
    // Two records and the title row make 3 rows, with 8 titles and 2 x 8 = 16 cells.
    QCOMPARE(html.count(QLatin1String("<tr>")), 3);
    QCOMPARE(html.count(QLatin1String("<th>")), 8);
    QCOMPARE(html.count(QLatin1String("<td>")), 16);
    // Reads the table back as a rich-text paste target would: the name must reappear with its
    // angle brackets as visible text.
    QTextDocument document;
    document.setHtml(html);
    QVERIFY(document.toPlainText().contains(QStringLiteral("Иван <b>Жук</b>")));
    QVERIFY(document.toPlainText().contains(QLatin1String("Third & \"last\"")));

    // The same through the action, after a sort: records in the order shown.
    tableOf(dialog)->sortByColumn(1, Qt::AscendingOrder);
    QCOMPARE(namesShown(table),
             (QStringList {QStringLiteral("Second"), QStringLiteral("Third & \"last\""),
                           QStringLiteral("Иван <b>Жук</b>")}));
    // The same row numbers as before now mean other records, as they count the rows in sorted
    // order. The first line copied is therefore the record shown on top.
    select(table, {2, 0});
    action(dialog, "actionCopy")->trigger();
    const QStringList sorted = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(sorted.at(1).section(QLatin1Char('\t'), 0, 0), QStringLiteral("Second"));
    QCOMPARE(sorted.at(2).section(QLatin1Char('\t'), 0, 0), QStringLiteral("Иван <b>Жук</b>"));
}

void ResultDialogTest::contextMenu()
{
    // Takes the web addresses that would otherwise open in a browser and records them in opened.
    // It stays in place until the end of the test.
    UrlCatcher catcher({QStringLiteral("http"), QStringLiteral("https")});
    ResultDialog *dialog = searchWith({{QStringLiteral("One")}, {QStringLiteral("Two")}});
    QVERIFY(dialog);
    QTableView *table = tableOf(dialog);
    // In viewport coordinates, the middle of the second row's country cell. It is computed once,
    // as the rows do not move during this test.
    const QPoint second = table->visualRect(table->model()->index(1, 2)).center();

    // Opens the menu at a point, triggers the named item and returns the items seen, disabled ones
    // marked with a trailing "-". The menu blocks inside sendEvent(), so the timer has to be
    // started first; it fires in the menu's own event loop, and the list is filled by the time
    // this returns. An empty name matches no item, so the menu is just read.
    const auto openMenu = [&](const QPoint &at, const QString &pick) {
        QStringList seen;
        QTimer::singleShot(50, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *item : menu->actions())
                if (!item->isSeparator())
                    seen << item->text() + (item->isEnabled() ? QString() : QStringLiteral("-"));
            for (QAction *item : menu->actions())
                if (item->text() == pick)
                    item->trigger();
            // Closing ends the menu's event loop. Without it, sendEvent() would not return.
            menu->close();
        });
        // Sent to the viewport, where the table gets its mouse events, with the position in both
        // local and screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &event);
        return seen;
    };

    QCOMPARE(openMenu(second, QStringLiteral("Copy &Link")),
             (QStringList {QStringLiteral("Open &Details"), QStringLiteral("Open Web &Page"),
                           QStringLiteral("&Copy"), QStringLiteral("Copy &Link"),
                           QStringLiteral("&Print…"), QStringLiteral("Export as &PDF…"),
                           QStringLiteral("&Export…"), QStringLiteral("&Watch This Search")}));
    // Nothing was selected before: opening the menu on a row selects that row, and the copied link
    // ends in the second record's id.
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table->selectionModel()->selectedRows().first().row(), 1);
    QVERIFY(QApplication::clipboard()->text().endsWith(QLatin1String("/criminal/p2/")));

    openMenu(second, QStringLiteral("Open Web &Page"));
    QCOMPARE(catcher.opened.size(), 1);
    // The page that opens has the very address that Copy Link put on the clipboard before.
    QCOMPARE(catcher.opened.first().toString(), QApplication::clipboard()->text());

    openMenu(second, QStringLiteral("Open &Details"));
    QWidget *details = dialog->findChild<QWidget *>(QStringLiteral("CriminalDetailsDialog"));
    QVERIFY(details && details->isVisible());
    QCOMPARE(details->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->text(),
             QStringLiteral("Two"));
    details->close();

    // Below the rows: only what needs no row.
    const QStringList empty = openMenu(QPoint(5, table->viewport()->height() - 5), QString());
    QCOMPARE(empty,
             (QStringList {QStringLiteral("Open &Details-"), QStringLiteral("Open Web &Page-"),
                           QStringLiteral("&Copy"), QStringLiteral("Copy &Link-"),
                           QStringLiteral("&Print…"), QStringLiteral("Export as &PDF…"),
                           QStringLiteral("&Export…"), QStringLiteral("&Watch This Search")}));
    QVERIFY(action(dialog, "actionOpenDetails")->isEnabled()); // enabled again afterwards
}

void ResultDialogTest::exportFormats()
{
    RecordTable table;
    // Six columns give eight fields: the photo column 0 gives none of its own, column 1 holds both
    // name and transliteration, and the web page and the photos are added at the end. Each record
    // below must have its texts in that same order.
    table.fields = exportFields({0, 1, 2, 3, 4, 5});
    table.records = {{QStringLiteral("Коваленко"), QStringLiteral("Kovalenko"),
                      QStringLiteral("Украина"), QStringLiteral("a, \"b\""), QStringLiteral("+380"),
                      QStringLiteral("line\nbreak\r\n\tx \\ \u2028"),
                      QStringLiteral("https://s.test/criminal/p/"),
                      QStringLiteral("https://s.test/m/a.jpg https://s.test/m/b%20c.jpg")},
                     {QStringLiteral("<b>&amp;</b>"), QString(), QString(), QString(), QString(),
                      QString(), QString(), QString()}};
    const QByteArray csv = csvDocument(table);
    // Three bytes of UTF-8 byte order mark come first, by which spreadsheets recognise the
    // encoding. The comparisons skip them with mid(3).
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    // Each cell is quoted, even an empty one, and quotes inside are doubled: a, "b" becomes "a,
    // ""b""". Line breaks within a cell stay, while records end in CR LF. Markup is left as it is,
    // since CSV has no meaning for it.
    QCOMPARE(QString::fromUtf8(csv.mid(3)),
             QStringLiteral("\"Name\",\"Transliterated Name\",\"Country\",\"Address\",\"Phone\","
                            "\"Description\",\"Web Page\",\"Photos\"\r\n"
                            "\"Коваленко\",\"Kovalenko\",\"Украина\",\"a, \"\"b\"\"\",\"'+380\","
                            "\"line\nbreak\r\n\tx \\ \u2028\",\"https://s.test/criminal/p/\","
                            "\"https://s.test/m/a.jpg https://s.test/m/b%20c.jpg\"\r\n"
                            "\"<b>&amp;</b>\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n"));

    // JSON: keys in the columns' order, the photos as an array, texts as they were.
    const QByteArray jsonText = jsonDocument(table);
    QJsonParseError error;
    const QJsonArray json = QJsonDocument::fromJson(jsonText, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(json.size(), 2);
    const QJsonObject first = json.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("description")).toString(), table.records[0][5]);
    QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("Коваленко"));
    QCOMPARE(first.value(QStringLiteral("phone")).toString(), QStringLiteral("+380"));
    QCOMPARE(first.value(QStringLiteral("photos")).toArray(),
             (QJsonArray {QStringLiteral("https://s.test/m/a.jpg"),
                          QStringLiteral("https://s.test/m/b%20c.jpg")}));
    QCOMPARE(json.at(1).toObject().value(QStringLiteral("photos")).toArray(), QJsonArray());
    QCOMPARE(json.at(1).toObject().keys().size(), 8);
    // A parsed QJsonObject gives its keys sorted, so their order can be seen in the raw text
    // alone. Each key is looked for from the place of the one before; a key that is missing gives
    // -1 and one out of order is not found, and either fails the check.
    int at = 0;
    for (const char *key : {"\"name\"", "\"transliteration\"", "\"country\"", "\"address\"",
                            "\"phone\"", "\"description\"", "\"page\"", "\"photos\""}) {
        const int next = jsonText.indexOf(key, at);
        QVERIFY2(next > at, key);
        at = next;
    }
    // No records still make a valid document, an empty array.
    QCOMPARE(QJsonDocument::fromJson(jsonDocument({table.fields, {}})).array(), QJsonArray());

    // The fields follow the columns as the user ordered them.
    QCOMPARE(
        exportFields({0, 4, 1}),
        (QList<RecordField> {RecordField::Phone, RecordField::Name, RecordField::Transliteration,
                             RecordField::Page, RecordField::Photos}));

    const QStringList lines = tabSeparatedText(table).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0),
             QStringLiteral("Name\tTransliterated Name\tCountry\tAddress\tPhone\tDescription\t"
                            "Web Page\tPhotos"));
    // Here a break would end the record, so the run of CR, LF and tab becomes a single space. The
    // line separator at the end becomes one too, and the ordinary space before it stays, which
    // makes two.
    QCOMPARE(lines.at(1).section(QLatin1Char('\t'), 5, 5), QStringLiteral("line break x \\  "));
    QCOMPARE(tabSeparatedText({table.fields, {}}), lines.at(0) + QLatin1Char('\n'));
    const QString html = htmlTable(table);
    QVERIFY(html.contains(QLatin1String("<tr><th>Name</th><th>Transliterated Name</th>")));
    // Escaped once more: the record's text contains "&amp;" literally and must show as such, not
    // turn into "&".
    QVERIFY(html.contains(QLatin1String("<td>&lt;b&gt;&amp;amp;&lt;/b&gt;</td>")));
}

// The rules for a suggested file name, one per row: lower case, anything but letters and digits
// turned into single hyphens with none at the ends, "results" if nothing remains, and at most 60
// characters. "../a/..\b:c*" becomes "a-b-c", so a search text cannot lead into another folder.
void ResultDialogTest::exportNames_data()
{
    QTest::addColumn<QStringList>("query");
    QTest::addColumn<QString>("name");
    QTest::newRow("latin") << QStringList {QStringLiteral("Kovalenko")}
                           << QStringLiteral("kovalenko");
    QTest::newRow("several texts")
        << QStringList {QStringLiteral("Коваленко Іван"), QStringLiteral("Украина")}
        << QStringLiteral("коваленко-іван-украина");
    QTest::newRow("no folders") << QStringList {QStringLiteral("../a/..\\b:c*")}
                                << QStringLiteral("a-b-c");
    QTest::newRow("nothing left") << QStringList {QStringLiteral("+ / .")}
                                  << QStringLiteral("results");
    QTest::newRow("no query") << QStringList() << QStringLiteral("results");
    QTest::newRow("long") << QStringList {QString(100, QLatin1Char('x'))}
                          << QString(60, QLatin1Char('x'));
}

void ResultDialogTest::exportNames()
{
    QFETCH(QStringList, query);
    QFETCH(QString, name);
    QCOMPARE(exportBaseName(query), name);
}

void ResultDialogTest::exportedCells_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("csv"); // the cell as CSV holds it, unquoted
    QTest::addColumn<QString>("tsv"); // as the clipboard's text holds it
    QTest::addColumn<QString>("json");
    // Adds one case: the field as the record has it, then what each of the three formats must make
    // of it.
    const auto row = [](const char *name, const QString &field, const QString &csv,
                        const QString &tsv, const QString &json) {
        QTest::newRow(name) << field << csv << tsv << json;
    };
    // A cell that begins with =, +, - or @ is taken for a formula by spreadsheets, and an
    // apostrophe in front makes it plain text. JSON is read by programs, so there the value stays
    // as it is.
    const QString link = QStringLiteral("=cmd|'/C calc'!A0");
    row("DDE formula", link, QLatin1Char('\'') + link, QLatin1Char('\'') + link, link);
    row("phone number", QStringLiteral("+380 44 123"), QStringLiteral("'+380 44 123"),
        QStringLiteral("'+380 44 123"), QStringLiteral("+380 44 123"));
    row("minus", QStringLiteral("-2+3"), QStringLiteral("'-2+3"), QStringLiteral("'-2+3"),
        QStringLiteral("-2+3"));
    row("at", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)"), QStringLiteral("'@SUM(A1)"),
        QStringLiteral("@SUM(A1)"));
    // A leading tab gets the apostrophe too. In tab-separated text the tab itself then becomes a
    // space, so the decision has to rest on the value before such replacements: a space in front
    // would no longer call for one.
    row("tab", QStringLiteral("\tcmd"), QStringLiteral("'\tcmd"), QStringLiteral("' cmd"),
        QStringLiteral("\tcmd"));
    row("carriage return", QStringLiteral("\r=1"), QStringLiteral("'\r=1"), QStringLiteral("' =1"),
        QStringLiteral("\r=1"));
    // The full-width forms of the same four signs are treated like the plain ones. These rows have
    // names made from the character's code, hence addRow() and not the helper above.
    for (const char16_t c : {u'\uFF1D', u'\uFF0B', u'\uFF0D', u'\uFF20'}) {
        const QString field = QChar(c) + QStringLiteral("1+1");
        QTest::addRow("full-width %04x", unsigned(c))
            << field << QLatin1Char('\'') + field << QLatin1Char('\'') + field << field;
    }
    // NUL and escape vanish in all three formats, while the delete character 0x7f stays. What
    // remains of the terminal sequence is harmless text.
    row("controls dropped", QStringLiteral("a") + QChar(0) + QStringLiteral("b\x1b[31mc\x7f"),
        QStringLiteral("ab[31mc\x7f"), QStringLiteral("ab[31mc\x7f"),
        QStringLiteral("ab[31mc\x7f"));
    // Dropping comes before the test for a formula. If the first character were judged with the
    // NUL still in front, "=1" would reach the file without its apostrophe.
    row("formula behind a control", QChar(0) + QStringLiteral("=1"), QStringLiteral("'=1"),
        QStringLiteral("'=1"), QStringLiteral("=1"));
    row("inner signs", QStringLiteral("a=b+c"), QStringLiteral("a=b+c"), QStringLiteral("a=b+c"),
        QStringLiteral("a=b+c"));
    row("empty", QString(), QString(), QString(), QString());
}

void ResultDialogTest::exportedCells()
{
    QFETCH(QString, field);
    QFETCH(QString, csv);
    QFETCH(QString, tsv);
    QFETCH(QString, json);
    QStringList fields;
    for (int i = 0; i < 8; ++i)
        fields << QStringLiteral("x");
    // The field under test goes to index 4, which is the phone number for these columns, as
    // checked below; the other seven are fillers.
    fields[4] = field;
    const RecordTable table {exportFields({1, 2, 3, 4, 5}), {fields}};
    QCOMPARE(table.fields.at(4), RecordField::Phone);
    const QString csvText = QString::fromUtf8(csvDocument(table).mid(3));
    // Drops the title line, up to the first CR LF. No title contains one, so this holds even when
    // the field itself has a carriage return.
    const QString csvRecord = csvText.mid(csvText.indexOf(QLatin1String("\r\n")) + 2);
    // Splitting at commas is enough because none of the fields in the data has one. The expected
    // text is given without its quotes, which are added here.
    QCOMPARE(csvRecord.section(QLatin1Char(','), 4, 4), QLatin1Char('"') + csv + QLatin1Char('"'));
    QCOMPARE(
        tabSeparatedText(table).section(QLatin1Char('\n'), 1, 1).section(QLatin1Char('\t'), 4, 4),
        tsv);
    // The HTML table holds the same text as the tab-separated form, apostrophe included, with
    // markup characters escaped.
    QVERIFY(htmlTable(table).contains(QLatin1String("<td>") + tsv.toHtmlEscaped()
                                      + QLatin1String("</td>")));
    QCOMPARE(QJsonDocument::fromJson(jsonDocument(table))
                 .array()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("phone"))
                 .toString(),
             json);
}

void ResultDialogTest::exportLoaded_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("json");
    // The last column says which format the file must have. It follows the file name's suffix or,
    // where the name has none, the filter picked in the dialog, whose suffix is then added.
    QTest::newRow("csv") << QStringLiteral("loaded.csv") << QString() << false;
    QTest::newRow("json") << QStringLiteral("loaded.json") << QString() << true;
    QTest::newRow("json by filter, suffix added")
        << QStringLiteral("picked") << QStringLiteral("JSON files (*.json)") << true;
}

void ResultDialogTest::exportLoaded()
{
    QFETCH(QString, fileName);
    QFETCH(QString, filter);
    QFETCH(bool, json);
    server->setRoute("/c/S/0", jsonRoute(pageJson(45, 20, 1)));
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    const QString path = files.filePath(fileName);
    // Two windows are expected, the question which results to export and then the save dialog. The
    // script must exist before the key press, which does not return until both have been answered.
    ModalScript script({pressButton(QStringLiteral("&Loaded Results")), saveAs(path, filter)});
    QTest::keyClick(tableOf(dialog), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(script.done());
    QCOMPARE(script.titles,
             (QStringList {QStringLiteral("Export"), QStringLiteral("Export Results")}));
    QCOMPARE(script.texts.value(0),
             QStringLiteral("20 of 45 results are loaded. Export these, or fetch all results "
                            "first?"));
    QCOMPARE(server->requestCount(), 1); // nothing more fetched

    // Where the file must be: under the name typed in, or for "picked" under "picked.json".
    QFile written(json && !path.endsWith(QLatin1String(".json")) ? path + QStringLiteral(".json")
                                                                 : path);
    QVERIFY2(written.open(QIODevice::ReadOnly), qPrintable(written.fileName()));
    const QByteArray data = written.readAll();
    if (json) {
        const QJsonArray records = QJsonDocument::fromJson(data).array();
        QCOMPARE(records.size(), 20);
        // The server sent the description inside paragraph tags; the export has the bare text.
        QCOMPARE(records.at(0).toObject().value(QStringLiteral("description")).toString(),
                 QStringLiteral("d"));
    } else {
        QVERIFY(data.startsWith("\xEF\xBB\xBF\"Name\","));
        // One title line and 20 records, each with its line end. No cell contains a break of its
        // own here.
        QCOMPARE(data.count("\r\n"), 21);
    }
    QCOMPARE(dialog->findChild<QStatusBar *>()->currentMessage(),
             QStringLiteral("20 results exported."));
}

void ResultDialogTest::exportAll()
{
    // 50 hits come as pages of 20, 20 and 10. The two further ones are delayed a little so that
    // the progress dialog is up long enough for the script to see it.
    server->setRoute("/c/S/0", jsonRoute(pageJson(50, 20, 1)));
    server->setRoute("/c/S/20", jsonRoute(pageJson(0, 20, 21), 50));
    server->setRoute("/c/S/40", jsonRoute(pageJson(0, 10, 41), 50));
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    const QString path = files.filePath(QStringLiteral("all.json"));
    int progressMaximum = 0;
    {
        // The block ends this script before the next one is made; otherwise two of them would look
        // for the same windows. The third step reads the progress dialog and leaves it to close by
        // itself.
        ModalScript script(
            {pressButton(QStringLiteral("&All Results")), saveAs(path), [&](QWidget *progress) {
                 auto *bar = qobject_cast<QProgressDialog *>(progress);
                 QVERIFY(bar);
                 progressMaximum = bar->maximum();
             }});
        action(dialog, "actionExport")->trigger();
        QVERIFY(script.done());
        QCOMPARE(script.titles.value(2), QStringLiteral("Export"));
    }
    // The progress runs to the total number of hits, not to the 30 still missing.
    QCOMPARE(progressMaximum, 50);
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QJsonArray records = QJsonDocument::fromJson(written.readAll()).array();
    QCOMPARE(records.size(), 50);
    // The fiftieth record is the one with id 50, so the pages were joined in order and without
    // gaps.
    QVERIFY(records.at(49)
                .toObject()
                .value(QStringLiteral("page"))
                .toString()
                .endsWith(QLatin1String("/p50/")));
    QCOMPARE(tableOf(dialog)->model()->rowCount(), 50);
    QVERIFY(!action(dialog, "actionExport")->text().isEmpty());

    // Everything loaded: no question, straight to the file.
    const QString again = files.filePath(QStringLiteral("again.csv"));
    ModalScript direct({saveAs(again)});
    action(dialog, "actionExport")->trigger();
    QCOMPARE(direct.titles, QStringList {QStringLiteral("Export Results")});
    QVERIFY(QFile::exists(again));
}

void ResultDialogTest::exportAllFailsOrAborts_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("page fails") << false;
    QTest::newRow("aborted") << true;
}

void ResultDialogTest::exportAllFailsOrAborts()
{
    QFETCH(bool, abort);
    server->setRoute("/c/S/0", jsonRoute(pageJson(60, 20, 1)));
    server->setRoute("/c/S/20", jsonRoute(pageJson(0, 20, 21)));
    if (abort) {
        // Two seconds give the test ample time to press Abort while the third page is still under
        // way.
        server->setRoute("/c/S/40", jsonRoute(pageJson(0, 20, 41), 2000));
    } else {
        HttpsServer::Route late = failingRoute();
        late.delayMs = 300; // long enough to see the progress dialog
        server->setRoute("/c/S/40", late);
    }
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    // A file from before, to be replaced: it stays as it was.
    const QString path = files.filePath(QStringLiteral("kept.csv"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Written within a block, so that the file is closed and its content on disk before the
        // export meets it.
        old.write("old");
    }
    // The third answer confirms that the existing file may be replaced. Even so, it has to
    // survive, since the results never become complete.
    QList<ModalScript::Step> steps {pressButton(QStringLiteral("&All Results")), saveAs(path),
                                    ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes)};
    if (abort) {
        // Waiting here would keep the script's timer busy, so the work is put off until the step
        // has returned. Abort is pressed once the server has seen the request for the third page,
        // which makes sure that the second has arrived.
        steps << [&](QWidget *progress) {
            QTimer::singleShot(0, progress, [&, progress] {
                QVERIFY(waitUntil([&] { return server->requests().last().path == "/c/S/40"; }));
                pressButton(QStringLiteral("&Abort"))(progress);
            });
        };
    } else {
        // When the page fails, the progress dialog goes by itself and a message box reports the
        // failure.
        steps << leaveOpen() << ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok);
    }
    ModalScript script(steps);
    action(dialog, "actionExport")->trigger();
    QVERIFY(script.done());
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    // No partial or temporary file is left beside the old one under a name that begins alike.
    QCOMPARE(QDir(files.path()).entryList({QStringLiteral("kept*")}, QDir::Files),
             QStringList {QStringLiteral("kept.csv")});
    if (abort) {
        QCOMPARE(dialog->findChild<QStatusBar *>()->currentMessage(),
                 QStringLiteral("Export aborted: no file was written."));
    } else {
        // Fifth window: the question, the save dialog, the confirmation, the progress and then the
        // failure.
        QCOMPARE(script.titles.value(4), QStringLiteral("Export Failed"));
        QVERIFY(script.texts.last().startsWith(
            QLatin1String("Not all results could be fetched, so no file was written: ")));
    }
    // The first two pages, 20 + 20 records, remain in the table although the export came to
    // nothing.
    QCOMPARE(tableOf(dialog)->model()->rowCount(), 40); // what came stays
}

void ResultDialogTest::exportSelectedSorted()
{
    // Photos on the test server, so that the table's thumbnails stay off the photo host.
    QList<Criminal> records;
    for (const QString &name : {QStringLiteral("Вера"), QStringLiteral("анна"),
                                QStringLiteral("Борис"), QStringLiteral("Глеб")}) {
        Criminal c;
        c.id = records.size() + 1;
        c.name = name;
        c.transliteratedName = QStringLiteral("Latin");
        c.country = QStringLiteral("Украина");
        c.address = QStringLiteral("Киев");
        c.phone = QStringLiteral("+380 44 123-45-67");
        records << c;
    }
    // Two pairs for the third record, thumbnail before full size. The other records have no
    // photos, so their photo cells must be empty.
    for (const char *photo : {"/b/1", "/b/2"}) {
        const QString base = QString::fromLatin1(server->baseUrl() + photo);
        records[2].photoUrls << QUrl(base + QStringLiteral("-150x150.jpg"))
                             << QUrl(base + QStringLiteral(".jpg"));
    }
    auto *loader = new DataLoader(manager());
    loader->server = server->hostAndPort();
    // The search text that the suggested file name is made from, in lower case. It is set by hand
    // because no form was used.
    loader->name = QStringLiteral("Kovalenko");
    auto *model = new CriminalDataModel(loader);
    model->setCriminals(records, int(records.size()));
    auto *dialog = new ResultDialog(model, thumbnails(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QTableView *table = tableOf(dialog);
    QTranslator german;
    // The catalogue is loaded after the window was made, so the titles in the file must be
    // translated at the time of the export.
    QVERIFY(german.load(QStringLiteral(TALLOWMERE_BIN_DIR "/vexholm_de.qm")));
    QCoreApplication::installTranslator(&german);
    const auto de = [](const char *source) {
        return QCoreApplication::translate("ResultDialog", source);
    };

    // Three rows chosen, then sorted by name, descending; the phone column moved first.
    select(table, {0, 1, 2});
    // The selection belongs to the records and moves with them. The fourth record is not selected
    // and must be missing from the file wherever the sort puts it.
    table->sortByColumn(1, Qt::DescendingOrder);
    // Moves the phone column from place 4 to place 1, right after the photos. The fields of the
    // export then begin with the phone number, followed by the name.
    table->horizontalHeader()->moveSection(4, 1);
    QString suggested, folder;
    const QString path = files.filePath(QStringLiteral("selected.csv"));
    {
        ModalScript script(
            {pressButton(de("&Selected Rows")), [&](QWidget *files) {
                 auto *fileDialog = qobject_cast<QFileDialog *>(files);
                 if (fileDialog) {
                     folder = fileDialog->directory().absolutePath();
                     suggested = fileDialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
                                     ->text();
                 }
                 // Looks at the dialog first, then hands it to an ordinary save step. The
                 // parameter hides the member of the same name within this lambda.
                 saveAs(path)(files);
             }});
        action(dialog, "actionExport")->trigger();
        QVERIFY(script.done());
        // The question tells the number of selected rows. The digit alone is compared, as the text
        // around it is translated.
        QVERIFY2(script.texts.value(0).contains(QLatin1String("3")),
                 qPrintable(script.texts.value(0)));
    }
    QCOMPARE(suggested, QStringLiteral("kovalenko.csv"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With nothing exported before, the dialog starts in the documents folder or, where that does
    // not exist, in the home folder.
    QCOMPARE(folder,
             QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).absolutePath());
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QStringList lines
        = QString::fromUtf8(written.readAll().mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5); // the titles, three records, the final line end
    const QStringList titles {de("Phone"),    de("Name"),    de("Transliterated Name"),
                              de("Country"),  de("Address"), de("Description"),
                              de("Web Page"), de("Photos")};
    // Makes sure that the catalogue really has these titles; with English on both sides the
    // comparison below would say nothing about translation.
    QVERIFY(titles.first() != QStringLiteral("Phone"));
    QStringList quoted;
    for (const QString &title : titles)
        quoted << QLatin1Char('"') + title + QLatin1Char('"');
    QCOMPARE(lines.at(0), quoted.join(QLatin1Char(',')));
    // The name is the second cell now. Splitting at commas works because no phone number here has
    // one.
    QStringList order;
    for (int i = 1; i <= 3; ++i)
        order << lines.at(i).section(QLatin1Char(','), 1, 1);
    // Descending and regardless of case: the name in small letters comes last. By character code
    // it would come first, since small Cyrillic letters follow the capitals.
    QCOMPARE(order,
             (QStringList {QStringLiteral("\"Вера\""), QStringLiteral("\"Борис\""),
                           QStringLiteral("\"анна\"")}));
    QVERIFY(lines.at(1).startsWith(QLatin1String("\"'+380 44 123-45-67\",")));
    // The last cell holds the addresses of both photos, separated by a space.
    const QString photos = lines.at(2).section(QLatin1Char(','), -1);
    QVERIFY2(photos.startsWith(QLatin1Char('"')) && photos.contains(QLatin1String("/b/1.jpg "))
                 && photos.endsWith(QLatin1String("/b/2.jpg\"")),
             qPrintable(photos));
    QVERIFY(!photos.contains(QLatin1String("150x150"))); // full size, not the thumbnails

    // The next export starts in the folder of this one, as JSON in the same order.
    const QString again = files.filePath(QStringLiteral("selected.json"));
    {
        ModalScript script({pressButton(de("&Selected Rows")), [&](QWidget *files) {
                                if (auto *fileDialog = qobject_cast<QFileDialog *>(files))
                                    folder = fileDialog->directory().absolutePath();
                                saveAs(again)(files);
                            }});
        action(dialog, "actionExport")->trigger();
        QVERIFY(script.done());
    }
    QCoreApplication::removeTranslator(&german);
    // The folder of the first export was remembered and offered again. It is compared after the
    // translator is gone, which makes no difference to a path.
    QCOMPARE(folder, QDir(files.path()).absolutePath());
    QFile json(again);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonArray exported = QJsonDocument::fromJson(json.readAll()).array();
    QCOMPARE(exported.size(), 3);
    QCOMPARE(exported.at(1).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Борис"));
    QCOMPARE(exported.at(1).toObject().value(QStringLiteral("photos")).toArray().size(), 2);
    QCOMPARE(exported.at(0).toObject().value(QStringLiteral("photos")).toArray(), QJsonArray());
}

void ResultDialogTest::exportWriteFails()
{
    // All three hits are loaded and no row is selected, so no question precedes the save dialog.
    server->setRoute("/c/S/0", jsonRoute(pageJson(3, 3, 1)));
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    // A folder that is a file: nothing can be written below it.
    const QString blocker = files.filePath(QStringLiteral("blocker"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The save dialog lets the path through; the failure comes with the writing and is told in a
    // message box.
    ModalScript script({saveAs(blocker + QStringLiteral("/results.csv")),
                        ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok)});
    action(dialog, "actionExport")->trigger();
    QVERIFY(script.done());
    QCOMPARE(script.titles,
             (QStringList {QStringLiteral("Export Results"), QStringLiteral("Export Failed")}));
    QVERIFY2(script.texts.value(0).startsWith(QLatin1String("The file "))
                 && script.texts.value(0).contains(QLatin1String("blocker/results.csv")),
             qPrintable(script.texts.value(0)));
    // The file that stood in the way is still a file: the export did not replace it with a folder.
    QVERIFY(QFileInfo(blocker).isFile());
}

void ResultDialogTest::sortAndFilter()
{
    // Names in mixed case and in no order, two records that share a country, and single
    // transliterations and addresses. Each of the checks on sorting and filtering below can thus
    // be told from the others.
    const QList<Fields> first {
        {QStringLiteral("Вера"), QStringLiteral("Vera"), QStringLiteral("Литва"),
         QStringLiteral("Вильнюс"), QStringLiteral("1")},
        {QStringLiteral("анна"), QStringLiteral("Anna"), QStringLiteral("Польша")},
        {QStringLiteral("Борис"), QStringLiteral("Boris"), QStringLiteral("Литва")}};
    // With 3 records on the first page, the next offsets are 3 and 5. The page at 3 is held back
    // for 300 ms so that the sort can happen while it is under way.
    server->setRoute("/c/S/3",
                     jsonRoute(pageOf(0,
                                      {recordJson(4, {QStringLiteral("Глеб")}),
                                       recordJson(5, {QStringLiteral("Алла")})}),
                               300));
    server->setRoute("/c/S/5",
                     jsonRoute(pageOf(0,
                                      {recordJson(6, {QStringLiteral("Дина")}),
                                       recordJson(7, {QStringLiteral("Ефим")})})));
    ResultDialog *dialog = searchWith(first, 7);
    QVERIFY(dialog);
    QTableView *table = tableOf(dialog);
    QHeaderView *header = table->horizontalHeader();
    auto *status = dialog->findChild<QStatusBar *>();
    QVERIFY(table->isSortingEnabled());
    // Section -1 means that no column is sorted by, so the rows stand as the service sent them.
    QCOMPARE(header->sortIndicatorSection(), -1); // the service's order at first
    const QStringList service {QStringLiteral("Вера"), QStringLiteral("анна"),
                               QStringLiteral("Борис")};
    QCOMPARE(namesShown(table), service);
    // Clicks well inside the section, 10 pixels from its left edge, as a press on the border
    // itself would resize the column and not sort.
    const auto clickHeader = [header](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + 10, 5));
    };

    // A page under way while the user sorts lands in the sorted order.
    table->scrollToBottom();
    QTRY_COMPARE(server->requests().last().path, QByteArray("/c/S/3"));
    clickHeader(1);
    QCOMPARE(header->sortIndicatorSection(), 1);
    // Still three rows, in order regardless of case: the page has not come yet.
    QCOMPARE(
        namesShown(table),
        (QStringList {QStringLiteral("анна"), QStringLiteral("Борис"), QStringLiteral("Вера")}));
    // Details of a sorted row are that row's record.
    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Return);
    QWidget *details = dialog->findChild<QWidget *>(QStringLiteral("CriminalDetailsDialog"));
    QVERIFY(details);
    QCOMPARE(details->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->text(),
             QStringLiteral("анна"));
    details->close();
    // The two late records take their sorted places, one of them in front of all others, and are
    // not just added at the end.
    QTRY_COMPARE(table->model()->rowCount(), 5);
    const QStringList sorted {QStringLiteral("Алла"), QStringLiteral("анна"),
                              QStringLiteral("Борис"), QStringLiteral("Вера"),
                              QStringLiteral("Глеб")};
    QCOMPARE(namesShown(table), sorted);
    // The state of the thumbnail is passed on through the sorted view. These records have no
    // photo, which is a state of its own and not a failure.
    QCOMPARE(table->model()->index(0, 0).data(CriminalDataModel::ThumbnailStateRole).toInt(),
             int(CriminalDataModel::NoThumbnail));

    // While sorted, the end of the table is the end of the loaded rows: nothing is fetched.
    const int asked = server->requestCount();
    table->setFocus();
    QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
    table->scrollToBottom();
    // Gives the view a chance to ask for a page before the checks that it did not.
    QCoreApplication::processEvents();
    QCOMPARE(status->currentMessage(), QString()); // no "Loading more data…"
    QCOMPARE(server->requestCount(), asked);
    QCOMPARE(namesShown(table), sorted);
    QCOMPARE(countOf(dialog), QStringLiteral("7 hits, 5 loaded"));
    // The remaining records can still be had, by this button and not by scrolling.
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("loadAllButton"))->isVisible());

    // Descending, then the third click goes back to the service's order, which fetches again.
    clickHeader(1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(namesShown(table).first(), QStringLiteral("Глеб"));
    clickHeader(1);
    QCOMPARE(header->sortIndicatorSection(), -1);
    // The page that arrived during the sort stands behind the first three, in the order it was
    // sent, so sorting changed nothing in the loaded data.
    QCOMPARE(namesShown(table),
             (service + QStringList {QStringLiteral("Глеб"), QStringLiteral("Алла")}));
    table->scrollToBottom();
    QTRY_COMPARE(table->model()->rowCount(), 7);
    // With 7 of 7 loaded, the count drops its second part, and the button has nothing left to
    // load.
    QCOMPARE(countOf(dialog), QStringLiteral("7 hits"));
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("loadAllButton"))->isHidden());

    // Sorted by country, then the photo header goes back to the service's order.
    clickHeader(2);
    QCOMPARE(header->sortIndicatorSection(), 2);
    // The photo column cannot be sorted by. A click on it takes the sort away.
    clickHeader(0);
    QCOMPARE(header->sortIndicatorSection(), -1);
    QCOMPARE(namesShown(table).mid(0, 3), service);

    // The filter: any text column, case-insensitive.
    auto *filter = dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"));
    // Three letters in capitals match the country of two records. The next two filters match a
    // transliteration and an address, each in one record.
    filter->setText(QStringLiteral("ЛИТ"));
    QCOMPARE(namesShown(table), (QStringList {QStringLiteral("Вера"), QStringLiteral("Борис")}));
    // The number of hits stays that of the search; the matches are counted separately.
    QCOMPARE(countOf(dialog), QStringLiteral("7 hits, 2 match"));
    filter->setText(QStringLiteral("anna"));
    QCOMPARE(namesShown(table), QStringList {QStringLiteral("анна")});
    filter->setText(QStringLiteral("вильнюс"));
    QCOMPARE(countOf(dialog), QStringLiteral("7 hits, 1 match"));
    filter->setText(QStringLiteral("nobody"));
    QCOMPARE(table->model()->rowCount(), 0);
    QCOMPARE(countOf(dialog), QStringLiteral("7 hits, 0 match"));
    filter->clear();
    QCOMPARE(countOf(dialog), QStringLiteral("7 hits"));
    QCOMPARE(table->model()->rowCount(), 7);
}

void ResultDialogTest::filterFetchesNothing()
{
    QList<Fields> rows;
    // One row among 20 has the word that the filter looks for. The names on the further pages do
    // not contain it, so the number of matches stays 1 to the end.
    for (int i = 0; i < 20; ++i)
        rows << Fields(i == 12 ? QStringLiteral("Петров Иван Dmitrievich")
                               : QStringLiteral("Петров %1").arg(i));
    // Every further page, slow enough for its progress dialog to be seen.
    server->setRoute("/c/S/", jsonRoute(pageJson(0, 20, 100), 30));
    ResultDialog *dialog = searchWith(rows, 300);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTableView *table = tableOf(dialog);
    auto *status = dialog->findChild<QStatusBar *>();
    auto *loadAll = dialog->findChild<QPushButton *>(QStringLiteral("loadAllButton"));
    QCOMPARE(countOf(dialog), QStringLiteral("300 hits, 20 loaded"));
    QVERIFY(loadAll->isVisible());
    QCOMPARE(loadAll->text(), QStringLiteral("Load &All"));

    // One row matches: the table's end is on screen, and still nothing is fetched.
    dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"))
        ->setText(QStringLiteral("dmitrievich"));
    QCOMPARE(table->model()->rowCount(), 1);
    table->scrollToBottom();
    // With one row left, the end of the table is in view, which would fetch the next page in an
    // unfiltered table.
    QCoreApplication::processEvents();
    QCOMPARE(status->currentMessage(), QString());
    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(countOf(dialog), QStringLiteral("300 hits, 20 loaded, 1 match"));

    // Load All fetches the rest behind its progress dialog, and the filter takes them in.
    {
        ModalScript script({leaveOpen()});
        loadAll->click();
        // The click does not return until everything has been loaded, so the script has seen its
        // window by now.
        QVERIFY(script.done());
        QCOMPARE(script.titles, QStringList {QStringLiteral("Load All")});
    }
    QCOMPARE(resultModelOf(dialog)->rowCount(), 300);
    QCOMPARE(server->requests().at(1).path, QByteArray("/c/S/20"));
    // Pages of 20 up to 300 hits: the offsets run from 20 to 280, and the last page brings the
    // records 281 to 300.
    QCOMPARE(server->requests().last().path, QByteArray("/c/S/280"));
    QCOMPARE(countOf(dialog), QStringLiteral("300 hits, 1 match"));
    QVERIFY(loadAll->isHidden());
}

void ResultDialogTest::loadAllAsksAboveTenThousand()
{
    // One above the limit of ten thousand, so the button has to ask first. Cancel must leave
    // everything as it was, with the first page as the only request.
    server->setRoute("/c/S/0", jsonRoute(pageJson(10001, 20, 1)));
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    ModalScript script({ModalAnswerer::pressMessageBoxButton(QMessageBox::Cancel)});
    dialog->findChild<QPushButton *>(QStringLiteral("loadAllButton"))->click();
    QVERIFY(script.done());
    QCOMPARE(script.titles, QStringList {QStringLiteral("Load All")});
    QVERIFY(script.texts.value(0).contains(QLatin1String("10001")));
    QCOMPARE(server->requestCount(), 1);
    QCOMPARE(countOf(dialog), QStringLiteral("10001 hits, 20 loaded"));
}

void ResultDialogTest::escapeAndClose()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(3, 3, 1)));
    QPointer<ResultDialog> dialog = search();
    QVERIFY(dialog);
    auto *filter = dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"));
    filter->setText(QStringLiteral("Name"));
    // Escape pressed in the table empties the filter and leaves the window open.
    QTest::keyClick(tableOf(dialog), Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    QCOMPARE(filter->text(), QString());
    // With nothing left to clear, Escape must do nothing, be it pressed in the filter or in the
    // table, with Shift or without. A QDialog would close on Escape by default.
    QTest::keyClick(filter, Qt::Key_Escape);
    QTest::keyClick(tableOf(dialog), Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(tableOf(dialog), Qt::Key_Escape);
    // A window that closes is deleted later, from the event loop. Carrying out such deletions now
    // makes the check below see a window that had closed after all.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // a closed window's end
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(tableOf(dialog)->model()->rowCount(), 3);

    QTest::keyClick(tableOf(dialog), Qt::Key_W, Qt::ControlModifier);
    QTRY_VERIFY(dialog.isNull());

    QPointer<ResultDialog> other = search();
    QVERIFY(other);
    other->close(); // the window's close button
    QTRY_VERIFY(other.isNull());
}

void ResultDialogTest::tabThroughTable()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(20, 20, 1)));
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QTableView *table = tableOf(dialog);
    // Scrolled down first, so that bringing the first row back on screen is something the Tab key
    // has to do; the next check makes sure that the table really moved.
    table->scrollToBottom();
    QVERIFY(table->rowAt(0) > 0);
    auto *filter = dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"));
    filter->setFocus(Qt::OtherFocusReason);

    // In: the first row is current, selected and on screen.
    QTest::keyClick(filter, Qt::Key_Tab);
    // Coming in by Tab makes the first row current, selects it and scrolls to it, so that the
    // keyboard user sees where they are.
    QCOMPARE(QApplication::focusWidget(), table);
    QCOMPARE(table->currentIndex().row(), 0);
    QCOMPARE(table->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(table->selectionModel()->selectedRows().first().row(), 0);
    QCOMPARE(table->rowAt(0), 0);
    QTest::keyClick(table, Qt::Key_Down);
    QCOMPARE(table->selectionModel()->selectedRows().first().row(), 1);

    // Out at once, not cell by cell; back in, the cursor is where it was.
    QTest::keyClick(table, Qt::Key_Tab);
    // One Tab leaves the table as a whole, and the focus does not land on a child of it such as
    // the viewport.
    QVERIFY(QApplication::focusWidget() != table);
    QVERIFY(!table->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), table);
    // Row 1, where the Down key had put it: the first row is chosen only when there is no current
    // one yet.
    QCOMPARE(table->currentIndex().row(), 1);
}

void ResultDialogTest::focusAndSelectionDrawn()
{
    HttpsServer::Route picture;
    picture.body = pngOf(Qt::green);
    picture.contentType = "image/png";
    server->setRoute("/t/face-150x150.png", picture);
    ResultDialog *dialog = windowFor({"/t/face-150x150.png", "/t/face-150x150.png"});
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTableView *table = tableOf(dialog);
    const QModelIndex photo = table->model()->index(0, 0);
    QTRY_COMPARE(colourOf(photo.data(Qt::DecorationRole).value<QPixmap>()), QColor(Qt::green));

    // The current cell is framed while the table has the focus.
    table->setFocus(Qt::OtherFocusReason);
    // Giving the table the focus made the first row current and selected it, without a key or a
    // click.
    QCOMPARE(table->currentIndex().row(), 0);
    QVERIFY(table->selectionModel()->isRowSelected(0, QModelIndex()));
    // Kept, so that both pictures are taken of the same cell. Between them only the focus changes;
    // the row stays selected, which is checked before the second.
    const QRect cell = table->visualRect(table->currentIndex());
    const QImage focused = table->viewport()->grab(cell).toImage();
    dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"))
        ->setFocus(Qt::OtherFocusReason);
    QVERIFY(!table->hasFocus());
    QVERIFY(table->selectionModel()->isRowSelected(0, QModelIndex()));
    const QImage unfocused = table->viewport()->grab(cell).toImage();
    // Framed: a pixel near the cell's edge differs from the cell's inside.
    const auto framed = [](const QImage &image) {
        // Compares a strip 3 pixels wide along the edges with the pixel in the middle. This works
        // for a cell that is otherwise evenly coloured, and the records here have no text that
        // could disturb it.
        const QColor inside = image.pixelColor(image.width() / 2, image.height() / 2);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if ((x < 3 || y < 3 || x >= image.width() - 3 || y >= image.height() - 3)
                    && image.pixelColor(x, y) != inside)
                    return true;
        return false;
    };
    QVERIFY(framed(focused));
    QVERIFY(!framed(unfocused));

    // The selected row's face keeps its colours.
    const QRect face = table->visualRect(photo);
    // A selected item is often painted with a tint of the highlight colour. The pure green shows
    // that the photo is left out of that.
    QCOMPARE(
        table->viewport()->grab(face).toImage().pixelColor(face.width() / 2, face.height() / 2),
        QColor(Qt::green));
}

void ResultDialogTest::layoutRemembered()
{
    const QString longName = QStringLiteral("Коваленко Александра Петровна");
    const QString phone = QStringLiteral("+380 44 123-45-67");
    QPointer<ResultDialog> first = searchWith(
        {{longName, QStringLiteral("Kovalenko"), QStringLiteral("Украина"),
          QStringLiteral("г. Киев, ул. Ленина, 1"), phone + QStringLiteral(", ") + phone}});
    QVERIFY(first);
    QTableView *table = tableOf(first);
    // Names on whole lines at the default size.
    const QFontMetrics metrics(table->font());
    // Wider than the name drawn in the table's font, so that it need not be wrapped between its
    // words.
    QVERIFY(table->columnWidth(1) > metrics.horizontalAdvance(longName));
    QVERIFY(table->columnWidth(5) > 0);

    // Size and columns come back in the next window.
    first->resize(700, 450);
    // An odd width that no default is likely to give, so finding it again means that it was
    // restored.
    table->setColumnWidth(3, 77);
    table->sortByColumn(3, Qt::DescendingOrder);
    // Closing the window is what stores its layout. The test waits for the window to be gone
    // before it reads the settings.
    first->close();
    QTRY_VERIFY(first.isNull());
    QSettings settings;
    QVERIFY(!settings.value(QStringLiteral("ResultDialog/geometry")).toByteArray().isEmpty());
    QVERIFY(!settings.value(QStringLiteral("ResultDialog/headerState")).toByteArray().isEmpty());
    QPointer<ResultDialog> third = search();
    QVERIFY(third);
    // The search finds the same route as before; size and column width come from the settings.
    QCOMPARE(third->size(), QSize(700, 450));
    QCOMPARE(tableOf(third)->columnWidth(3), 77);
    // The sort is not: a new search starts in the service's order.
    QCOMPARE(tableOf(third)->horizontalHeader()->sortIndicatorSection(), -1);
    // The indicator is enabled although no column is sorted by, so that the first click on a
    // header shows its arrow.
    QVERIFY(tableOf(third)->horizontalHeader()->isSortIndicatorShown());
    QCOMPARE(tableOf(third)->columnWidth(0), 150);
}

void ResultDialogTest::windowsFitTheScreen()
{
    const QString phone = QStringLiteral("+380 85 772-20-29");
    QList<Fields> rows {{QStringLiteral("Коваленко Александра Петровна"),
                         QStringLiteral("Kovalenko"), QStringLiteral("Азербайджан"),
                         QStringLiteral("г. Киев, ул. Ленина, 1"),
                         phone + QStringLiteral(", +7 912 345-67-89")}};
    for (int i = 0; i < 5; ++i)
        rows << Fields(QStringLiteral("N"), QStringLiteral("L"), QStringLiteral("Украина"),
                       QStringLiteral("A"), QStringLiteral("+1 2"));
    // A later page brings a longer country and number.
    server->setRoute(
        "/c/S/6",
        jsonRoute(pageOf(0,
                         {recordJson(7,
                                     {QStringLiteral("M"), QString(),
                                      QStringLiteral("Центральноафриканская "
                                                     "Республика"),
                                      QString(), QStringLiteral("+44 20 7946 0958 12")})})));

    // Fresh settings, on a screen smaller than the window would like: 90 % of it.
    QPointer<ResultDialog> first = searchWith(rows, 7);
    QVERIFY(first);
    QVERIFY(QTest::qWaitForWindowExposed(first));
    const QRect area = first->screen()->availableGeometry();
    // At most 90 % of the screen, and as high as a few rows need where the screen allows.
    const QSize most = area.size() * 9 / 10;
    QVERIFY2(first->width() <= most.width() && first->height() <= most.height(),
             qPrintable(QStringLiteral("%1x%2").arg(first->width()).arg(first->height())));
    // Two and a half rows of 150 pixels, so that the user sees that the table goes on below.
    QVERIFY(tableOf(first)->viewport()->height() >= 375);
    QVERIFY(area.contains(first->frameGeometry()));

    // Countries and phone numbers are neither wrapped nor cut, also those of later pages.
    QTableView *table = tableOf(first);
    QAbstractItemModel *model = table->model();
    table->scrollToBottom();
    // The seventh record has a longer country and number than those the columns were first sized
    // for, so the widths have to grow with the page.
    QTRY_COMPARE(model->rowCount(), 7);
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column : {2, 4}) {
            const QModelIndex cell = model->index(row, column);
            // The size hint is the width that the cell needs for its text without a cut. Country
            // and phone are the columns 2 and 4.
            QVERIFY2(table->sizeHintForIndex(cell).width() <= table->columnWidth(column),
                     qPrintable(cell.data().toString()));
            // Without ordinary spaces in the shown number there is no place where the text could
            // wrap in the middle of it.
            if (column == 4)
                QVERIFY(!cell.data().toString().contains(QLatin1Char(' ')));
        }
    }
    // A column the user narrowed stays as it is.
    table->setColumnWidth(2, 40);
    first->resize(first->width() - 10, first->height());
    // Resizing lays the columns out again. The width set by hand must hold against that, even
    // though the countries no longer fit.
    QTRY_COMPARE(table->columnWidth(2), 40);

    // A kept geometry larger than the screen and partly off it: moved and shrunk onto it.
    first->setGeometry(QRect(area.topLeft() + QPoint(300, 200), QSize(1500, 900)));
    // Stores the outsized geometry for the next window to deal with.
    first->close();
    QTRY_VERIFY(first.isNull());
    QPointer<ResultDialog> big = search();
    QVERIFY(big);
    QVERIFY(area.contains(big->frameGeometry()));
    // Shrunk to about the whole area and no further. The 20 and 40 pixels leave room for the
    // window's frame and title bar.
    QVERIFY(big->width() > area.width() - 20 && big->height() > area.height() - 40);

    // Each new window opens below and right of the last, back at the top left before it
    // would leave the screen.
    big->setGeometry(QRect(area.topLeft() + QPoint(100, 100), QSize(400, 300)));
    big->close();
    QTRY_VERIFY(big.isNull());
    QList<QPointer<ResultDialog>> windows;
    int wraps = 0;
    // Sixteen steps of 32 pixels from (100, 100) would reach beyond the lower edge of the screen
    // meant here. With an area 600 high, a window 300 high fits down to 292 at the seventh window,
    // and the eighth, at 324, has to start again at the top.
    for (int i = 0; i < 16; ++i) {
        QPointer<ResultDialog> next = search();
        QVERIFY(next);
        QCOMPARE(next->size(), QSize(400, 300));
        QVERIFY(area.contains(next->frameGeometry()));
        if (!windows.isEmpty()) {
            const QPoint cascaded = windows.last()->geometry().topLeft() + QPoint(32, 32);
            // Either the next step of the cascade or the top left corner is accepted, and nothing
            // else. The corner is compared with the frame, as that is what must stay on screen.
            if (next->geometry().topLeft() != cascaded) {
                QCOMPARE(next->frameGeometry().topLeft(), area.topLeft());
                ++wraps;
            }
        }
        windows << next;
    }
    QCOMPARE(windows.first()->geometry().topLeft(), area.topLeft() + QPoint(100, 100));
    // Without at least one return to the corner, the branch above would not have been tested at
    // all.
    QVERIFY(wraps >= 1);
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
    // One record and 50 further pages of 20 make 1001, so the list grows far beyond the room it
    // had when the dialog was opened.
    ResultDialog *dialog = windowFor({"/p/kept.png"}, 1 + 50 * 20);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto *table = dialog->findChild<QTableView *>();
    auto *model = dialog->findChild<CriminalDataModel *>();
    table->selectRow(0);
    QTest::keyClick(table, Qt::Key_Return);
    auto *details = dialog->findChild<CriminalDetailsDialog *>();
    QVERIFY(details);
    // The address is compared after the growth. Were the records moved in memory, the open dialog
    // would be left pointing at the old place.
    Criminal *record = model->criminal(0);

    while (model->canFetchMore(QModelIndex())) {
        const int before = model->rowCount();
        model->fetchMore(QModelIndex()); // ignored while the view's own request is under way
        // Waits for the page before asking for the next one. The loop ends when the model has as
        // many records as the total promises.
        QTRY_VERIFY(model->rowCount() > before);
    }
    QCOMPARE(model->rowCount(), 1 + 50 * 20);
    QCOMPARE(model->criminal(0), record);

    // The photo viewer gets its addresses from the dialog's record.
    QColor seen;
    // The photo viewer blocks in a loop of its own, so what happens in it is prepared beforehand.
    // It waits for the picture, takes its colour and then closes the viewer.
    ModalAnswerer answer(QStringLiteral("*"), [&](QWidget *viewer) {
        auto *label = viewer->findChild<QLabel *>(QStringLiteral("photoLabel"));
        waitUntil([label] { return !label->pixmap(Qt::ReturnByValue).isNull(); });
        seen = colourOf(label->pixmap(Qt::ReturnByValue));
        static_cast<QDialog *>(viewer)->reject();
    });
    auto *strip = details->findChild<QListWidget *>(QStringLiteral("photosListWidget"));
    // Calls the slot by name, as a click on the first photo would. The viewer has been closed
    // again when this returns.
    QMetaObject::invokeMethod(details, "on_photosListWidget_clicked",
                              Q_ARG(QModelIndex, strip->model()->index(0, 0)));
    QVERIFY(answer.answered());
    QCOMPARE(seen, QColor(Qt::darkBlue));
}

void ResultDialogTest::detailsWalkTheRows()
{
    // More rows than a screen holds; the next page is held back until Next has been pressed
    // at the last loaded row.
    const QStringList service = QStringLiteral("K B J C I D H E G F L A").split(QLatin1Char(' '));
    QList<Fields> rows;
    for (const QString &name : service)
        rows << Fields(name);
    HttpsServer::Route nextPage = jsonRoute(pageOf(
        0, {recordJson(13, {QStringLiteral("M")}), recordJson(14, {QStringLiteral("N")})}));
    // Held until releaseHeld() and not for a fixed time, so that the test can press Next before
    // the page arrives, however slow the machine is.
    nextPage.held = true;
    server->setRoute("/c/S/12", nextPage);
    ResultDialog *dialog = searchWith(rows, 14);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTableView *table = tableOf(dialog);
    // Opens the details of a row by the Return key and waits until that window is active. Returns
    // null if there is none or it does not become active.
    const auto open = [&](int row) -> CriminalDetailsDialog * {
        table->selectRow(row);
        QTest::keyClick(table, Qt::Key_Return);
        auto *details = dialog->findChild<CriminalDetailsDialog *>();
        // Its shortcuts work once it is the active window, as it is for the user.
        if (details && !waitUntil([details] {
                // Asked for again at each poll, as a window manager may not act on the first
                // request.
                details->activateWindow();
                return QApplication::activeWindow() == details;
            }))
            return nullptr;
        return details;
    };
    const auto nameIn = [](CriminalDetailsDialog *details) {
        return details->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->text();
    };
    const auto button = [](CriminalDetailsDialog *details, const char *name) {
        return details->findChild<QPushButton *>(QLatin1String(name));
    };

    // Sorted: the window's order, by Alt+Right and Alt+Left; the last loaded row is the end.
    table->sortByColumn(1, Qt::AscendingOrder);
    QPointer<CriminalDetailsDialog> details = open(0);
    QVERIFY(details);
    QPushButton *previous = button(details, "previousRecordButton");
    QPushButton *next = button(details, "nextRecordButton");
    QVERIFY(previous && next && previous->isVisible() && next->isVisible());
    QCOMPARE(previous->text(), QStringLiteral("&Previous"));
    QCOMPARE(next->text(), QStringLiteral("&Next"));
    QStringList walked {nameIn(details)};
    QVERIFY(!previous->isEnabled());
    // Eleven steps lead from A to L. The twelfth press must change nothing, and as names are noted
    // on a change alone, the list shows neither a repeat nor a jump back to the start.
    for (int i = 0; i < 12; ++i) { // once more than there are rows
        QTest::keyClick(details, Qt::Key_Right, Qt::AltModifier);
        if (nameIn(details) != walked.last())
            walked << nameIn(details);
    }
    QCOMPARE(walked.join(QString()), QStringLiteral("ABCDEFGHIJKL"));
    QVERIFY(!next->isEnabled());
    QTest::keyClick(details, Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(nameIn(details), QStringLiteral("K"));
    // Row 10 of the sorted table is K: the current row moves along with the details dialog.
    QCOMPARE(table->currentIndex().row(), 10); // the table follows
    QVERIFY(previous->isEnabled() && next->isEnabled());
    // Sorted, the last loaded row is the end although 2 of the 14 hits are missing, so nothing is
    // fetched.
    QCOMPARE(server->requestCount(), 1);
    details->close();
    QTRY_VERIFY(details.isNull());

    // In the service's order the last loaded row brings the next page; Next pressed before
    // it came goes on once it is there.
    table->sortByColumn(-1, Qt::AscendingOrder);
    details = open(9);
    QVERIFY(details);
    next = button(details, "nextRecordButton");
    QCOMPARE(nameIn(details), QStringLiteral("F"));
    next->click();
    next->click();
    QCOMPARE(nameIn(details), QStringLiteral("A"));
    // At the last loaded row Next stays enabled, because in the service's order there are more
    // records to come.
    QVERIFY(next->isEnabled());
    QCOMPARE(table->model()->rowCount(), 12);
    next->click();
    QCOMPARE(nameIn(details), QStringLiteral("A")); // until the page is there
    QTRY_COMPARE(server->requestCount(), 2);
    server->releaseHeld();
    // The press made while the page was missing is carried out when it arrives, without another
    // one.
    QTRY_COMPARE(nameIn(details), QStringLiteral("M"));
    QCOMPARE(table->model()->rowCount(), 14);
    next->click();
    QCOMPARE(nameIn(details), QStringLiteral("N"));
    // All 14 records are loaded and the last one is shown, so there is nowhere left to go.
    QVERIFY(!next->isEnabled());
    QVERIFY(waitForReplies(manager())); // no page is asked for past the last
    QStringList asked;
    for (const HttpsServer::Request &request : server->requests())
        asked << QString::fromLatin1(request.path);
    // The whole list of requests: the first page and one more, in spite of the repeated presses at
    // the end.
    QCOMPARE(asked.join(QLatin1Char(' ')), QStringLiteral("/c/S/0 /c/S/12"));
    details->close();
    QTRY_VERIFY(details.isNull());
}

void ResultDialogTest::closingDeletesModelAndLoader()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(45, 20, 1)));
    server->setRoute("/c/S/20", jsonRoute(pageJson(0, 20, 21), 300));
    QPointer<ResultDialog> dialog = search();
    QVERIFY(dialog);
    QPointer<CriminalDataModel> model = dialog->findChild<CriminalDataModel *>();
    QPointer<DataLoader> loader = dialog->findChild<DataLoader *>();
    QVERIFY(model && loader);
    // The loader belongs to the model, so whatever deletes the model ends the loader too.
    QCOMPARE(loader->parent(), model.data());
    dialog->findChild<QTableView *>()->scrollToBottom(); // a page under way
    // Waits until the server has the request, so that the window closes during the transfer and
    // not before it.
    QTRY_COMPARE(server->requestCount(), 2);
    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    // No waiting here: both must be gone together with the window.
    QVERIFY(model.isNull());
    QVERIFY(loader.isNull());
    // The page under way is stopped and its reply freed, not left to arrive later.
    QTRY_VERIFY(manager()->findChildren<QNetworkReply *>().isEmpty());

    // Likewise a thumbnail still under way when its window closes.
    HttpsServer::Route slowPicture;
    slowPicture.body = pngOf(Qt::red);
    slowPicture.contentType = "image/png";
    slowPicture.delayMs = 300;
    server->setRoute("/t/slow-150x150.png", slowPicture);
    QPointer<ResultDialog> pictures = windowFor({"/t/slow-150x150.png"});
    // Counts deliveries from the provider, which belongs to the main window and outlives the
    // result window. The connection is made before the delayed answer can have come.
    int delivered = 0;
    connect(thumbnails(), &ThumbnailProvider::thumbnailChanged, this, [&] { ++delivered; });
    QTRY_VERIFY(server->requests().last().path == "/t/slow-150x150.png");
    pictures->close();
    QTRY_VERIFY(pictures.isNull());
    // The transfer ends normally after its window has gone: one delivery that finds no receiver
    // there, and no crash.
    QTRY_COMPARE(delivered, 1);
}

void ResultDialogTest::mainWindowTakesResultWindowsAlong()
{
    server->setRoute("/c/S/0", jsonRoute(pageJson(3, 3, 1)));
    QPointer<ResultDialog> one = search();
    QPointer<ResultDialog> two = search();
    // The second search leaves the first window open and makes one of its own.
    QVERIFY(one && two && one != two);
    QVERIFY(one->isVisible() && two->isVisible());
    window->close();
    // Closing alone does not delete the main window. Its destruction takes both result windows
    // along as children, and the guarded pointer is null afterwards, so cleanup() has nothing left
    // to delete.
    delete window; // what main() does once the event loop has ended
    QVERIFY(one.isNull());
    QVERIFY(two.isNull());
}

// The sorted, filtered view stays a sound model while pages arrive, the filter changes and the
// sort goes on and off.
void ResultDialogTest::proxyUnderModelTester()
{
    // A page of 20 records with two kinds of names: each id divisible by 3 has one, the others the
    // other. Both kinds are spread over all pages, so each page that arrives changes what the
    // filter lets through.
    const auto page = [](int total, int firstId) {
        QList<QJsonArray> records;
        for (int id = firstId; id < firstId + 20; ++id)
            records << recordJson(
                id,
                {id % 3 ? QStringLiteral("Анна %1").arg(id) : QStringLiteral("Борис %1").arg(id)});
        return pageOf(total, records);
    };
    server->setRoute("/c/S/0", jsonRoute(page(60, 1)));
    server->setRoute("/c/S/20", jsonRoute(page(-1, 21)));
    server->setRoute("/c/S/40", jsonRoute(page(-1, 41)));
    ResultDialog *dialog = search();
    QVERIFY(dialog);
    QTableView *table = tableOf(dialog);
    auto *proxy = qobject_cast<QSortFilterProxyModel *>(table->model());
    QVERIFY(proxy);
    QAbstractItemModel *source = proxy->sourceModel();
    // Checks the rules of a Qt model at each signal from here on: counts, announced insertions and
    // removals, valid indices. A breach is reported as a failure of this test.
    QAbstractItemModelTester tester(proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *filter = dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"));

    // Pages arrive whether the filter asks for them or the end of the table does.
    const auto loadAll = [&] {
        // Polls until the 60 records are there. While a page is under way, further requests are
        // ignored, so asking at each poll does no harm.
        return waitUntil([&] {
            if (source->rowCount() == 60)
                return true;
            if (source->canFetchMore(QModelIndex()))
                source->fetchMore(QModelIndex()); // one page at a time, whatever is asked
            return false;
        });
    };
    // Counts the matching names in the unfiltered model, which gives the expected number without
    // relying on the proxy under test.
    const auto matching = [&](const QString &text) {
        int rows = 0;
        for (int row = 0; row < source->rowCount(); ++row)
            rows += source->index(row, 1).data().toString().contains(text);
        return rows;
    };

    filter->setText(QStringLiteral("Борис"));
    table->sortByColumn(1, Qt::DescendingOrder);
    // Asked for directly, since a sorted table does not fetch by itself. The page then arrives
    // while both sort and filter are on.
    source->fetchMore(QModelIndex());
    QTRY_VERIFY(source->rowCount() >= 40);
    QTRY_COMPARE(proxy->rowCount(), matching(QStringLiteral("Борис")));
    QVERIFY(proxy->index(0, 1).data().toString().startsWith(QStringLiteral("Борис")));
    filter->setText(QStringLiteral("Анна 4"));
    table->sortByColumn(-1, Qt::AscendingOrder);
    QVERIFY(loadAll());
    // Among the ids 1 to 60, these are 4, 40, 41, 43, 44, 46, 47 and 49: eight rows, as 42, 45 and
    // 48 are divisible by 3 and have the other name.
    QTRY_COMPARE(proxy->rowCount(), matching(QStringLiteral("Анна 4")));
    filter->clear();
    QTRY_COMPARE(proxy->rowCount(), 60);
}

// Supplies main() with an application object. The test class is declared in a source file, so the
// code that moc generates for it has to be included below its definition.
QTEST_MAIN(ResultDialogTest)
#include "tst_resultdialog.moc"
