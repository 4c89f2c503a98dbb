/*
 * Builds the main window once per language, gives it a test server and a throwaway watch list, and
 * opens dialogs one after another with sample data. Each window goes through check, which shows it
 * and asks the helper functions for faults: cut text, clashing mnemonics, low contrast, and a Tab
 * order that traps, jumps back or leaves the focus invisible. The helpers return messages instead
 * of failing, and check appends them to the shared faults list. everyWindow empties that list at
 * its start and tests it at its end, so one run reports the faults of all windows it went through.
 */
#include "aboutdialog.h"
#include "accessibilitycheck.h"
#include "accessiblestyle.h"
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "photoviewdialog.h"
#include "progressdialog.h"
#include "resultdialog.h"
#include "searchwatcher.h"
#include "settingsdialog.h"
#include "testnetwork.h"
#include "watchlistdialog.h"
#include "watchnamedialog.h"
#include "watchstore.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

// The mnemonic letter of a text, lower case; null when it has none.
QChar mnemonicOf(const QString &text)
{
    // Stops one short of the end, so at(i + 1) is always valid and a lone ampersand as the last
    // character counts as no mnemonic.
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        // A doubled ampersand is a literal one. Both characters are skipped, so "Save && &Exit"
        // gives 'e' and not the space after the pair.
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toLower();
    }
    return QChar();
}

// The object name is what identifies a widget in a fault message; the class name stands in for
// widgets that were given none.
QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Other widget types give an empty text, which add ignores and clipped skips, so callers can pass
// any widget.
QString textOf(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return button->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget))
        return group->title();
    return QString();
}

// Mnemonic letter -> the texts that use it, for whatever the window shows at the moment.
using Uses = QMap<QChar, QStringList>;

// A text without a mnemonic leaves the map untouched, so every key in it has at least one text.
void add(Uses &uses, const QString &text)
{
    const QChar letter = mnemonicOf(text);
    if (!letter.isNull())
        uses[letter] << text;
}

// Gives one message per letter that more than one text uses. With "&Search" and "&Save" the list
// under 's' has two entries, and the message ends in "Alt+s for &Search / &Save". Two widgets with
// the same text clash as well, because the list keeps duplicates.
QStringList clashes(const QString &where, const Uses &uses)
{
    QStringList found;
    for (auto it = uses.begin(); it != uses.end(); ++it) {
        if (it->size() > 1)
            found << QStringLiteral("%1: Alt+%2 for %3").arg(where, it.key(), it->join(" / "));
    }
    return found;
}

// Every visible widget's mnemonic together with the menu bar's and the visible tab bars'.
Uses visibleUses(QWidget *window)
{
    Uses uses;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // findChildren also returns the contents of dialogs that are children of this window.
        // Those are separate top-level windows whose mnemonics are not active together with these,
        // so they are left out.
        if (widget->window() != window || !widget->isVisible())
            continue;
        add(uses, textOf(widget));
        // Tabs are not widgets of their own, so their texts have to be read from the bar; the same
        // goes for the menu titles below.
        if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(uses, tabs->tabText(i));
        }
        if (auto *bar = qobject_cast<QMenuBar *>(widget)) {
            for (QAction *action : bar->actions())
                add(uses, action->text());
        }
    }
    return uses;
}

// Labels, buttons and check boxes that show less than their text needs.
QStringList clipped(QWidget *window)
{
    QStringList found;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const bool shown
            = qobject_cast<QLabel *>(widget) || qobject_cast<QAbstractButton *>(widget);
        if (!shown || widget->window() != window || !widget->isVisible()
            || textOf(widget).isEmpty())
            continue;
        const QSize size = widget->size();
        // A widget is cut when it is smaller than its size hint in either direction.
        QSize needed = widget->sizeHint();
        auto *label = qobject_cast<QLabel *>(widget);
        // The size hint of a wrapping label assumes a width of its own choosing. What counts is
        // the height its text needs at the width it really has, and a width no smaller than its
        // minimum.
        if (label && label->wordWrap()) {
            needed = QSize(label->minimumSizeHint().width(), label->heightForWidth(size.width()));
        }
        if (size.width() < needed.width() || size.height() < needed.height()) {
            // The widget's text is filled in last, as %7, so that a percent sign followed by a
            // digit in it cannot be taken for one of the other place markers.
            found << QStringLiteral("%1 %2 \"%7\" is %3x%4, needs %5x%6")
                         .arg(nameOf(window), nameOf(widget))
                         .arg(size.width())
                         .arg(size.height())
                         .arg(needed.width())
                         .arg(needed.height())
                         .arg(textOf(widget).left(40));
        }
    }
    return found;
}


