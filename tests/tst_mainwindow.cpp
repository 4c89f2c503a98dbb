#include "dataloader.h"
#include "formfile.h"
#include "httpsserver.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "progressdialog.h"
#include "tallowmereconfig.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

namespace {

// A property's value as a form writes it: enum keys, "Fixed, Fixed", "389x68".
QString formText(const QObject *object, const QMetaProperty &property)
{
    const QVariant value = property.read(object);
    if (property.isFlagType())
        return QString::fromLatin1(property.enumerator().valueToKeys(value.toInt()));
    if (property.isEnumType())
        return QString::fromLatin1(property.enumerator().valueToKey(value.toInt()));
    if (value.userType() == QMetaType::QSizePolicy) {
        const auto policy = value.value<QSizePolicy>();
        const QMetaEnum keys = QMetaEnum::fromType<QSizePolicy::Policy>();
        return QStringLiteral("%1, %2").arg(
            QLatin1String(keys.valueToKey(policy.horizontalPolicy())),
            QLatin1String(keys.valueToKey(policy.verticalPolicy())));
    }
    if (value.userType() == QMetaType::QSize)
        return QStringLiteral("%1x%2").arg(value.toSize().width()).arg(value.toSize().height());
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
    void returnSearches_data();
    void returnSearches();
    void keysThatDoNotSearch_data();
    void keysThatDoNotSearch();
    void sendsTextsAsTyped();
    void failureBox();
    void noResults();
    void abortThenLateAnswer();
    void operationCanceledKeepsWaiting();
    void windowsBlockedWhileWaiting();

private:
    template <typename T> T *child(const char *name) const
    {
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qWarning("no child %s", name);
        return found;
    }
    void setRoute(const QByteArray &body, int delayMs = 0, int status = 200);

    HttpsServer *server = nullptr;
    MainWindow *window = nullptr;
};

void MainWindowTest::initTestCase()
{
    initTestEnvironment();
    HttpsServer::trustTestCa();
    server = new HttpsServer;
    QVERIFY(server->isListening());
}

void MainWindowTest::cleanupTestCase()
{
    delete server;
}

void MainWindowTest::init()
{
    server->clearRoutes();
    server->clearRequests();
    window = new MainWindow;
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto *servers = child<QComboBox>("serverComboBox");
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
}

void MainWindowTest::cleanup()
{
    delete window;
    window = nullptr;
}

void MainWindowTest::setRoute(const QByteArray &body, int delayMs, int status)
{
    HttpsServer::Route route;
    route.body = body;
    route.delayMs = delayMs;
    route.status = status;
    server->setRoute("/c/S/0", route);
}

// What the forms of the main window and the progress dialog set, one row per property.
void MainWindowTest::formProperties_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("value");
    const auto row = [](const char *object, const char *property, const QString &value) {
        QTest::addRow("%s.%s", object, property) << object << QByteArray(property) << value;
    };

    row("MainWindow", "windowTitle", "Tallowmere");
    row("MainWindow", "sizePolicy", "Preferred, Fixed");
    row("centralWidget", "sizePolicy", "Preferred, Fixed");
    row("verticalLayout", "sizeConstraint", "SetMaximumSize");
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
    row("serverComboBox", "toolTip", "");
    row("searchButton", "text", "&Search");
    row("searchButton", "shortcut", "Return");
    row("searchButton", "sizePolicy", "Fixed, Fixed");
    row("searchButton", "autoDefault", "false");
    row("searchButton", "default", "true");

    row("menuTallowmere", "title", "&Tallowmere");
    row("menuLanguage", "title", "&Language");
    row("menuAbout", "title", "&About");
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
        row(action[0], "shortcut", "");
    }
    row("actionUpdateTallowmere", "toolTip", "Update Tallowmere");

    row("ProgressDialog", "windowTitle", "Search in Progress...");
    row("ProgressDialog", "windowModality", "ApplicationModal");
    row("ProgressDialog", "size", "389x68");
    row("ProgressDialog", "sizePolicy", "Fixed, Fixed");
    row("progressBar", "minimum", "0");
    row("progressBar", "maximum", "0");
    row("progressBar", "textVisible", "false");
    row("progressBar", "invertedAppearance", "false");
    row("buttonBox", "standardButtons", "Abort");
    row("buttonBox", "centerButtons", "true");
}

