/*
 * Drives a real MainWindow against a local HTTPS server and checks its form, its keys, the
 * requests it sends, what it stores, its failure messages and its modal wait. init() gives each
 * test or data row empty settings, a fresh active window and the test server as the selected one;
 * setRoute() then decides the server's answer and has to come before the search. A click on Search
 * returns only after the dialogs it opened are closed. A test that must act during them therefore
 * creates a ModalAnswerer before the click, notes what it sees inside the callback, and compares
 * it afterwards.
 */
#include "accessibilitycheck.h"
#include "dataloader.h"
#include "httpsserver.h"
#include "countrychooser.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "progressdialog.h"
#include "tallowmereconfig.h"
#include "testnetwork.h"

#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

namespace {

// A property's value as a form writes it: enum keys, "Fixed, Fixed", "389x68".
QString formText(const QObject *object, const QMetaProperty &property)
{
    const QVariant value = property.read(object);
    // Flags are tested before enums because a flag type counts as an enum type too, and
    // valueToKey() has no name for a combination of flags.
    if (property.isFlagType())
        return QString::fromLatin1(property.enumerator().valueToKeys(value.toInt()));
    if (property.isEnumType())
        return QString::fromLatin1(property.enumerator().valueToKey(value.toInt()));
    // A size policy is a value class rather than an enum, so its two directions are looked up in
    // the Policy enum one by one.
    if (value.userType() == QMetaType::QSizePolicy) {
        const auto policy = value.value<QSizePolicy>();
        const QMetaEnum keys = QMetaEnum::fromType<QSizePolicy::Policy>();
        return QStringLiteral("%1, %2").arg(
            QLatin1String(keys.valueToKey(policy.horizontalPolicy())),
            QLatin1String(keys.valueToKey(policy.verticalPolicy())));
    }
    if (value.userType() == QMetaType::QSize)
        return QStringLiteral("%1x%2").arg(value.toSize().width()).arg(value.toSize().height());
    // The rest goes through QVariant: a bool becomes "true" or "false", 0 becomes "0", a key
    // sequence "Alt+S". A type with no conversion to text gives an empty string.
    return value.toString();
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formProperties_data();
    void formProperties();
    void windowAndLayout();
    void fields_data();
    void fields();
    void countryItems();
    void actionsAndMenus();
    void progressDialogForm();
    void keysThatSearch_data();
    void keysThatSearch();
    void sendsTextsAsTyped();
    void countryValues_data();
    void countryValues();
    void fieldLimit();
    void historyAndLastQuery();
    void widthRemembered();
    void failureBox();
    void failureClasses_data();
    void failureClasses();
    void retrySearchesAgain();
    void longAddressFitsTheScreen();
    void noResults();
    void menuKey();
    void abortThenLateAnswer();
    void operationCanceledKeepsWaiting();
    void windowsBlockedWhileWaiting();

private:
    // Searches the whole tree below the window. A wrong name gives a warning and null; most
    // callers use the result at once, so the warning is what tells which name failed.
    template <typename T> T *child(const char *name) const
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no child %s", name);
        return found;
    }
    // The tests that pass -1 as the delay count on no answer arriving while the progress dialog is
    // open.
    void setRoute(const QByteArray &body, int delayMs = 0, int status = 200);

    std::unique_ptr<TestNetwork> network;
    // Borrowed from network, so it is not deleted here and is of no use once network is reset.
    HttpsServer *server = nullptr;
    // Owned by the test: made in init(), deleted in cleanup(). A test that replaces the window
    // must store the new one here, or cleanup() would delete the old one twice.
    MainWindow *window = nullptr;
};

void MainWindowTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
    // A failure here stops the whole run, which is wanted: the searches below would have no server
    // to reach.
    QVERIFY(server->isListening());
}

void MainWindowTest::cleanupTestCase()
{
    // Takes the server along; the plain pointer to it is stale from here on.
    network.reset();
}

// Runs before each test function and each data row.
void MainWindowTest::init()
{
    // Has to precede the window, which reads its last query and its width from the settings when
    // it is made.
    QSettings().clear();
    network->reset();
    window = new MainWindow;
    window->show();
    window->activateWindow();
    // Focus changes and shortcuts work only in the active window, so no test starts before it is.
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *servers = child<QComboBox>("serverComboBox");
    // Appended and then selected, so item 0 remains the program's own host, on which fields() and
    // noResults() rely.
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
}

void MainWindowTest::cleanup()
{
    // Also runs after a failed test, so a window is not carried over into the next one.
    delete window;
    window = nullptr;
}

// Sets the answer for this one path, and a later call replaces the earlier answer. The query is
// not part of the path, so the same route serves whatever is typed into the form.
void MainWindowTest::setRoute(const QByteArray &body, int delayMs, int status)
{
    HttpsServer::Route route;
    route.body = body;
    route.delayMs = delayMs;
    route.status = status;
    server->setRoute("/c/S/0", route);
}

