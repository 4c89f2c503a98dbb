#include "desktopnotifier.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "resultdialog.h"
#include "searchwatcher.h"
#include "serverprocess.h"
#include "watchchecker.h"
#include "watchstore.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool addRecords(const QString &folder, const QStringList &arguments)
{
    QProcess adding;
    adding.start(ServerProcess::executable(), QStringList {QStringLiteral("--data"), folder}
                     + QStringList {QStringLiteral("--add-records")} + arguments);
    return adding.waitForFinished(60000) && adding.exitCode() == 0;
}

// What dbus-monitor saw said to the notification service.
QString monitored()
{
    QFile log(qEnvironmentVariable("TALLOWMERE_DBUS_LOG"));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

// The notifications the service says it closed.
class ClosedNotifications : public QObject
{
    Q_OBJECT

public:
    QList<uint> ids;

public slots:
    void closed(uint notification, uint) { ids << notification; }
};

} // namespace

// Run twice: inside a private session bus with a notification service (with-notifications.sh),
// and with no bus at all, where the status bar is all there is.
class WatchNotifyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newHitsAreTold();

private:
    std::unique_ptr<ServerProcess> server;
    QTemporaryDir dir;
};

void WatchNotifyTest::initTestCase()
{
    initTestEnvironment();
    if (!ServerProcess::isBuilt())
        QSKIP("built without the local service");
    ServerProcess::Options options;
    options.records = 100;
    server = std::make_unique<ServerProcess>(options);
    QVERIFY2(server->isRunning(), qPrintable(server->output()));
    server->trustCertificate();
}

void WatchNotifyTest::newHitsAreTold()
{
    const bool withService = qEnvironmentVariableIsSet("TALLOWMERE_DBUS_LOG");
    MainWindow window;
    SearchWatcher *watcher = window.searchWatcher();
    watcher->setStorePath(dir.filePath(QStringLiteral("watch.sqlite")));
    auto *servers = window.findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server->hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
    QCOMPARE(watcher->notifier()->isAvailable(), withService);
    window.show();
    QVERIFY(waitUntil([watcher] { return watcher->store()->isOpen(); }));

    const SearchQuery query {QStringLiteral("коваленко"), {}, {}, {}, {}};
    const qint64 id = watcher->store()->addSearch(QStringLiteral("Коваленко"), query);
    QVERIFY(addRecords(server->dataDirectory(),
                       {QStringLiteral("2"), QStringLiteral("--record-name"),
                        QStringLiteral("Коваленко Тарас Петрович")}));
    // The first check is told nothing: everything would be new.
    watcher->checker()->checkAll();
    QVERIFY(waitUntil([watcher] { return !watcher->checker()->isChecking(); }, 30000));
    QVERIFY(watcher->store()->search(id)->lastChecked.isValid());
    auto *statusBar = window.findChild<QStatusBar *>(QStringLiteral("statusbar"));
    QVERIFY(!statusBar->currentMessage().contains(QLatin1String("new hit")));
    if (withService)
        QVERIFY2(!monitored().contains(QLatin1String("member=Notify")), qPrintable(monitored()));

    QVERIFY(addRecords(server->dataDirectory(),
                       {QStringLiteral("3"), QStringLiteral("--record-name"),
                        QStringLiteral("Коваленко Ирина Олеговна")}));
    watcher->checker()->checkAll();
    QVERIFY(waitUntil([watcher] { return !watcher->checker()->isChecking(); }, 30000));
    QTRY_COMPARE(statusBar->currentMessage(), QStringLiteral("3 new hits for Коваленко"));
    if (!withService)
        return;

    // The service heard the summary and offered the default action.
    QTRY_VERIFY(monitored().contains(QLatin1String("member=Notify")));
    const QString call = monitored().section(QLatin1String("member=Notify"), 1);
    QVERIFY2(call.contains(QStringLiteral("string \"3 new hits for Коваленко\"")), qPrintable(call));
    QVERIFY2(call.contains(QLatin1String("string \"default\"")), qPrintable(call));
    const QDBusMessage last = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.tallowmere.TestNotifications"), QStringLiteral("LastShown")));
    QCOMPARE(last.type(), QDBusMessage::ReplyMessage);
    const uint shown = last.arguments().value(0).toUInt();
    QCOMPARE(shown, 1u);

    // A click on it opens the search, with its new records.
    QDBusMessage click = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.tallowmere.TestNotifications"), QStringLiteral("Click"));
    click << shown << QStringLiteral("default");
    QVERIFY(QDBusConnection::sessionBus().send(click));
    // The search runs against the real service, which a loaded machine slows down.
    QTRY_COMPARE_WITH_TIMEOUT(window.findChildren<ResultDialog *>().size(), 1, 30000);
    ResultDialog *results = window.findChildren<ResultDialog *>().constFirst();
    QVERIFY(results->windowTitle().startsWith(QStringLiteral("коваленко")));
    QTRY_VERIFY(results->findChild<QWidget *>(QStringLiteral("onlyNewCheckBox"))->isVisible());

    // Another program's notification clicked opens nothing.
    results->close();
    QTRY_COMPARE(window.findChildren<ResultDialog *>().size(), 0);
    // The service tells of the click, then of the bubble closed, and the program hears both on
    // the connection the test listens on, in that order: once the close is heard, so is the
    // click.
    ClosedNotifications closed;
    QVERIFY(QDBusConnection::sessionBus().connect(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("NotificationClosed"),
        &closed, SLOT(closed(uint, uint))));
    QDBusMessage other = click;
    other.setArguments({shown + 100, QStringLiteral("default")});
    QVERIFY(QDBusConnection::sessionBus().send(other));
    QTRY_VERIFY(closed.ids.contains(shown + 100));
    QCoreApplication::processEvents();
    QCOMPARE(window.findChildren<ResultDialog *>().size(), 0);
}

QTEST_MAIN(WatchNotifyTest)
#include "tst_watchnotify.moc"