void MainWindowTest::formProperties()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    ProgressDialog progress(window);
    QObject *found = nullptr;
    for (QObject *form : {static_cast<QObject *>(window), static_cast<QObject *>(&progress)}) {
        if (!found)
            found = form->objectName() == object ? form : form->findChild<QObject *>(object);
    }
    QVERIFY2(found, qPrintable(object));
    const int index = found->metaObject()->indexOfProperty(property);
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
    QCOMPARE(window->windowIcon().availableSizes().value(0), QSize(64, 64));

    // Wider, yes; taller, no.
    window->resize(700, 400);
    QTest::qWait(20);
    QCOMPARE(window->width(), 700);
    QCOMPARE(window->height(), formHeight);

    auto *central = child<QWidget>("centralWidget");
    QCOMPARE(window->centralWidget(), central);
    auto *vertical = qobject_cast<QVBoxLayout *>(central->layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(vertical->itemAt(0)->layout()->objectName(), QStringLiteral("formLayout"));
    QCOMPARE(vertical->itemAt(1)->layout()->objectName(), QStringLiteral("horizontalLayout"));
    QLayout *buttons = vertical->itemAt(1)->layout();
    QSpacerItem *spacer = buttons->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);

    auto *search = child<QPushButton>("searchButton");
    QCOMPARE(buttons->itemAt(1)->widget(), search);
    QCOMPARE(window->statusBar(), child<QStatusBar>("statusbar"));
}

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
    QCOMPARE(asLabel->buddy(), fieldWidget);
    if (field == QLatin1String("serverComboBox"))
        QCOMPARE(qobject_cast<QComboBox *>(fieldWidget)->itemText(0),
                 QLatin1String(kApiFallbackHost));

    // The label's mnemonic moves the focus to its field.
    const QString text = asLabel->text();
    const QChar mnemonic = text.at(text.indexOf(QLatin1Char('&')) + 1).toLower();
    child<QPushButton>("searchButton")->setFocus();
    QTest::keyClick(window, mnemonic.toLatin1(), Qt::AltModifier);
    QTRY_COMPARE(QApplication::focusWidget(), fieldWidget);
}

void MainWindowTest::countryItems()
{
    QStringList form = formComboBoxItems("mainwindow.ui", "countryComboBox");
    QCOMPARE(form.size(), 31);
    QVERIFY(form.first().isEmpty()); // no country given
    QCOMPARE(form.removeDuplicates(), 0);
    auto *box = child<QComboBox>("countryComboBox");
    const auto items = [box] {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    };
    QCOMPARE(items(), form);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->currentText(), QString());

    // Data, not texts: a change of language leaves them as they are.
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(window, &change);
    QCOMPARE(items(), form);
}

void MainWindowTest::actionsAndMenus()
{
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
             (QStringList {"actionSettings", "-", "actionReportCriminal", "actionSendComplaint",
                           "-", "actionUpdateTallowmere", "-", "actionQuit"}));
    QCOMPARE(names(child<QMenu>("menuAbout")->actions()),
             (QStringList {"actionAboutQt", "actionAboutTallowmere"}));
    for (QAction *action : window->findChildren<QAction *>(QRegularExpression("^action"))) {
        QCOMPARE(action->parent(), window);
        // Quit alone has an icon.
        QCOMPARE(action->icon().isNull(), action->objectName() != QLatin1String("actionQuit"));
    }
    // No maintenance tool beside the test executable.
    QVERIFY(!child<QAction>("actionUpdateTallowmere")->isEnabled());

    // The only shortcut of the window is the Search button's.
    for (auto *button : window->findChildren<QAbstractButton *>()) {
        if (button->objectName() != QLatin1String("searchButton"))
            QVERIFY2(button->shortcut().isEmpty(), qPrintable(button->objectName()));
    }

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
    QTimer::singleShot(50, box->button(QDialogButtonBox::Abort), &QAbstractButton::click);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTimer::singleShot(50, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTimer::singleShot(50, &dialog, &QDialog::close);
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QTimer::singleShot(50, &dialog, &QDialog::accept);
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
}