// What the forms of the main window and the progress dialog set that a user meets: texts and
// their mnemonics, keys, what can be typed, the busy bar and the modality of the wait.
void MainWindowTest::formProperties_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("value");
    // Names the row after its contents, as in "searchButton.shortcut", so a failure report tells
    // which property is off. The value is given in the notation formText() produces.
    const auto row = [](const char *object, const char *property, const QString &value) {
        QTest::addRow("%s.%s", object, property) << object << QByteArray(property) << value;
    };

    row("MainWindow", "windowTitle", "Tallowmere");
    row("surnameNameLabel", "text", "Surname, &Name");
    row("countryLabel", "text", "&Country");
    row("addressLabel", "text", "Add&ress");
    row("phoneLabel", "text", "P&hone");
    row("descriptionLabel", "text", "&Description");
    row("serverLabel", "text", "Ser&ver");
    for (const char *edit :
         {"nameLineEdit", "addressLineEdit", "phoneLineEdit", "descriptionLineEdit"})
        row(edit, "clearButtonEnabled", "true");
    row("countryComboBox", "editable", "true");
    row("serverComboBox", "editable", "false");
    row("searchButton", "text", "&Search");
    row("searchButton", "shortcut", "Alt+S"); // its mnemonic
    row("searchButton", "autoDefault", "false");
    row("searchButton", "default", "true");

    row("menuTallowmere", "title", "&Tallowmere");
    row("menuLanguage", "title", "&Language");
    row("menuAbout", "title", "&About");
    // Object name, text and menu role. On macOS the role moves an entry into the application menu;
    // TextHeuristicRole is Qt's default, which goes by the text.
    const char *const actions[][3] = {
        {"actionAboutQt", "About &Qt...", "AboutQtRole"},
        {"actionAboutTallowmere", "About &Tallowmere...", "AboutRole"},
        {"actionSettings", "&Settings...", "PreferencesRole"},
        {"actionQuit", "&Quit", "QuitRole"},
        {"actionReportCriminal", "&Report a Criminal...", "TextHeuristicRole"},
        {"actionSendComplaint", "S&end a Complaint...", "TextHeuristicRole"},
        {"actionUpdateTallowmere", "&Update Tallowmere...", "TextHeuristicRole"},
    };
    for (const auto &action : actions) {
        row(action[0], "text", action[1]);
        row(action[0], "menuRole", action[2]);
        // These actions are reached by the mnemonics of the menus alone.
        row(action[0], "shortcut", "");
    }

    row("ProgressDialog", "windowTitle", "Search in Progress...");
    row("ProgressDialog", "windowModality", "ApplicationModal");
    // Equal limits of 0 make QProgressBar show a busy indicator instead of a percentage.
    row("progressBar", "minimum", "0");
    row("progressBar", "maximum", "0");
    row("buttonBox", "standardButtons", "Abort");
}

void MainWindowTest::formProperties()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    // A child of the window, so a search from the window finds the dialog and its widgets too.
    ProgressDialog progress(window);
    QObject *found = nullptr;
    for (QObject *form : {static_cast<QObject *>(window), static_cast<QObject *>(&progress)}) {
        // The form itself is compared first because findChild() looks only at descendants. The
        // first hit stays.
        if (!found)
            found = form->objectName() == object ? form : form->findChild<QObject *>(object);
    }
    QVERIFY2(found, qPrintable(object));
    const int index = found->metaObject()->indexOfProperty(property);
    // An unknown property would read as an invalid value and pass for an empty text, so the index
    // is checked before it is used.
    QVERIFY2(index >= 0, property);
    QTEST(formText(found, found->metaObject()->property(index)), "value");
}

