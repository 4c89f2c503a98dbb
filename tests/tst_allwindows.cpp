#include "aboutdialog.h"
#include "accessibilitycheck.h"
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
#include "watchlistdialog.h"
#include "watchnamedialog.h"
#include "watchstore.h"

#include <QAbstractButton>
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
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toLower();
    }
    return QChar();
}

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

void add(Uses &uses, const QString &text)
{
    const QChar letter = mnemonicOf(text);
    if (!letter.isNull())
        uses[letter] << text;
}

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
        if (widget->window() != window || !widget->isVisible())
            continue;
        add(uses, textOf(widget));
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
        QSize needed = widget->sizeHint();
        auto *label = qobject_cast<QLabel *>(widget);
        if (label && label->wordWrap()) {
            needed = QSize(label->minimumSizeHint().width(), label->heightForWidth(size.width()));
        }
        if (size.width() < needed.width() || size.height() < needed.height()) {
            found << QStringLiteral("%1 %2 is %3x%4, needs %5x%6")
                         .arg(window->objectName(), widget->objectName())
                         .arg(size.width())
                         .arg(size.height())
                         .arg(needed.width())
                         .arg(needed.height());
        }
    }
    return found;
}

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
    void check(QWidget *window);
    QStringList faults;
    HttpsServer *server = nullptr;
};

void AllWindowsTest::initTestCase()
{
    initTestEnvironment();
    HttpsServer::trustTestCa();
    server = new HttpsServer;
}

void AllWindowsTest::cleanupTestCase()
{
    delete server;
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
    QVERIFY(QTest::qWaitForWindowExposed(window));
    settle();
    const QString name = window->objectName();
    faults << clipped(window);
    faults << accessibilityFaults(window);
    // A tab widget shows one page at a time: each page with the tabs and the rest.
    const QList<QTabWidget *> tabWidgets = window->findChildren<QTabWidget *>();
    if (tabWidgets.isEmpty()) {
        faults << clashes(name, visibleUses(window));
    } else {
        QTabWidget *tabs = tabWidgets.first();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            faults << clipped(window);
            faults << clashes(name + QLatin1Char('/') + tabs->tabText(i), visibleUses(window));
        }
    }
    for (QMenu *menu : window->findChildren<QMenu *>()) {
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
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(locale));
    MainWindow window;
    QTemporaryDir watchDir;
    window.searchWatcher()->setStorePath(watchDir.filePath(QStringLiteral("watchlist.sqlite")));
    settle();
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("searchButton"))->text(), searchText);
    // Filled fields show their clear buttons.
    for (QLineEdit *edit : window.findChildren<QLineEdit *>())
        edit->setText(QStringLiteral("Коваленко"));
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

    auto *manager = window.findChild<QNetworkAccessManager *>();
    auto *thumbnails = window.findChild<ThumbnailProvider *>();
    Criminal record;
    record.id = 1;
    record.name = QStringLiteral("Иванов Иван");
    record.country = QStringLiteral("Украина");
    record.transliteratedName = QStringLiteral("Ivanov Ivan");
    record.address = QStringLiteral("Київ, вул. Хрещатик, 1");
    record.phone = QStringLiteral("+380 44 000 00 00");
    record.description = QStringLiteral("<p>Tall</p>");
    record.pageUrl = QUrl(QStringLiteral("https://example.test/criminal/ivanov/"));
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
        check(&viewer);
    }
    delete results;

    // The watch list with a search that has new hits and one whose check failed, and the dialog
    // that names a search.
    SearchWatcher *watcher = window.searchWatcher();
    QTRY_VERIFY(watcher->store()->isOpen());
    const qint64 watched = watcher->store()->addSearch(QStringLiteral("Коваленко, Kyiv"),
                                                       {QStringLiteral("Коваленко"), {}, {}, {}, {}});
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
        naming.setNote(SearchWatcher::tr("This search has %1 hits; a check reads only the first %2 "
                                         "of them, so only new hits among those are found.")
                           .arg(5000)
                           .arg(2000));
        check(&naming);
    }

    // The failure box, with its Retry button.
    ModalAnswerer failed(QCoreApplication::translate("MainWindow", "Operation Failed"),
                         [this](QWidget *box) {
                             check(box);
                             ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok)(box);
                         });
    window.findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(failed.answered());
    QVERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) == nullptr);

    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(AllWindowsTest)
#include "tst_allwindows.moc"