void MainWindowTest::returnSearches_data()
{
    QTest::addColumn<QString>("field");
    for (const char *name : {"nameLineEdit", "countryComboBox", "addressLineEdit", "phoneLineEdit",
                             "descriptionLineEdit", "serverComboBox"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void MainWindowTest::returnSearches()
{
    QFETCH(QString, field);
    setRoute("[0,[]]");
    QWidget *widget = window->findChild<QWidget *>(field);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key_Return);
    // A shortcut animates the click, which fires a moment later.
    QTRY_COMPARE(window->statusBar()->currentMessage(), QStringLiteral("No results found"));
    QCOMPARE(server->requestCount(), 1);
}

void MainWindowTest::keysThatDoNotSearch_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Alt+S") << int(Qt::Key_S) << int(Qt::AltModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

void MainWindowTest::keysThatDoNotSearch()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    setRoute("[0,[]]");
    auto *name = child<QLineEdit>("nameLineEdit");
    name->setFocus();
    QTest::keyClick(name, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTest::qWait(200);
    QCOMPARE(server->requestCount(), 0);
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());
}

void MainWindowTest::sendsTextsAsTyped()
{
    setRoute("[0,[]]");
    child<QLineEdit>("nameLineEdit")->setText(QStringLiteral("  Петров "));
    child<QComboBox>("countryComboBox")->setEditText(QStringLiteral("Атлантида"));
    child<QLineEdit>("phoneLineEdit")->setText(QStringLiteral("+380 44"));
    child<QPushButton>("searchButton")->click();
    const HttpsServer::Request request = server->requests().value(0);
    QCOMPARE(request.path, QByteArray("/c/S/0"));
    const QList<QPair<QString, QString>> expected {
        {"n", "  Петров "}, {"c", "Атлантида"}, {"a", ""}, {"p", "+380 44"}, {"d", ""}};
    QCOMPARE(request.query, expected);
}

void MainWindowTest::failureBox()
{
    setRoute("nothing here", 0, 404);
    child<QLineEdit>("nameLineEdit")->setText(QStringLiteral("kept"));
    ModalAnswerer answerer(QStringLiteral("Operation Failed"),
                           ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok));
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QVERIFY2(answerer.seenText.contains(QLatin1String("Not Found")), qPrintable(answerer.seenText));
    QVERIFY(answerer.seenText.contains(server->hostAndPort()));
    QCOMPARE(child<QLineEdit>("nameLineEdit")->text(), QStringLiteral("kept"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());
    QVERIFY(!window->findChild<ProgressDialog *>());
}

void MainWindowTest::noResults()
{
    setRoute("[0,[[1,\"a\"]]]"); // total 0 opens nothing, whatever the page holds
    child<QPushButton>("searchButton")->click();
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No results found"));
    auto *timer = window->statusBar()->findChild<QTimer *>();
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), 30000);
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());

    // Another server does not clear it; an edit of any search field does.
    auto *servers = child<QComboBox>("serverComboBox");
    servers->setCurrentIndex(0);
    QCOMPARE(window->statusBar()->currentMessage(), QStringLiteral("No results found"));
    child<QComboBox>("countryComboBox")->setEditText(QStringLiteral("x"));
    QVERIFY(window->statusBar()->currentMessage().isEmpty());

    for (const char *name :
         {"nameLineEdit", "addressLineEdit", "phoneLineEdit", "descriptionLineEdit"}) {
        window->statusBar()->showMessage(QStringLiteral("No results found"), 30000);
        QTest::keyClick(child<QLineEdit>(name), Qt::Key_A);
        QVERIFY2(window->statusBar()->currentMessage().isEmpty(), name);
    }
}

void MainWindowTest::abortThenLateAnswer()
{
    setRoute("[0,[]]", 400);
    ModalAnswerer answerer(QStringLiteral("Search in Progress..."), [this](QWidget *dialog) {
        waitUntil([this] { return server->requestCount() == 1; }); // the server has it
        ModalAnswerer::press(QDialogButtonBox::Abort)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QVERIFY(window->findChildren<DataLoader *>().isEmpty());
    QVERIFY(!window->findChild<ProgressDialog *>());
    QTest::qWait(700); // the answer comes, and finds nobody
    QCOMPARE(server->requestCount(), 1);
    QVERIFY(window->statusBar()->currentMessage().isEmpty());
    QVERIFY(!QApplication::activeModalWidget());
}

void MainWindowTest::operationCanceledKeepsWaiting()
{
    setRoute("[0,[]]", -1);
    bool stillOpen = false;
    ModalAnswerer answerer(QStringLiteral("Search in Progress..."), [&](QWidget *dialog) {
        auto *manager = window->findChild<QNetworkAccessManager *>();
        for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
            reply->abort(); // the loader hears OperationCanceled
        QTest::qWait(200);
        stillOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        ModalAnswerer::press(QDialogButtonBox::Abort)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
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
    int requestsWhileBlocked = -1;
    ModalAnswerer answerer(QStringLiteral("Search in Progress..."), [&](QWidget *dialog) {
        waitUntil([this] { return server->requestCount() == 1; }); // the search is under way
        modal = dialog->windowModality() == Qt::ApplicationModal
            && QApplication::activeModalWidget() == dialog;
        auto *search = child<QPushButton>("searchButton");
        const QPoint centre = search->mapTo(window, search->rect().center());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centre);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        QTest::keyClick(window->windowHandle(), Qt::Key_T, Qt::AltModifier);
        QTest::qWait(200);
        requestsWhileBlocked = server->requestCount();
        ModalAnswerer::press(QDialogButtonBox::Abort)(dialog);
    });
    child<QPushButton>("searchButton")->click();
    QVERIFY(answerer.answered());
    QVERIFY(modal);
    QCOMPARE(requestsWhileBlocked, 1);
    QVERIFY(!child<QMenu>("menuTallowmere")->isVisible());
}

QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
