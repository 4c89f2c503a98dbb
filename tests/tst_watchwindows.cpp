/*
 * Drives the watch list through the real windows, with one local server for the whole suite and a
 * new MainWindow and store file for each test. The tests find widgets by object name, click them,
 * and then compare what the windows show with what the store holds. A modal dialog blocks the
 * click that opens it, so a ModalAnswerer is set up before the click and answers from inside the
 * dialog. Opening the store and checking searches finish later, so the tests wait for them before
 * reading results.
 */
#include "criminaldatamodel.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "resultdialog.h"
#include "searchwatcher.h"
#include "serverprocess.h"
#include "settingsdialog.h"
#include "watchchecker.h"
#include "watchlistdialog.h"
#include "watchstore.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Runs the server's executable on its data folder and returns the ids it reports. Output with "ids
// 201 to 203" gives 201, 202 and 203. Without such a text the list is empty, so callers compare
// its size to learn whether the records were added.
QList<int> addRecords(const QString &folder, const QStringList &arguments)
{
    QProcess adding;
    // The text is looked for in both output streams, so they are read as one.
    adding.setProcessChannelMode(QProcess::MergedChannels);
    adding.start(ServerProcess::executable(), QStringList {QStringLiteral("--data"), folder}
                     + QStringList {QStringLiteral("--add-records")} + arguments);
    // After a minute the process is killed, and whatever it had printed by then is still parsed.
    if (!adding.waitForFinished(60000))
        adding.kill();
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("ids (\\d+) to (\\d+)"))
                                              .match(QString::fromUtf8(adding.readAll()));
    QList<int> ids;
    if (match.hasMatch()) {
        for (int id = match.captured(1).toInt(); id <= match.captured(2).toInt(); ++id)
            ids << id;
    }
    return ids;
}

// Sets a file dialog's name and accepts it, after the dialog's own loop runs.
ModalAnswerer::Answer chooseFile(const QString &path)
{
    // The path is captured by value because the answer runs after chooseFile() has returned.
    return [path](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        if (!files) {
            // An unexpected dialog is closed, or its loop would keep the test waiting.
            dialog->close();
            return;
        }
        // The dialog is the timer's context object, so the call is dropped if the dialog is
        // destroyed first.
        QTimer::singleShot(0, files, [files, path] {
            // This is the name of the field inside Qt's own file dialog; a native dialog of the
            // platform has no such child.
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(path);
            // QFileDialog makes accept() protected, while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(files)->accept();
        });
    };
}

// Answers the dialog that names a search. A null name keeps the suggested one; an empty but not
// null one would be typed in. What the dialog suggested and its note, empty if hidden, are written
// through the pointers, so both strings must outlive the answer.
ModalAnswerer::Answer nameAndAccept(const QString &name, QString *suggested, QString *note)
{
    // Copies the name and the two pointers, not the strings they point to.
    return [=](QWidget *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
        auto *noteLabel = dialog->findChild<QLabel *>(QStringLiteral("noteLabel"));
        if (!edit || !noteLabel) {
            dialog->close();
            return;
        }
        *suggested = edit->text();
        *note = noteLabel->isVisibleTo(dialog) ? noteLabel->text() : QString();
        if (!name.isNull())
            edit->setText(name);
        dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    };
}

} // namespace

// QTest calls init() before and cleanup() after each test, so a test always starts with an open
// window on an empty list. The server and its records are shared, so records added by one test are
// still there for the next.
class WatchWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void watchCheckAndOpen();
    void listWindowEdits();
    void exportAndImport();
    void keyboardAndNames();
    void settingsTab();
    void brokenStoreTold();

private:
    void openWindow(const QString &storeFile);
    ResultDialog *search(const QString &name);
    WatchListDialog *listDialog();
    SearchWatcher *watcher() const { return window->searchWatcher(); }
    // Waits up to 30 seconds for the checker to be idle and returns false if it is not. It cannot
    // tell a finished check from one not yet begun, so the check must be started first.
    bool checked()
    {
        return waitUntil([this] { return !watcher()->checker()->isChecking(); }, 30000);
    }

    std::unique_ptr<ServerProcess> server;
    // Owned by the test and deleted in cleanup(). A test that deletes it early must call
    // openWindow() again, or cleanup() would delete it twice.
    MainWindow *window = nullptr;
    QTemporaryDir dir;
    // Numbers the store files, watch1.sqlite and on, so no test sees the searches of another.
    int files = 0;
};