void MainWindowTest::windowAndLayout()
{
    // The form is 242 pixels high; where the platform's fonts need more, the window keeps
    // what the form needs instead of clipping it.
    const int formHeight = qMax(242, window->minimumSizeHint().height());
    QCOMPARE(window->height(), formHeight);
    QCOMPARE(window->maximumHeight(), formHeight);
    QVERIFY(!window->windowIcon().isNull());
    // value(0) gives an invalid size when the icon has none, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(window->windowIcon().availableSizes().value(0), QSize(64, 64));

    // Wider, yes; taller, no.
    window->resize(700, 400);
    // The window system may apply a resize later, so the width is waited for. The 400 asked for as
    // height is cut to the maximum.
    QTRY_COMPARE(window->width(), 700);
    QCOMPARE(window->height(), formHeight);

    auto *central = child<QWidget>("centralWidget");
    QCOMPARE(window->centralWidget(), central);
    auto *vertical = qobject_cast<QVBoxLayout *>(central->layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(vertical->itemAt(0)->layout()->objectName(), QStringLiteral("formLayout"));
    QCOMPARE(vertical->itemAt(1)->layout()->objectName(), QStringLiteral("horizontalLayout"));
    QLayout *buttons = vertical->itemAt(1)->layout();
    // The spacer comes before the button and takes the spare width, which keeps Search at the
    // right edge in a left-to-right layout.
    QSpacerItem *spacer = buttons->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

    auto *search = child<QPushButton>("searchButton");
    QCOMPARE(buttons->itemAt(1)->widget(), search);
    QCOMPARE(window->statusBar(), child<QStatusBar>("statusbar"));
}

// One row for each line of the form, top to bottom; the number is the row in the QFormLayout.
void MainWindowTest::fields_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("field");
    QTest::newRow("name") << 0 << "surnameNameLabel"
                          << "nameLineEdit";
    QTest::newRow("country") << 1 << "countryLabel"
                             << "countryComboBox";
    QTest::newRow("address") << 2 << "addressLabel"
                             << "addressLineEdit";
    QTest::newRow("phone") << 3 << "phoneLabel"
                           << "phoneLineEdit";
    QTest::newRow("description") << 4 << "descriptionLabel"
                                 << "descriptionLineEdit";
    QTest::newRow("server") << 5 << "serverLabel"
                            << "serverComboBox";
}

void MainWindowTest::fields()
{
    QFETCH(int, row);
    QFETCH(QString, label);
    QFETCH(QString, field);
    auto *form = child<QFormLayout>("formLayout");
    QWidget *labelWidget = form->itemAt(row, QFormLayout::LabelRole)->widget();
    QWidget *fieldWidget = form->itemAt(row, QFormLayout::FieldRole)->widget();
    QCOMPARE(labelWidget->objectName(), label);
    QCOMPARE(fieldWidget->objectName(), field);
    auto *asLabel = qobject_cast<QLabel *>(labelWidget);
    // The buddy is what makes a label's mnemonic lead anywhere; without one, Alt and the letter
    // would not move the focus.
    QCOMPARE(asLabel->buddy(), fieldWidget);
    if (field == QLatin1String("serverComboBox"))
        QCOMPARE(qobject_cast<QComboBox *>(fieldWidget)->itemText(0),
                 QLatin1String(kApiFallbackHost));

    // The label's mnemonic moves the focus to its field.
    const QString text = asLabel->text();
    // Takes the letter after the ampersand: in "P&hone" the ampersand is at 1, so the letter at 2
    // gives Alt+H.
    const QChar mnemonic = text.at(text.indexOf(QLatin1Char('&')) + 1).toLower();
    // Moves the focus elsewhere first; otherwise a field that already had it would pass without
    // the mnemonic doing anything.
    child<QPushButton>("searchButton")->setFocus();
    QTest::keyClick(window, mnemonic.toLatin1(), Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), fieldWidget);
}

void MainWindowTest::countryItems()
{
    QStringList form = offeredCountries();
    QCOMPARE(form.size(), 31);
    QVERIFY(form.first().isEmpty()); // no country given
    // removeDuplicates() returns how many entries it dropped, so 0 means the names are distinct
    // and the list is unchanged.
    QCOMPARE(form.removeDuplicates(), 0);
    auto *box = child<QComboBox>("countryComboBox");
    QVERIFY(box->isEditable());
    // By the names shown, "(any country)" first; each sends the service's own name.
    const QStringList names {"(any country)", "Armenia",        "Austria",       "Azerbaijan",
                             "Belarus",       "Brazil",         "China",         "Czechia",
                             "Estonia",       "Finland",        "France",        "Georgia",
                             "Germany",       "Greece",         "Israel",        "Italy",
                             "Japan",         "Kazakhstan",     "Kyrgyzstan",    "Latvia",
                             "Moldova",       "Russia",         "Serbia",        "Slovakia",
                             "Spain",         "Tajikistan",     "Turkmenistan",  "Ukraine",
                             "United Kingdom", "United States", "Uzbekistan"};
    // Filled in step, so a position found among the shown names is also the position of the name
    // sent.
    QStringList shown, sent;
    for (int i = 0; i < box->count(); ++i) {
        shown << box->itemText(i);
        sent << box->itemData(i).toString();
    }
    QCOMPARE(shown, names);
    QCOMPARE(sent.first(), QString());
    QCOMPARE(sent.at(shown.indexOf(QStringLiteral("Ukraine"))), QStringLiteral("Украина"));
    QCOMPARE(sent.at(shown.indexOf(QStringLiteral("United States"))), QStringLiteral("США"));
    QCOMPARE(sent.at(shown.indexOf(QStringLiteral("Armenia"))), QStringLiteral("Армения"));
    // The box is ordered by shown name and the service's list has an order of its own, so both are
    // sorted to compare contents alone. This has to follow the lookups above, which need the two
    // lists in step.
    std::sort(sent.begin(), sent.end());
    std::sort(form.begin(), form.end());
    QCOMPARE(sent, form); // every service name once
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(window->countryValue(), QString());
}