// The widgets Tab visits, pressed from the window's first stop until it comes round again.
// A widget that keeps the focus for a press is a trap, unless it is an item view that moves
// between its own items with Tab.
QList<QWidget *> tabChain(QWidget *window, QStringList &faults)
{
    QList<QWidget *> chain;
    // The application has a focus widget only while one of its windows is active, so the window is
    // activated before the focus is read.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QWidget *focus = QApplication::focusWidget();
    // When nothing in this window has the focus yet, the window itself takes it and one Tab moves
    // on to the first stop.
    if (!focus || focus->window() != window) {
        window->setFocus();
        QTest::keyClick(window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    int stops = 0; // a window with one stop keeps the focus there, and rightly
    // Counts the widgets Tab could stop at: visible, enabled, accepting Tab focus and not passing
    // it on to a proxy. Each condition adds 0 or 1.
    for (QWidget *widget : window->findChildren<QWidget *>())
        stops += widget->window() == window && widget->isVisible() && widget->isEnabled()
            && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
    int stayed = 0;
    // With stops A and B the chain grows to A, B, and the next press finds A again and ends the
    // loop. The limit of 120 presses ends it for a widget that never lets go, and also for a
    // window with a single stop.
    for (int press = 0; focus && focus->window() == window && press < 120; ++press) {
        if (chain.isEmpty() || chain.last() != focus) {
            if (!chain.isEmpty() && focus == chain.first())
                break;
            // Coming back to a stop other than the first means a loop that leaves the first out:
            // after A, B, C a return to B would go round for ever without reaching A.
            if (chain.contains(focus)) {
                faults << QStringLiteral("%1: Tab comes back to %2 without passing %3")
                              .arg(window->objectName(), nameOf(focus), nameOf(chain.first()));
                break;
            }
            // A new stop also restarts the count of presses that did not move the focus.
            chain << focus;
            stayed = 0;
        } else if (++stayed == 1 && stops > 1) {
            // Reached on the first press that left the focus where it was, so a trap is reported
            // once and not for each further press.
            auto *view = qobject_cast<QAbstractItemView *>(focus);
            if (!view || !view->tabKeyNavigation())
                faults << QStringLiteral("%1: Tab does not leave %2")
                              .arg(window->objectName(), nameOf(focus));
        }
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    return chain;
}

// Top to bottom, and left to right within a row: a stop that starts above the one before it
// ends, or left of it in the same row, is out of reading order.
QStringList outOfReadingOrder(QWidget *window, const QList<QWidget *> &chain)
{
    QStringList found;
    for (int i = 1; i < chain.size(); ++i) {
        // Both rectangles are mapped to the window, since the stops may sit in different
        // containers with coordinates of their own.
        const QRect before(chain.at(i - 1)->mapTo(window, QPoint()), chain.at(i - 1)->size());
        const QRect here(chain.at(i)->mapTo(window, QPoint()), chain.at(i)->size());
        // Two stops share a row when their vertical extents overlap. One from 10 to 29 and one
        // from 12 to 31 do, so if the second also starts further left it is reported.
        const bool sameRow = here.top() < before.bottom() && before.top() < here.bottom();
        const bool above = here.bottom() <= before.top();
        // The last condition lets a stop further left pass when it starts higher than the one
        // before, as a tall widget beside a small one can.
        if (above || (sameRow && here.left() < before.left() && here.top() >= before.top()))
            found << QStringLiteral("%1: Tab goes from %2 back to %3")
                         .arg(window->objectName(), nameOf(chain.at(i - 1)), nameOf(chain.at(i)));
    }
    return found;
}

// Each stop looks different with the keyboard's focus than without it.
QStringList focusNotShown(const QList<QWidget *> &chain)
{
    QStringList found;
    // A comparison needs a second stop to hold the focus meanwhile, so a chain of one is not
    // tested. The modulo makes the first stop the partner of the last.
    for (int i = 0; i < chain.size() && chain.size() > 1; ++i) {
        QWidget *widget = chain.at(i);
        chain.at((i + 1) % chain.size())->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage without = widget->grab().toImage();
        // The Tab reason makes the widget treat the focus as coming from the keyboard, and the
        // events are processed so that the change has taken effect before the picture is taken.
        widget->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        if (widget->grab().toImage() == without)
            found << QStringLiteral("%1: %2 shows no focus")
                         .arg(widget->window()->objectName(), nameOf(widget));
    }
    return found;
}

// Disabled labels that do not stand 4.5:1 against their window.
QStringList unreadable(QWidget *window)
{
    QStringList found;
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (label->window() != window || !label->isVisible() || label->isEnabled()
            || label->text().isEmpty())
            continue;
        // The colours are asked for in the Disabled group by name, so the ratio is that of the
        // greyed text and not of the active one.
        const QPalette &palette = label->palette();
        const double ratio = contrastRatio(palette.color(QPalette::Disabled, QPalette::WindowText),
                                           palette.color(QPalette::Disabled, QPalette::Window));
        if (ratio < 4.5)
            found << QStringLiteral("%1: disabled %2 at %3:1")
                         .arg(window->objectName(), label->objectName())
                         .arg(ratio, 0, 'f', 2);
    }
    return found;
}

// Delivers posted events first, layout requests among them, and then whatever else is waiting, so
// that sizes and texts read afterwards are up to date.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

// Opens every window of the program in every shipped language and checks that no two
// mnemonics clash where they are active together and that no text is cut.
class AllWindowsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyWindow_data();
    void everyWindow();

private:
    // Appends to faults and leaves the window open. A window that is never exposed ends only this
    // function, since QVERIFY returns from the function it stands in; the caller goes on.
    void check(QWidget *window);
    // Collected over all check calls of one language.
    QStringList faults;
    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
};

void AllWindowsTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
}