void WatchWindowsTest::initTestCase()
{
    initTestEnvironment();
    // A skip in initTestCase() skips the whole suite.
    if (!ServerProcess::isBuilt())
        QSKIP("built without the local service");
    ServerProcess::Options options;
    options.records = 200;
    server = std::make_unique<ServerProcess>(options);
    QVERIFY2(server->isRunning(), qPrintable(server->output()));
    server->trustCertificate();
}

void WatchWindowsTest::init()
{
    openWindow(dir.filePath(QStringLiteral("watch%1.sqlite").arg(++files)));
}

void WatchWindowsTest::openWindow(const QString &storeFile)
{
    // Clears what an earlier test may have set, such as the interval or the hit limit, before the
    // new window exists. settingsTab() relies on it to find the defaults.
    QSettings().remove(QStringLiteral("Watch"));
    window = new MainWindow;
    // The store may not be open yet when this function returns, so tests wait for isOpen() before
    // they use it.
    watcher()->setStorePath(storeFile);
    auto *servers = window->findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server->hostAndPort());
    // The test's server is the last entry, whatever the box already held.
    servers->setCurrentIndex(servers->count() - 1);
    window->show();
}

void WatchWindowsTest::cleanup()
{
    delete window;
    // Leaves no dangling pointer between tests.
    window = nullptr;
}

// Searches by name from the main window. The dialogs are counted before and right after the click,
// so the new one must be created within it. Returns null unless there is exactly one more.
ResultDialog *WatchWindowsTest::search(const QString &name)
{
    window->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"))->setText(name);
    const int before = window->findChildren<ResultDialog *>().size();
    window->findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    const QList<ResultDialog *> dialogs = window->findChildren<ResultDialog *>();
    return dialogs.size() == before + 1 ? dialogs.last() : nullptr;
}

// Opens the list through its menu action. A changed shortcut also gives null, so the callers that
// verify the result check the shortcut too.
WatchListDialog *WatchWindowsTest::listDialog()
{
    QAction *action = window->findChild<QAction *>(QStringLiteral("actionWatchList"));
    if (!action || action->shortcut() != QKeySequence(QStringLiteral("Ctrl+Shift+W")))
        return nullptr;
    action->trigger();
    return window->findChild<WatchListDialog *>();
}