void MainWindowTest::actionsAndMenus()
{
    // Turns a menu into a list of names: "-" for a separator, the menu's own name for an action
    // that opens one, and otherwise the action's name.
    const auto names = [](const QList<QAction *> &actions) {
        QStringList result;
        for (QAction *action : actions)
            result << (action->isSeparator() ? QStringLiteral("-")
                           : action->menu()  ? action->menu()->objectName()
                                             : action->objectName());
        return result;
    };
    QCOMPARE(names(window->menuBar()->actions()),
             (QStringList {"menuTallowmere", "menuLanguage", "menuAbout"}));
    auto *menuTallowmere = child<QMenu>("menuTallowmere");
    QCOMPARE(menuTallowmere->parent(), window->menuBar());
    QCOMPARE(names(menuTallowmere->actions()),
             (QStringList {"actionSettings", "actionWatchList", "-", "actionReportCriminal", "actionSendComplaint",
                           "-", "actionUpdateTallowmere", "-", "actionClearHistory", "-", "actionQuit"}));
    QCOMPARE(names(child<QMenu>("menuAbout")->actions()),
             (QStringList {"actionAboutQt", "actionAboutTallowmere"}));
    for (QAction *action : window->findChildren<QAction *>(QRegularExpression("^action"))) {
        QCOMPARE(action->parent(), window);
        // Quit alone has an icon.
        QCOMPARE(action->icon().isNull(), action->objectName() != QLatin1String("actionQuit"));
    }
    // No maintenance tool beside the test executable.
    QVERIFY(!child<QAction>("actionUpdateTallowmere")->isEnabled());

    // The only shortcuts of the window are the Search button's mnemonic, Return and Enter, and
    // F10 for the menu bar.
    for (auto *button : window->findChildren<QAbstractButton *>()) {
        if (button->objectName() != QLatin1String("searchButton"))
            QVERIFY2(button->shortcut().isEmpty(), qPrintable(button->objectName()));
    }
    // findChildren() returns the shortcuts in the order they were added to the window, so the
    // comparison fixes that order as well.
    QList<QKeySequence> keys;
    for (const QShortcut *shortcut : window->findChildren<QShortcut *>())
        keys << shortcut->key();
    QCOMPARE(keys,
             (QList<QKeySequence> {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter),
                                   QKeySequence(Qt::Key_F10)}));

    // Quit closes the window.
    child<QAction>("actionQuit")->trigger();
    QVERIFY(!window->isVisible());
}

void MainWindowTest::progressDialogForm()
{
    ProgressDialog dialog(window);
    QCOMPARE(dialog.windowIcon().availableSizes().value(0), QSize(32, 32));
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);

    // Abort, Escape and closing all reject; accept() from a handler accepts.
    ExpectModal expecting;
    // The timer is set before exec() because exec() blocks; it fires inside the dialog's own event
    // loop. The same dialog is run four times, so it must also be fit for reuse after closing.
    QTimer::singleShot(50, box->button(QDialogButtonBox::Abort), &QAbstractButton::click);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTimer::singleShot(50, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTimer::singleShot(50, &dialog, &QDialog::close);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTimer::singleShot(50, &dialog, &QDialog::accept);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

// Six fields by three keys, 18 rows: Return, Enter on the keypad and the button's mnemonic have to
// search from wherever the focus is.
void MainWindowTest::keysThatSearch_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    for (const char *name : {"nameLineEdit", "countryComboBox", "addressLineEdit", "phoneLineEdit",
                             "descriptionLineEdit", "serverComboBox"}) {
        const QString field = QString::fromLatin1(name);
        QTest::addRow("%s Return", name) << field << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::addRow("%s keypad Enter", name)
            << field << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
        QTest::addRow("%s Alt+S", name) << field << int(Qt::Key_S) << int(Qt::AltModifier);
    }
}

void MainWindowTest::keysThatSearch()
{
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // A total of 0 ends the search with a message in the status bar and no further window.
    setRoute("[0,[]]");
    QWidget *widget = window->findChild<QWidget *>(field);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // A shortcut animates the click, which fires a moment later.
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("No results found"));
    // Exactly one request: a key handled both by a shortcut and by the focused field would search
    // twice.
    QCOMPARE(server->requestCount(), 1);
    // The two combo boxes are no QLineEdit, so the cast gives null and this check passes them by.
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        QVERIFY2(!edit->text().contains(QLatin1Char('s')), "Alt+S typed nothing");
}