void AllWindowsTest::cleanupTestCase()
{
    network.reset();
}

void AllWindowsTest::everyWindow_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("searchText"); // proves the translation is loaded
    QTest::newRow("English") << "en_US"
                             << "&Search";
    QTest::newRow("German") << "de_DE"
                            << "&Suchen";
    QTest::newRow("Russian") << "ru_RU"
                             << "&Поиск";
}

void AllWindowsTest::check(QWidget *window)
{
    window->show();
    // Sizes, visibility and focus mean something only once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    settle();
    const QString name = window->objectName();
    faults << clipped(window);
    faults << accessibilityFaults(window) << unreadable(window);
    // tabChain reports its own faults through the second argument; the chain it returns feeds the
    // two checks that follow.
    const QList<QWidget *> chain = tabChain(window, faults);
    faults << outOfReadingOrder(window, chain) << focusNotShown(chain);
    // A tab widget shows one page at a time: each page with the tabs and the rest.
    const QList<QTabWidget *> tabWidgets = window->findChildren<QTabWidget *>();
    if (tabWidgets.isEmpty()) {
        // Without tabs everything visible is active at the same time, so one pass is enough.
        faults << clashes(name, visibleUses(window));
    } else {
        QTabWidget *tabs = tabWidgets.first();
        for (int i = 0; i < tabs->count(); ++i) {
            // Making a page current hides the others, and visibleUses skips hidden widgets. Two
            // pages may therefore use the same letter, but a page may not share one with the tabs
            // or the rest of the window.
            tabs->setCurrentIndex(i);
            settle();
            faults << clipped(window);
            faults << clashes(name + QLatin1Char('/') + tabs->tabText(i), visibleUses(window));
        }
    }
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        // A new map for each menu: the letters of an open menu compete only with each other.
        Uses uses;
        for (QAction *action : menu->actions())
            add(uses, action->text());
        faults << clashes(name + QLatin1Char('/') + menu->title(), uses);
    }
}