void WatchWindowsTest::watchCheckAndOpen()
{
    // 21 namesakes: the new ones come after the first page.
    QCOMPARE(addRecords(server->dataDirectory(),
                        {QStringLiteral("21"), QStringLiteral("--record-name"),
                         QStringLiteral("Щеглов Пётр Ильич")})
                 .size(),
             21);
    QVERIFY(waitUntil([this] { return watcher()->store()->isOpen(); }));
    ResultDialog *results = search(QStringLiteral("щеглов"));
    QVERIFY(results);
    QAction *watch = results->findChild<QAction *>(QStringLiteral("actionWatchSearch"));
    QVERIFY(watch);
    QCOMPARE(watch->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

    // A search broader than the limit is saved with a word on how far it is checked.
    QSettings().setValue(QStringLiteral("Watch/maxHits"), 10);
    // Writing the setting is not enough; the running watcher takes it up here.
    watcher()->applySettings();
    QString suggested, note;
    {
        ModalAnswerer answer(QStringLiteral("Watch This Search"),
                             nameAndAccept(QString(), &suggested, &note));
        watch->trigger();
        QVERIFY(answer.answered());
    }
    // The suggested name is the text searched for, and the null name passed above accepts it as it
    // is.
    QCOMPARE(suggested, QStringLiteral("щеглов"));
    QVERIFY2(note.contains(QLatin1String("21")) && note.contains(QLatin1String("10")),
             qPrintable(note));
    // Lifts the limit again, so that the later check of 24 records is not held to 10.
    QSettings().remove(QStringLiteral("Watch/maxHits"));
    watcher()->applySettings();
    QList<WatchedSearch> searches = watcher()->store()->searches();
    QCOMPARE(searches.size(), 1);
    QCOMPARE(searches.at(0).query.name, QStringLiteral("щеглов"));
    const qint64 id = searches.at(0).id;
    // The test has pressed no button to start a check. The total of 21 below shows that one ran
    // once the search was saved.
    QVERIFY(checked());
    QCOMPARE(watcher()->store()->search(id)->lastTotal, 21);
    // Nothing told for the first check.
    auto *statusBar = window->findChild<QStatusBar *>(QStringLiteral("statusbar"));
    QVERIFY(!statusBar->currentMessage().contains(QLatin1String("new hits")));
    results->close();

    const QList<int> added = addRecords(server->dataDirectory(),
                                        {QStringLiteral("3"), QStringLiteral("--record-name"),
                                         QStringLiteral("Щеглов Иван Ильич")});
    QCOMPARE(added.size(), 3);
    WatchListDialog *list = listDialog();
    QVERIFY(list);
    auto *table = list->findChild<QTableView *>(QStringLiteral("watchListView"));
    QVERIFY(table);
    // The second check, with 24 records on the server, is the one that can find something new.
    list->findChild<QPushButton *>(QStringLiteral("checkNowButton"))->click();
    QVERIFY(checked());
    // Polled because the message may follow a moment after the checker is idle.
    QTRY_COMPARE(statusBar->currentMessage(), QStringLiteral("3 new hits for щеглов"));
    const QModelIndex fresh = table->model()->index(0, WatchListDialog::NewHitsColumn);
    QCOMPARE(fresh.data().toString(), QStringLiteral("3"));
    QVERIFY(fresh.data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(table->model()->index(0, WatchListDialog::HitsColumn).data().toString(),
             QStringLiteral("24"));

    // Open: the search runs, its new rows stand out, and "Only new" loads up to them.
    table->setCurrentIndex(table->model()->index(0, 0));
    list->findChild<QPushButton *>(QStringLiteral("openWatchButton"))->click();
    // Exactly one also means that the dialog closed earlier is gone and not merely hidden.
    QTRY_COMPARE(window->findChildren<ResultDialog *>().size(), 1);
    results = window->findChildren<ResultDialog *>().constLast();
    auto *onlyNew = results->findChild<QCheckBox *>(QStringLiteral("onlyNewCheckBox"));
    QVERIFY(onlyNew);
    QTRY_VERIFY(onlyNew->isVisible()); // the window shows once its first screen is in
    QCOMPARE(onlyNew->text(), QStringLiteral("Only &new"));
    auto *rows = results->findChild<QTableView *>(QStringLiteral("tableView"));
    rows->setMaximumHeight(250); // room for one or two rows of 150 pixels
    // The first page holds 20 of the 24 records. The 21 older ones come first, so the three new
    // ones are all on the second page.
    QCOMPARE(rows->model()->rowCount(), 20);
    // Nothing new on the first page: nothing marked as seen yet.
    QCoreApplication::processEvents(); // what the window posted at its first paint
    // The first page has been painted by now, yet all three are still new, so opening the window
    // alone must not mark them.
    QCOMPARE(watcher()->store()->newIds(id).size(), 3);
    onlyNew->setChecked(true);
    // The new rows were not loaded before, so the filter has to fetch further pages until it has
    // all three.
    QTRY_COMPARE(rows->model()->rowCount(), 3);
    QList<int> shownIds;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex name = rows->model()->index(row, 1);
        // A new row is marked in three ways: bold type, a description for screen readers, and a
        // picture. The row checked after the filter is off must lack the first two.
        QVERIFY(name.data(Qt::FontRole).value<QFont>().bold());
        QCOMPARE(name.data(Qt::AccessibleDescriptionRole).toString(), QStringLiteral("New"));
        QVERIFY(!name.data(Qt::DecorationRole).value<QPixmap>().isNull());
        QVERIFY2(name.data().toString().contains(QStringLiteral("Щеглов Иван")),
                 qPrintable(name.data().toString()));
    }
    onlyNew->setChecked(false);
    const QModelIndex old = rows->model()->index(0, 1);
    QVERIFY(!old.data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(old.data(Qt::AccessibleDescriptionRole).isNull());
    // Shown, so seen: the rows on screen first, the rest once scrolled to.
    onlyNew->setChecked(true);
    // What counts as seen depends on what is on screen, so the window must really be shown first.
    QVERIFY(QTest::qWaitForWindowExposed(results));
    rows->scrollToTop();
    QVERIFY(rows->viewport()->height() <= 250);
    // rowAt() gives -1 below the last row, which means all three fit. Otherwise the last visible
    // row, even a partly visible one, plus one is the count. With rows of 150 pixels and a view
    // 220 high, pixel 219 lies in row 1, so two rows are on screen and one record stays new.
    const int onScreen = rows->rowAt(rows->viewport()->height() - 1) < 0
        ? 3
        : rows->rowAt(rows->viewport()->height() - 1) + 1;
    // If all three fitted, the scrolling below would prove nothing.
    QVERIFY2(onScreen < 3, qPrintable(QString::number(onScreen)));
    QTRY_COMPARE(watcher()->store()->newIds(id).size(), 3 - onScreen);
    rows->scrollToBottom();
    QTRY_VERIFY(watcher()->store()->newIds(id).isEmpty());
    // The list window was open all along and must follow the store without being reopened.
    QTRY_COMPARE(table->model()->index(0, WatchListDialog::NewHitsColumn).data().toString(),
                 QStringLiteral("0"));
    QVERIFY(!table->model()->index(0, WatchListDialog::NewHitsColumn)
                 .data(Qt::FontRole)
                 .value<QFont>()
                 .bold());
}

void WatchWindowsTest::listWindowEdits()
{
    QVERIFY(waitUntil([this] { return watcher()->store()->isOpen(); }));
    WatchStore *store = watcher()->store();
    // Added straight to the store before the list opens; no server is needed for this test's
    // searches.
    const qint64 first = store->addSearch(QStringLiteral("alpha"), {QStringLiteral("а"), {}, {}, {}, {}});
    store->addSearch(QStringLiteral("beta"), {{}, QStringLiteral("Япония"), {}, {}, {}});
    store->recordFailure(first, QStringLiteral("Connection refused"), QDateTime::currentDateTimeUtc());
    WatchListDialog *list = listDialog();
    QVERIFY(list);
    auto *table = list->findChild<QTableView *>(QStringLiteral("watchListView"));
    QAbstractItemModel *model = table->model();
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("alpha"));
    // A query with nothing but a country is described by that field alone.
    QCOMPARE(model->index(1, WatchListDialog::QueryColumn).data().toString(), QStringLiteral("Япония"));
    QVERIFY2(model->index(0, WatchListDialog::CheckedColumn).data().toString().contains(
                 QLatin1String("Connection refused")),
             qPrintable(model->index(0, WatchListDialog::CheckedColumn).data().toString()));
    // This search has neither a check nor a failure recorded, unlike the first.
    QCOMPARE(model->index(1, WatchListDialog::CheckedColumn).data().toString(), QStringLiteral("Never"));

    table->setCurrentIndex(model->index(0, 0));
    QString suggested, note;
    {
        ModalAnswerer answer(QStringLiteral("Rename Watched Search"),
                             nameAndAccept(QStringLiteral("gamma"), &suggested, &note));
        list->findChild<QPushButton *>(QStringLiteral("renameWatchButton"))->click();
        QVERIFY(answer.answered());
    }
    QCOMPARE(suggested, QStringLiteral("alpha"));
    QCOMPARE(store->search(first)->name, QStringLiteral("gamma"));
    // Rows are sorted by name, so the rename moves the search from row 0, before "beta", to row 1
    // after it.
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("gamma")); // by name
    // The selection follows the search's id and not its row. The removal below depends on this, as
    // it acts on the current search.
    QCOMPARE(list->currentId(), first); // still the one chosen

    // Removing asks first; No keeps it.
    for (const int button : {int(QMessageBox::No), int(QMessageBox::Yes)}) {
        ModalAnswerer answer(QStringLiteral("Remove"), ModalAnswerer::pressMessageBoxButton(button));
        list->findChild<QPushButton *>(QStringLiteral("removeWatchButton"))->click();
        QVERIFY(answer.answered());
        QVERIFY(answer.seenText.contains(QLatin1String("gamma")));
        // After No the search must still be found, after Yes it must be gone.
        QCOMPARE(bool(store->search(first)), button == QMessageBox::No);
    }
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("beta"));
}