// Nothing is trimmed or left out: leading and trailing spaces, the plus sign, a country not on the
// list and the empty fields all arrive as entered, in the order n, c, a, p, d.
void MainWindowTest::sendsTextsAsTyped()
{
    setRoute("[0,[]]");
    child<QLineEdit>("nameLineEdit")->setText(QStringLiteral("  Петров "));
    child<QComboBox>("countryComboBox")->setEditText(QStringLiteral("Атлантида"));
    child<QLineEdit>("phoneLineEdit")->setText(QStringLiteral("+380 44"));
    child<QPushButton>("searchButton")->click();
    // value(0) gives an empty request if none came, so the comparison fails without a crash.
    const HttpsServer::Request request = server->requests().value(0);
    QCOMPARE(request.path, QByteArray("/c/S/0"));
    const QList<QPair<QString, QString>> expected {
        {"n", "  Петров "}, {"c", "Атлантида"}, {"a", ""}, {"p", "+380 44"}, {"d", ""}};
    QCOMPARE(request.query, expected);
}

// A row fills either "item" or "typed". An empty item makes the test type into the box instead of
// choosing from it.
void MainWindowTest::countryValues_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("item"); // chosen by its text
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("item") << "en_US" << "Russia" << QString() << "Россия";
    QTest::newRow("empty item") << "en_US" << "(any country)" << QString() << "";
    QTest::newRow("typed") << "en_US" << QString() << "Атлантида"
                           << "Атлантида";
    // Typing a shown name counts as choosing it, so "Ukraine" is sent as "Украина". Text that
    // matches no shown name goes out unchanged, as the rows around this one show.
    QTest::newRow("typed item name") << "en_US" << QString() << "Ukraine"
                                     << "Украина";
    QTest::newRow("typed value") << "en_US" << QString() << "Украина"
                                 << "Украина";
}

void MainWindowTest::countryValues()
{
    QFETCH(QString, item);
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    setRoute("[0,[]]");
    auto *box = child<QComboBox>("countryComboBox");
    if (!item.isEmpty())
        box->setCurrentIndex(box->findText(item));
    else
        box->setEditText(typed);
    child<QPushButton>("searchButton")->click();
    // The country is the second pair of the query, after the name.
    QCOMPARE(server->requests().value(0).query.value(1), (QPair<QString, QString>("c", sent)));
}

// Text beyond 1024 characters is cut off, not refused: 1100 go in and the first 1024 stay. The
// editable country box keeps to the same limit.
void MainWindowTest::fieldLimit()
{
    const QString tooLong(1100, QLatin1Char('x'));
    for (const char *name :
         {"nameLineEdit", "addressLineEdit", "phoneLineEdit", "descriptionLineEdit"}) {
        auto *edit = child<QLineEdit>(name);
        edit->setText(tooLong);
        QCOMPARE(edit->text().size(), 1024);
    }
    auto *country = child<QComboBox>("countryComboBox");
    country->setEditText(tooLong);
    QCOMPARE(country->currentText().size(), 1024);
}