void AllWindowsTest::everyWindow()
{
    QFETCH(QString, locale);
    QFETCH(QString, searchText);
    faults.clear();
    // The locale is stored before the main window is built; the comparison with searchText below
    // fails if the window did not pick it up.
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(locale));
    MainWindow window;
    QTemporaryDir watchDir;
    // Keeps the watch list in a directory of this row's own, so no row sees searches added by
    // another.
    window.searchWatcher()->setStorePath(watchDir.filePath(QStringLiteral("watchlist.sqlite")));
    settle();
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("searchButton"))->text(), searchText);
    // Filled fields show their clear buttons.
    for (QLineEdit *edit : window.findChildren<QLineEdit *>())
        edit->setText(QStringLiteral("Коваленко"));
    // The server just added is the last entry, and selecting it directs the search at the end of
    // this test to it.
    auto *servers = window.findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
    check(&window);

    {
        AboutDialog about(&window);
        check(&about);
    }
    {
        SettingsDialog settings(&window);
        check(&settings);
    }
    {
        ProgressDialog progress(&window);
        check(&progress);
    }

    auto *manager = window.networkManager();
    auto *thumbnails = window.thumbnailProvider();
    Criminal record;
    record.id = 1;
    record.name = QStringLiteral("Иванов Иван");
    record.country = QStringLiteral("Украина");
    record.transliteratedName = QStringLiteral("Ivanov Ivan");
    record.address = QStringLiteral("Київ, вул. Хрещатик, 1");
    record.phone = QStringLiteral("+380 44 000 00 00");
    record.description = QStringLiteral("<p>Tall</p>");
    record.pageUrl = QUrl(QStringLiteral("https://example.test/criminal/ivanov/"));
    // The addresses come in pairs, the one with the size suffix first, so indexes 1 and 3, which
    // the photo viewer gets below, are /p/a.png and /p/b.png.
    for (const char *path : {"/p/a-150x150.png", "/p/a.png", "/p/b-150x150.png", "/p/b.png"}) {
        record.photoUrls << QUrl(QString::fromLatin1(server->baseUrl() + path));
    }
    auto *model = new CriminalDataModel(new DataLoader(manager));
    model->setCriminals({record}, 1);
    auto *results = new ResultDialog(model, thumbnails, &window);
    results->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"))->setText(QStringLiteral("Иван"));
    results->setNewRecords({1}); // with the "Only new" box
    check(results);
    {
        CriminalDetailsDialog details(model->criminal(0), thumbnails, results);
        check(&details);
        PhotoViewDialog viewer({record.photoUrls.at(1), record.photoUrls.at(3)}, 0,
                               thumbnails->imageLoader(), &details);
        check(&viewer);
        QTRY_VERIFY(!viewer.findChild<QLabel *>(QStringLiteral("photoLabel"))
                         ->text()
                         .contains(QChar(0x2026))); // the failure text, not the waiting one
        // The label's text has changed since the first check, so its size has to be checked again.
        check(&viewer);
    }
    // Comes after the block above, whose dialogs were handed results and the model's record and
    // must be gone first.
    delete results;

    // The watch list with a search that has new hits and one whose check failed, and the dialog
    // that names a search.
    SearchWatcher *watcher = window.searchWatcher();
    // Waits until the store is open, because the searches are added to it directly.
    QTRY_VERIFY(watcher->store()->isOpen());
    const qint64 watched = watcher->store()->addSearch(QStringLiteral("Коваленко, Kyiv"),
                                                       {QStringLiteral("Коваленко"), {}, {}, {}, {}});
    // The first check finds record 1 and the second records 1 and 2, so record 2 is the new hit.
    watcher->store()->recordCheck(watched, {1}, 1, QDateTime::currentDateTimeUtc());
    watcher->store()->recordCheck(watched, {1, 2}, 2, QDateTime::currentDateTimeUtc());
    const qint64 failing = watcher->store()->addSearch(QStringLiteral("Japan"),
                                                       {{}, QStringLiteral("Япония"), {}, {}, {}});
    watcher->store()->recordFailure(failing, QStringLiteral("Connection refused"),
                                    QDateTime::currentDateTimeUtc());
    watcher->showList();
    QVERIFY(watcher->listDialog());
    check(watcher->listDialog());
    watcher->listDialog()->close();
    {
        WatchNameDialog naming(&window);
        naming.setName(QStringLiteral("Коваленко"));
        // Translated in the context of SearchWatcher, so the note has the length it has in the
        // language under test.
        naming.setNote(SearchWatcher::tr("This search has %1 hits; a check reads only the first %2 "
                                         "of them, so only new hits among those are found.")
                           .arg(5000)
                           .arg(2000));
        check(&naming);
    }

    // The failure box, with its Retry button.
    ModalAnswerer failed(QCoreApplication::translate("MainWindow", "Operation Failed"),
                         [this](QWidget *box) {
                             // The box is checked while it is still open; pressing Ok closes it.
                             check(box);
                             ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok)(box);
                         });
    // The answerer above is set up before this click, so that it is in place when the box appears.
    window.findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(failed.answered());
    // Closing the box must not have brought up another one.
    QVERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) == nullptr);

    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// The moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(AllWindowsTest)
#include "tst_allwindows.moc"
