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
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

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

void MainWindowTest::windowAndLayout()
{
    QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tallowmere"));
    // The form is 242 pixels high; where the platform's fonts need more, the window keeps
    // what the form needs instead of clipping it.
    const int formHeight = qMax(242, window->minimumSizeHint().height());
    QCOMPARE(window->height(), formHeight);
    QCOMPARE(window->maximumHeight(), formHeight);
    QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(!window->windowIcon().isNull());
    QCOMPARE(window->windowIcon().availableSizes().value(0), QSize(64, 64));

    // Wider, yes; taller, no.
    window->resize(700, 400);
    QTest::qWait(20);
    QCOMPARE(window->width(), 700);
    QCOMPARE(window->height(), formHeight);

    auto *central = child<QWidget>("centralWidget");
    QCOMPARE(window->centralWidget(), central);
    QCOMPARE(central->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    auto *vertical = qobject_cast<QVBoxLayout *>(central->layout());
    QVERIFY(vertical);
    QCOMPARE(vertical->objectName(), QStringLiteral("verticalLayout"));
    QCOMPARE(vertical->sizeConstraint(), QLayout::SetMaximumSize);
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
    QCOMPARE(search->text(), QStringLiteral("&Search"));
    QCOMPARE(search->shortcut(), QKeySequence(Qt::Key_Return));
    QCOMPARE(search->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(search->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QVERIFY(!search->autoDefault());
    QVERIFY(search->isDefault());
    QCOMPARE(window->statusBar(), child<QStatusBar>("statusbar"));
}

void MainWindowTest::fields_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("name") << 0 << "surnameNameLabel"
                          << "Surname, &Name"
                          << "nameLineEdit";
    QTest::newRow("country") << 1 << "countryLabel"
                             << "&Country"
                             << "countryComboBox";
    QTest::newRow("address") << 2 << "addressLabel"
                             << "Add&ress"
                             << "addressLineEdit";
    QTest::newRow("phone") << 3 << "phoneLabel"
                           << "P&hone"
                           << "phoneLineEdit";
    QTest::newRow("description") << 4 << "descriptionLabel"
                                 << "&Description"
                                 << "descriptionLineEdit";
    QTest::newRow("server") << 5 << "serverLabel"
                            << "Ser&ver"
                            << "serverComboBox";
}

void MainWindowTest::fields()
{
    QFETCH(int, row);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(QString, field);
    auto *form = child<QFormLayout>("formLayout");
    QWidget *labelWidget = form->itemAt(row, QFormLayout::LabelRole)->widget();
    QWidget *fieldWidget = form->itemAt(row, QFormLayout::FieldRole)->widget();
    QCOMPARE(labelWidget->objectName(), label);
    QCOMPARE(fieldWidget->objectName(), field);
    auto *asLabel = qobject_cast<QLabel *>(labelWidget);
    QCOMPARE(asLabel->text(), text);
    QCOMPARE(asLabel->buddy(), fieldWidget);
    if (auto *edit = qobject_cast<QLineEdit *>(fieldWidget))
        QVERIFY(edit->isClearButtonEnabled());
    if (field == QLatin1String("serverComboBox")) {
        auto *box = qobject_cast<QComboBox *>(fieldWidget);
        QVERIFY(!box->isEditable());
        QVERIFY(box->toolTip().isEmpty());
        QCOMPARE(box->itemText(0), QLatin1String(kApiFallbackHost));
    }

    // The label's mnemonic moves the focus to its field.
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
    QCOMPARE(menuTallowmere->title(), QStringLiteral("&Tallowmere"));
    QCOMPARE(names(menuTallowmere->actions()),
             (QStringList {"actionSettings", "-", "actionReportCriminal", "actionSendComplaint",
                           "-", "actionUpdateTallowmere", "-", "actionQuit"}));
    QCOMPARE(child<QMenu>("menuLanguage")->title(), QStringLiteral("&Language"));
    QCOMPARE(child<QMenu>("menuAbout")->title(), QStringLiteral("&About"));
    QCOMPARE(names(child<QMenu>("menuAbout")->actions()),
             (QStringList {"actionAboutQt", "actionAboutTallowmere"}));

    struct Expect
    {
        const char *name;
        const char *text;
        QAction::MenuRole role;
    };
    const Expect table[] = {
        {"actionAboutQt", "About &Qt...", QAction::AboutQtRole},
        {"actionAboutTallowmere", "About &Tallowmere...", QAction::AboutRole},
        {"actionSettings", "&Settings...", QAction::PreferencesRole},
        {"actionQuit", "&Quit", QAction::QuitRole},
        {"actionReportCriminal", "&Report a Criminal...", QAction::TextHeuristicRole},
        {"actionSendComplaint", "S&end a Complaint...", QAction::TextHeuristicRole},
        {"actionUpdateTallowmere", "&Update Tallowmere...", QAction::TextHeuristicRole},
    };
    for (const Expect &e : table) {
        auto *action = child<QAction>(e.name);
        QVERIFY2(action, e.name);
        QCOMPARE(action->parent(), window);
        QCOMPARE(action->text(), QLatin1String(e.text));
        QCOMPARE(action->menuRole(), e.role);
        QVERIFY2(action->shortcut().isEmpty(), e.name);
        QCOMPARE(action->icon().isNull(), qstrcmp(e.name, "actionQuit") != 0);
    }
    QCOMPARE(child<QAction>("actionUpdateTallowmere")->toolTip(),
             QStringLiteral("Update Tallowmere"));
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
    QCOMPARE(dialog.objectName(), QStringLiteral("ProgressDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Search in Progress..."));
    QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
    QCOMPARE(dialog.size(), QSize(389, 68));
    QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(dialog.windowIcon().availableSizes().value(0), QSize(32, 32));
    auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 0);
    QVERIFY(!bar->isTextVisible());
    QVERIFY(!bar->invertedAppearance());
    auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QVERIFY(box);
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Abort);
    QVERIFY(box->centerButtons());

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