void WatchWindowsTest::exportAndImport()
{
    QVERIFY(waitUntil([this] { return watcher()->store()->isOpen(); }));
    WatchStore *store = watcher()->store();
    // Fills every field and mixes in quotes, an ampersand, a plus sign and a tag, so that text
    // changed on its way through the file would show in the comparison.
    const SearchQuery full {QStringLiteral("Коваленко"), QStringLiteral("Украина"),
                            QStringLiteral("Kyiv & \"Podil\""), QStringLiteral("+380 44"),
                            QStringLiteral("шрам <b>")};
    store->addSearch(QStringLiteral("Коваленко, Kyiv"), full);
    store->addSearch(QStringLiteral("beta"), {{}, QStringLiteral("Япония"), {}, {}, {}});
    WatchListDialog *list = listDialog();
    const QString file = dir.filePath(QStringLiteral("list.json"));
    {
        ModalAnswerer answer(QStringLiteral("Export Watch List"), chooseFile(file));
        list->findChild<QPushButton *>(QStringLiteral("exportWatchButton"))->click();
        QVERIFY(answer.answered());
    }
    QVERIFY(QFile::exists(file));

    // Into another program's empty list: the same searches, and nothing of their checks.
    delete window;
    openWindow(dir.filePath(QStringLiteral("imported.sqlite")));
    QVERIFY(waitUntil([this] { return watcher()->store()->isOpen(); }));
    // The same name and query as in the exported file, to see that the import does not add it
    // twice.
    watcher()->store()->addSearch(QStringLiteral("beta"), {{}, QStringLiteral("Япония"), {}, {}, {}});
    list = listDialog();
    {
        ModalAnswerer answer(QStringLiteral("Import Watch List"), chooseFile(file));
        list->findChild<QPushButton *>(QStringLiteral("importWatchButton"))->click();
        QVERIFY(answer.answered());
    }
    const QList<WatchedSearch> searches = watcher()->store()->searches();
    QCOMPARE(searches.size(), 2); // beta was there already
    QCOMPARE(searches.at(1).name, QStringLiteral("Коваленко, Kyiv"));
    QCOMPARE(searches.at(1).query, full);
    // Counts what was added, not the two searches the file contains.
    QVERIFY(list->findChild<QLabel *>(QStringLiteral("statusLabel"))->text().contains(
        QLatin1String("Searches imported: 1.")));

    // A file that is no watch list changes nothing and says so.
    QFile bad(dir.filePath(QStringLiteral("bad.json")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // A whole JSON document whose one fault is a number where the query's name should be text, so
    // the import has to look into each search to reject it.
    bad.write(R"({"format":"tallowmere-watch-list","version":1,"searches":[{"name":"x","query":{"name":7}}]})");
    bad.close();
    // Set up before the file dialog's answer and kept beyond it, because the message opens during
    // the same click, once the file has been chosen.
    ModalAnswerer failed(QStringLiteral("Import Failed"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok));
    {
        ModalAnswerer answer(QStringLiteral("Import Watch List"), chooseFile(bad.fileName()));
        list->findChild<QPushButton *>(QStringLiteral("importWatchButton"))->click();
        QVERIFY(answer.answered());
    }
    QVERIFY(failed.answered());
    // The message says which search is at fault, counting from 1.
    QVERIFY2(failed.seenText.contains(QLatin1String("Search 1")), qPrintable(failed.seenText));
    QCOMPARE(watcher()->store()->searches().size(), 2);
}

void WatchWindowsTest::keyboardAndNames()
{
    QVERIFY(waitUntil([this] { return watcher()->store()->isOpen(); }));
    watcher()->store()->addSearch(QStringLiteral("alpha"), {QStringLiteral("а"), {}, {}, {}, {}});
    WatchListDialog *list = listDialog();
    QVERIFY(list);
    // Collects the Alt keys of the window's buttons. Two buttons with the same key would make it
    // ambiguous, so a repeated one fails with that button's text.
    QSet<QChar> mnemonics;
    for (QAbstractButton *button : list->findChildren<QAbstractButton *>()) {
        const QString text = button->text();
        const int amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0)
            continue;
        // Lower case, because Alt with a letter does not tell "R" from "r".
        const QChar key = text.at(amp + 1).toLower();
        QVERIFY2(!mnemonics.contains(key), qPrintable(text));
        mnemonics.insert(key);
    }
    // Fails when a button gains or loses its key, so a new button with one needs this number
    // raised.
    QCOMPARE(mnemonics.size(), 6);
    auto *label = list->findChild<QLabel *>(QStringLiteral("watchListLabel"));
    // The label's own Alt key can lead to the table because the table is its buddy.
    QCOMPARE(label->buddy(), list->findChild<QTableView *>(QStringLiteral("watchListView")));
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(label->buddy());
    QCOMPARE(table->text(QAccessible::Name), QStringLiteral("Watched searches"));
    for (QPushButton *button : list->findChildren<QPushButton *>()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(button->objectName()));
    }
    // Return in the table opens the current search, Delete asks to remove it.
    QVERIFY(list->findChild<QPushButton *>(QStringLiteral("openWatchButton"))->isDefault());
    // Answers No, so "alpha" stays and the count at the end of the test can be 1.
    ModalAnswerer answer(QStringLiteral("Remove"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::No));
    // Keyboard focus takes effect in an active window, so the test waits for that before it sends
    // the key.
    list->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(list));
    label->buddy()->setFocus();
    QTest::keyClick(label->buddy(), Qt::Key_Delete);
    QVERIFY(answer.answered());

    // The naming dialog's field has its label, and OK waits for a name.
    ResultDialog *results = search(QStringLiteral("а"));
    QVERIFY(results);
    // The answer fills these and the test verifies them afterwards. A QVERIFY inside the lambda
    // would leave the lambda and not the test.
    bool labelled = false, waits = false;
    ModalAnswerer naming(QStringLiteral("Watch This Search"), [&](QWidget *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("nameLineEdit"));
        auto *nameLabel = dialog->findChild<QLabel *>(QStringLiteral("nameLabel"));
        QPushButton *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        labelled = nameLabel->buddy() == edit && nameLabel->text() == QLatin1String("&Name");
        // Spaces alone must not count as a name.
        edit->setText(QStringLiteral("   "));
        waits = !ok->isEnabled();
        // Ends the dialog without saving, which the last comparison relies on.
        static_cast<QDialog *>(dialog)->reject();
    });
    results->findChild<QAction *>(QStringLiteral("actionWatchSearch"))->trigger();
    QVERIFY(naming.answered());
    QVERIFY(labelled);
    QVERIFY(waits);
    QCOMPARE(watcher()->store()->searches().size(), 1); // cancelled: nothing saved
}

