/*
 * Drives the main window through a whole session by simulated clicks and keys: search, certificate
 * prompt, result table, details, photo viewer and quit. The steps build on each other, so the row
 * picked in the table decides what the later dialogs must show. Modal dialogs are answered by
 * helpers set up before the click that opens them, while data that arrives later is polled for
 * with a timeout. A second test runs the same search with no service started.
 */
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "photoviewdialog.h"
#include "resultdialog.h"
#include "serverprocess.h"
#include "tallowmereconfig.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

// The real program against the real local service on the address its build points at
// (kApiFallbackHost), inside a network namespace of its own (tests/support/in-netns.sh).
class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void searchBrowseAndView();
    void serverDown();
};

void EndToEndTest::initTestCase()
{
    initTestEnvironment();
    // A skip in initTestCase skips the test functions too, so neither of them starts without the
    // private namespace or the server binary.
    if (qEnvironmentVariableIsEmpty("TALLOWMERE_TEST_HOST"))
        QSKIP("runs inside tests/support/in-netns.sh, where the service's port is its own");
    if (!ServerProcess::isBuilt())
        QSKIP("built without the server");
}

void EndToEndTest::searchBrowseAndView()
{
    ServerProcess::Options options;
    // The port comes from the address the client uses, so both ends agree: a host ending in
    // ":8443" gives 8443, and one without a port gives 443.
    options.port = QUrl(QLatin1String("https://") + QLatin1String(kApiFallbackHost)).port(443);
    options.records = 600;
    options.seed = 11;
    // Local to this test, so serverDown gets no server from here.
    ServerProcess server(options);
    QVERIFY2(server.isRunning(), qPrintable(server.output()));

    MainWindow window; // as main builds it
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::keyClicks(window.findChild<QLineEdit *>(QStringLiteral("nameLineEdit")),
                     QStringLiteral("kovalenko")); // the transliteration finds it too

    // The service's certificate is its own: the prompt comes, and Yes lets it through.
    ModalAnswerer prompt(QStringLiteral("Untrusted Certificate"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes));
    window.findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(prompt.answered());
    QVERIFY(prompt.seenText.startsWith(QLatin1String("The certificate of ")));

    // The dialog has to exist as soon as click() returns; only its becoming visible is waited for.
    ResultDialog *results = window.findChild<ResultDialog *>();
    QVERIFY(results);
    QTRY_VERIFY(results->isVisible());
    auto *table = results->findChild<QTableView *>();
    auto *model = results->findChild<CriminalDataModel *>(); // behind the table's proxy
    QCOMPARE(model->rowCount(), 20);
    QVERIFY(model->canFetchMore(QModelIndex())); // more than one page of hits
    QVERIFY(model->index(0, 1).data().toString().startsWith(QStringLiteral("Коваленко")));

    // Thumbnails arrive in the painted rows.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // One loaded photo among the first five rows is enough. A cache key that differs from
            // the placeholder's means the pixmap was replaced.
            for (int row = 0; row < 5; ++row)
                if (model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().cacheKey()
                    != placeholderPhoto().cacheKey())
                    return true;
            return false;
        }(),
        20000);

    // Reaching the end of the table makes the view ask the model for more rows, so the count must
    // pass the first 20.
    table->scrollToBottom();
    QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > 20, 20000);

    // A record with at least two photos that the photo host has.
    int chosen = -1;
    for (int row = 0; row < model->rowCount() && chosen < 0; ++row) {
        const Criminal *c = model->criminal(row);
        // Each photo takes two URLs, so four URLs are two photos. The strip's item 1 and the
        // viewer's title below depend on this.
        if (c->photoUrls.size() < 4)
            continue;
        bool usable = true;
        // A single URL outside this path rules the whole record out.
        for (const QUrl &url : c->photoUrls)
            usable = usable && url.path().startsWith(QLatin1String("/media/uploads/2"));
        if (usable)
            chosen = row;
    }
    QVERIFY(chosen >= 0);
    table->scrollTo(table->model()->index(chosen, 1)); // unsorted: the same rows
    // Taken after the scroll, because visualRect depends on the scroll position.
    const QPoint cell = table->visualRect(table->model()->index(chosen, 1)).center();
    // The view reports a double click only on the index that was pressed before it, so a plain
    // click on the same cell goes first.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell);
    auto *details = results->findChild<CriminalDetailsDialog *>();
    QVERIFY(details);
    QVERIFY(details->isVisible());
    const Criminal *record = model->criminal(chosen);
    QCOMPARE(details->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->text(), record->name);
    auto *strip = details->findChild<QListWidget *>(QStringLiteral("photosListWidget"));
    QTRY_VERIFY_WITH_TIMEOUT(!strip->item(1)->data(Qt::DecorationRole).value<QPixmap>().isNull(),
                             20000);

    QSize shown;
    // Six URLs give "Photos – 1 / 3"; the title must match for the answerer to recognise the
    // dialog.
    const QString title = QStringLiteral("Photos – 1 / %1").arg(record->photoUrls.size() / 2);
    ModalAnswerer viewer(title, [&](QWidget *dialog) {
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("photoLabel"));
        // If the photo never comes, the pixmap stays null with width 0, and the width check after
        // the click fails.
        waitUntil([&] { return !label->pixmap(Qt::ReturnByValue).isNull(); }, 20000);
        static_cast<PhotoViewDialog *>(dialog)->actualSize();
        shown = label->pixmap(Qt::ReturnByValue).size();
        // The viewer is modal, so the click that opened it returns only once it is closed here.
        dialog->close();
    });
    const QRect first = strip->visualItemRect(strip->item(0));
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, first.center());
    QVERIFY(viewer.answered());
    QVERIFY(shown.width() > 150);

    details->close();
    window.findChild<QAction *>(QStringLiteral("actionQuit"))->trigger();
    QVERIFY(!window.isVisible());
}

void EndToEndTest::serverDown()
{
    MainWindow window;
    window.show();
    ModalAnswerer failed(QStringLiteral("Operation Failed"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok));
    // The name field is left empty; the failure must come as a message box during the click, with
    // no result dialog created.
    window.findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(failed.answered());
    QVERIFY(!failed.seenText.isEmpty());
    QVERIFY(!window.findChild<ResultDialog *>());
}

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