void MainWindowTest::historyAndLastQuery()
{
    setRoute("[0,[]]");
    auto *name = child<QLineEdit>("nameLineEdit");
    auto *country = child<QComboBox>("countryComboBox");
    // 55 searches, "name 0" to "name 54", exceed the 50 entries kept, so "name 0" to "name 4" drop
    // out.
    for (int i = 0; i < 55; ++i) {
        name->setText(QStringLiteral("name %1").arg(i));
        child<QPushButton>("searchButton")->click();
    }
    name->setText(QStringLiteral("name 10")); // again: moves to the front, not twice
    country->setCurrentIndex(country->findText(QStringLiteral("Austria")));
    child<QLineEdit>("addressLineEdit")->setText(QStringLiteral("Kyiv"));
    child<QPushButton>("searchButton")->click();

    const QStringList names = QSettings().value(QStringLiteral("History/name")).toStringList();
    // Searching "name 10" again adds no entry: it moves from its place to the front, ahead of
    // "name 54", and "name 5" stays the oldest.
    QCOMPARE(names.size(), 50);
    QCOMPARE(names.first(), QStringLiteral("name 10"));
    QCOMPARE(names.at(1), QStringLiteral("name 54"));
    QCOMPARE(names.count(QStringLiteral("name 10")), 1);
    // The history keeps the name sent to the service, not the one shown, and the 55 searches
    // without a country left no empty entry.
    QCOMPARE(QSettings().value(QStringLiteral("History/country")).toStringList(),
             QStringList {QStringLiteral("Австрия")});

    // The next start shows the last query and offers the entries as completions.
    delete window;
    // Put in the same member, so child() looks in the new window and cleanup() deletes it.
    window = new MainWindow;
    window->show();
    QCOMPARE(child<QLineEdit>("nameLineEdit")->text(), QStringLiteral("name 10"));
    // QLineEdit holds its clear button as a tool button and fades it in and out. Opacity 1.0 means
    // it is fully there for restored text, with nothing typed.
    auto *clear = child<QLineEdit>("nameLineEdit")->findChild<QToolButton *>();
    QVERIFY(clear && clear->isVisible());
    QCOMPARE(clear->property("opacity").toReal(), 1.0);
    QCOMPARE(child<QLineEdit>("addressLineEdit")->text(), QStringLiteral("Kyiv"));
    QCOMPARE(child<QLineEdit>("phoneLineEdit")->text(), QString());
    QCOMPARE(window->countryValue(), QStringLiteral("Австрия"));
    QCOMPARE(child<QComboBox>("countryComboBox")->currentText(), QStringLiteral("Austria"));
    QCompleter *completer = child<QLineEdit>("nameLineEdit")->completer();
    QVERIFY(completer);
    completer->setCompletionPrefix(QStringLiteral("name 5"));
    QStringList offered;
    // setCurrentRow() returns false past the last match, which ends the loop.
    for (int i = 0; completer->setCurrentRow(i); ++i)
        offered << completer->currentCompletion();
    // Newest first, not alphabetical: the prefix "name 5" fits 54 down to 50 and then "name 5"
    // itself.
    QCOMPARE(offered,
             (QStringList {"name 54", "name 53", "name 52", "name 51", "name 50", "name 5"}));
    // One entry, "Kyiv": the searches with an empty address were not recorded.
    QCOMPARE(child<QLineEdit>("addressLineEdit")->completer()->model()->rowCount(), 1);

    // Clearing must empty the stored group and, at once, the completions of the open window. The
    // window made afterwards shows that the last query is gone as well.
    child<QAction>("actionClearHistory")->trigger();
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("History")));
    QVERIFY(!QSettings().contains(QStringLiteral("History/name")));
    QCOMPARE(child<QLineEdit>("nameLineEdit")->completer()->model()->rowCount(), 0);
    delete window;
    window = new MainWindow;
    QCOMPARE(child<QLineEdit>("nameLineEdit")->text(), QString());
}

void MainWindowTest::widthRemembered()
{
    // The height passed is the present one, since only the width is free to change.
    window->resize(640, window->height());
    window->close();
    // The old window has to be closed and gone before the new one reads the stored width.
    delete window;
    window = new MainWindow;
    QCOMPARE(window->width(), 640);
}

void MainWindowTest::failureBox()
{
    // Two lines on purpose: the message quotes the first and drops the rest.
    setRoute("The query is not valid UTF-8.\nsecond line\n", 0, 400);
    child<QLineEdit>("nameLineEdit")->setText(QStringLiteral("kept"));
    QString details;
    QStringList buttons;
    // Has to exist before the click, because the box is opened and closed inside it. The callback
    // notes what it needs while the box still exists.
    ModalAnswerer answerer(QStringLiteral("Operation Failed"), [&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        details = box->detailedText();
        for (const auto which : {QMessageBox::Ok, QMessageBox::Retry})
            buttons << box->button(which)->text();
        // Plain text, so tags in a server's reason appear as characters instead of being rendered.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.seenText,
             QStringLiteral("The server refused the search: The query is not valid UTF-8."));
    QVERIFY2(details.contains(QLatin1String("Bad Request")), qPrintable(details));
    // The details carry the full address with its query, which the short sentence leaves out.
    QVERIFY(details.contains(QLatin1String("https://") + server->hostAndPort()
                             + QLatin1String("/c/S/0?n=kept")));
    QCOMPARE(buttons, (QStringList {"OK", "&Retry"}));
    QCOMPARE(child<QLineEdit>("nameLineEdit")->text(), QStringLiteral("kept"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    // By the time the click returns, the loader and the progress dialog must be gone, not just
    // waiting to be deleted.
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());
    QVERIFY(!window->findChild<ProgressDialog *>());
}

void MainWindowTest::failureClasses_data()
{
    QTest::addColumn<QString>("host"); // empty: the test server
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("sentence");
    // With nothing but line breaks in the body there is no reason to quote, so the sentence ends
    // after "search" without a colon.
    QTest::newRow("refused without reason")
        << QString() << 404 << QByteArray("\n\n") << "The server refused the search.";
    // Becomes "<b>Too many</b> requests": the tab turns into a space, the outer blanks go, and so
    // does everything after the first line. The tags remain as text.
    QTest::newRow("reason is one plain line")
        << QString() << 403 << QByteArray("  <b>Too\tmany</b> requests \r\nmore")
        << "The server refused the search: <b>Too many</b> requests";
    // For a server error the body, here "busy", is not quoted.
    QTest::newRow("server error") << QString() << 503 << QByteArray("busy")
                                  << "The server failed to answer the search; try again later.";
    QTest::newRow("unreadable reply")
        << QString() << 200 << QByteArray("<html>") << "The server's reply could not be read.";
    // The .invalid domain is reserved and resolves to nothing, so the name lookup fails.
    QTest::newRow("not found") << "nowhere.invalid" << 0 << QByteArray()
                               << "The server was not found; check the server name and your "
                                  "network connection.";
    // Port 1 on the local machine, where no server is expected, so the address is valid but the
    // connection fails.
    QTest::newRow("no connection") << "127.0.0.1:1" << 0 << QByteArray()
                                   << "The server could not be reached; check your network "
                                      "connection.";
}

void MainWindowTest::failureClasses()
{
    QFETCH(QString, host);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, sentence);
    // Status 0 marks the rows that never reach the test server and so need no route.
    if (status)
        setRoute(body, 0, status);
    if (!host.isEmpty()) {
        auto *servers = child<QComboBox>("serverComboBox");
        // Appended and selected as in init(), which makes it the server of this search in place of
        // the test server.
        servers->addItem(host);
        servers->setCurrentIndex(servers->count() - 1);
    }
    ModalAnswerer answerer(QStringLiteral("Operation Failed"),
                           ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok), 20000);
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QCOMPARE(answerer.seenText, sentence);
}