void WatchWindowsTest::settingsTab()
{
    // The default is one hour in milliseconds, and the timer runs without any setting being
    // stored.
    QCOMPARE(watcher()->timer()->interval(), 60 * 60000);
    QVERIFY(watcher()->timer()->isActive());
    // 15 minutes becomes an interval of 900000 milliseconds. 0 turns the regular check off, so the
    // timer must stop and its interval no longer matters.
    for (const int minutes : {15, 0}) {
        ModalAnswerer answer(QStringLiteral("Settings"), [minutes](QWidget *dialog) {
            auto *tabs = dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
            auto *spin = dialog->findChild<QSpinBox *>(QStringLiteral("watchIntervalSpinBox"));
            if (!tabs || !spin) {
                dialog->close();
                return;
            }
            tabs->setCurrentWidget(dialog->findChild<QWidget *>(QStringLiteral("watchTab")));
            spin->setValue(minutes);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        window->findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
        QVERIFY(answer.answered());
        QCOMPARE(QSettings().value(QStringLiteral("Watch/interval")).toInt(), minutes);
        QCOMPARE(watcher()->timer()->isActive(), minutes > 0);
        if (minutes > 0)
            QCOMPARE(watcher()->timer()->interval(), minutes * 60000);
    }
}

void WatchWindowsTest::brokenStoreTold()
{
    // init() has already opened a window on a sound file. It is replaced once the broken file
    // exists, because the damage must be there when the store opens.
    delete window;
    const QString path = dir.filePath(QStringLiteral("broken.sqlite"));
    QFile garbage(path);
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // One byte repeated 4096 times has no SQLite header, so the file cannot be read as a database.
    garbage.write(QByteArray(4096, '\x13'));
    garbage.close();
    openWindow(path);
    QMessageBox *box = nullptr;
    // The message appears by itself some time after the window opens, so the test looks for it
    // again until it is there and visible.
    QVERIFY(waitUntil([&] {
        box = window->findChild<QMessageBox *>(QStringLiteral("watchStoreMessage"));
        return box && box->isVisible();
    }));
    QVERIFY2(box->text().contains(QLatin1String("broken.sqlite.broken-")), qPrintable(box->text()));
    QVERIFY(!box->isModal()); // the program goes on meanwhile
    // A new store is already open in place of the broken one while the message is still showing.
    QVERIFY(watcher()->store()->isOpen());
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("broken.sqlite.broken-*")}).size(), 1);
}

QTEST_MAIN(WatchWindowsTest)
#include "tst_watchwindows.moc"