void MainWindowTest::retrySearchesAgain()
{
    setRoute("busy", 0, 503);
    int boxes = 0;
    ModalAnswerer retry(QStringLiteral("Operation Failed"), [&](QWidget *dialog) {
        ++boxes;
        // Must come before the click on Retry, so that the second request already meets the new
        // answer.
        setRoute("[0,[]]"); // the server is back
        qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Retry)->click();
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(retry.answered());
    // Waited for, since the repeated search may still be under way when the first click returns.
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("No results found"));
    // The refused request and the repeated one. One box shows that the second search did not fail
    // too.
    QCOMPARE(server->requestCount(), 2);
    QCOMPARE(boxes, 1);
}

void MainWindowTest::longAddressFitsTheScreen()
{
    // One word of 5000 letters with no place to break, together with an overlong address field,
    // strains both the message and the address in the details.
    setRoute(QByteArray(5000, 'w') + " why", 0, 400);
    child<QLineEdit>("addressLineEdit")->setText(QString(1100, QLatin1Char('a')));
    QRect frame, available;
    QString text;
    ModalAnswerer answerer(QStringLiteral("Operation Failed"), [&](QWidget *dialog) {
        // Measured while the box is open, with its frame, against the part of the screen that
        // panels leave free.
        frame = dialog->frameGeometry();
        available = dialog->screen()->availableGeometry();
        ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    // Taken out before counting, so the limit of 300 applies to the characters a user sees. The
    // closing ellipsis shows that the text was shortened.
    text = answerer.seenText.remove(QChar(0x200B)); // break opportunities only
    QVERIFY2(text.size() <= 300, qPrintable(text));
    QVERIFY(text.endsWith(QChar(0x2026)));
    QVERIFY2(frame.width() <= available.width() && frame.height() <= available.height(),
             qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
}

void MainWindowTest::noResults()
{
    setRoute("[0,[[1,\"a\"]]]"); // total 0 opens nothing, whatever the page holds
    // Qt sends accessibility events only while accessibility is active, so this and the log come
    // before the search.
    QVERIFY(activateAccessibility());
    AccessibleEventLog log;
    child<QPushButton>("searchButton")->click();
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No results found"));
    // The focus stays in the form, so the reader is alerted, with the message as the name.
    const QList<AccessibleEventLog::Entry> alerts
        = log.of(QAccessible::Alert, window->statusBar());
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts.first().name, QStringLiteral("No results found"));
    // QStatusBar times its message with a child timer; 30000 is how many milliseconds the message
    // stays.
    auto *timer = window->statusBar()->findChild<QTimer *>();
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 30000);
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());

    // Another server does not clear it; an edit of any search field does.
    auto *servers = child<QComboBox>("serverComboBox");
    // Item 0 is the program's own host. Selecting it sends nothing, as no search follows in this
    // test.
    servers->setCurrentIndex(0);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No results found"));
    child<QComboBox>("countryComboBox")->setEditText(QStringLiteral("x"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());

    for (const char *name :
         {"nameLineEdit", "addressLineEdit", "phoneLineEdit", "descriptionLineEdit"}) {
        // Set afresh for each field, because the edit before it has cleared the message.
        window->statusBar()->showMessage(QStringLiteral("No results found"), 30000);
        QTest::keyClick(child<QLineEdit>(name), Qt::Key_A);
        QVERIFY2(window->statusBar()->currentMessage().isEmpty(), name);
    }
}

void MainWindowTest::menuKey()
{
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    child<QLineEdit>("nameLineEdit")->setFocus();
    // F10 has to work from inside a text field, and it opens the first menu with its first entry
    // already active, so the arrow keys can go on from there.
    QTest::keyClick(child<QLineEdit>("nameLineEdit"), Qt::Key_F10);
    auto *first = child<QMenu>("menuTallowmere");
    QTRY_VERIFY(first->isVisible());
    QCOMPARE(first->activeAction(), child<QAction>("actionSettings"));
    // An open menu keeps the keyboard to itself, so it is closed before the test ends.
    QTest::keyClick(first, Qt::Key_Escape);
    QTRY_VERIFY(!first->isVisible());
}

void MainWindowTest::abortThenLateAnswer()
{
    // The delay leaves time to abort between the arrival of the request and its answer.
    setRoute("[0,[]]", 400);
    ModalAnswerer answerer(QStringLiteral("Search in Progress..."), [this](QWidget *dialog) {
        // Without this wait, Abort might come before the request was sent, and there would be no
        // late answer to test.
        waitUntil([this] { return server->requestCount() == 1; }); // the server has it
        ModalAnswerer::press(QDialogButtonBox::Abort)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());
    QVERIFY(!window->findChild<ProgressDialog *>());
    // The answer comes, and finds nobody.
    QTRY_COMPARE(server->delayedAnswers(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(server->requestCount(), 1);
    // The late answer reports a total of 0. Had anyone still listened, "No results found" would
    // stand here.
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void MainWindowTest::operationCanceledKeepsWaiting()
{
    setRoute("[0,[]]", -1);
    bool stillOpen = false;
    // NoError stands for "nothing heard yet", which works because the signal awaited carries a
    // different code.
    DataLoader::Error heard = DataLoader::NoError;
    ModalAnswerer answerer(QStringLiteral("Search in Progress..."), [&](QWidget *dialog) {
        // Ties the connection to this callback: it ends when the listener goes out of scope.
        QObject listener;
        connect(window->findChild<DataLoader *>(), &DataLoader::dataAvailable, &listener,
                [&heard](const QList<Criminal> &, int, DataLoader::Error code) { heard = code; });
        // Cancels the replies behind the loader's back. Unlike a press on Abort, this must not end
        // the wait.
        auto *manager = window->networkManager();
        for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
            reply->abort();
        waitUntil([&heard] { return heard != DataLoader::NoError; });
        QCoreApplication::processEvents(); // and what the window made of it
        stillOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        // Ends the search. No answer will come, so without this press the click below would not
        // return.
        ModalAnswerer::press(QDialogButtonBox::Abort)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QCOMPARE(heard, DataLoader::OperationCanceled);
    QVERIFY(stillOpen);
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());
}

void MainWindowTest::windowsBlockedWhileWaiting()
{
    setRoute("[0,[]]", -1);
    QWidget other; // stands for any other window of the program
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    bool modal = false;
    // -1 tells a callback that never ran from one that counted nothing.
    int requestsWhileBlocked = -1;
    int loadersWhileBlocked = -1;
    ModalAnswerer answerer(QStringLiteral("Search in Progress..."), [&](QWidget *dialog) {
        waitUntil([this] { return server->requestCount() == 1; }); // the search is under way
        modal = dialog->windowModality() == Qt::ApplicationModal
            && QApplication::activeModalWidget() == dialog;
        auto *search = child<QPushButton>("searchButton");
        // The click is sent to the native window, so the position has to be in the window's
        // coordinates, not the button's.
        const QPoint centre = search->mapTo(window, search->rect().center());
        // Sent to the window handle rather than the widget, so the events pass through Qt's check
        // for modal blocking as real input does. The click and Return would each start a search;
        // Alt+T would open the Tallowmere menu.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        QTest::keyClick(window->windowHandle(), Qt::Key_T, Qt::AltModifier);
        // Input reaches a window at once or not at all; a search it started would have its
        // loader and its request from the start.
        QCoreApplication::processEvents();
        loadersWhileBlocked = int(window->findChildren<DataLoader *>().size());
        auto *manager = window->networkManager();
        requestsWhileBlocked = int(manager->findChildren<QNetworkReply *>().size());
        // As no answer is coming, the dialog has to be closed here for the click below to return.
        ModalAnswerer::press(QDialogButtonBox::Abort)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QVERIFY(modal);
    // One loader and one request are those of the search under way; a second of either would mean
    // that input got through.
    QCOMPARE(loadersWhileBlocked, 1);
    QCOMPARE(requestsWhileBlocked, 1);
    QCOMPARE(server->requestCount(), 1);
    QVERIFY(!child<QMenu>("menuTallowmere")->isVisible());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
