// What the program sets up before its window is on screen: neither the TLS defaults (which load
// the TLS library), the network manager (Qt 5's loads its bearer plugins, which bring the
// session bus library) nor the watch list's database, nor the credential store's, the
// notifications' or the print module until they are needed. (Qt 6's GUI library links the
// session bus library itself.)
#include "mainwindow.h"
#include "modalanswerer.h"
#include "passwordstore.h"
#include "replyguard.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QtTest>

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsOnlyWhatItNeeds();
};

namespace {

QByteArray loadedFiles()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

bool mapped(const char *library)
{
    return loadedFiles().contains(library);
}

// What a window had loaded, and whether it had its network manager, when it was first painted.
class FirstPaintRecorder : public QObject
{
public:
    explicit FirstPaintRecorder(QWidget *window) : window(window)
    {
        window->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::Paint && !painted) {
            painted = true;
            files = loadedFiles();
            hadManager = window->findChild<QNetworkAccessManager *>() != nullptr;
            hadTlsDefaults = tlsDefaultsInPlace();
        }
        return false;
    }

    QWidget *window;
    bool painted = false;
    QByteArray files;
    bool hadManager = false;
    bool hadTlsDefaults = false;
};

} // namespace

void StartupTest::loadsOnlyWhatItNeeds()
{
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("needs /proc/self/maps");
    initTestEnvironment();
    const bool busWithToolkit = mapped("DBus.so");
    MainWindow window;
    FirstPaintRecorder firstPaint(&window);
    QVERIFY(!mapped("tallowmere-notifications"));
    QVERIFY(!mapped("PrintSupport")); // in its module, loaded by the first print

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(firstPaint.painted);
    QVERIFY(!firstPaint.hadManager);
    QVERIFY(!firstPaint.hadTlsDefaults);
    QVERIFY(!firstPaint.files.contains("/bearer/"));
    QVERIFY(busWithToolkit || !firstPaint.files.contains("DBus.so"));
    QVERIFY(!firstPaint.files.contains("qsqlite"));
    QVERIFY(!firstPaint.files.contains("keychain"));

    // Once painted, the network and the TLS defaults are set up at the next turn of the loop,
    // the one manager the window hands out.
    QTRY_VERIFY(window.findChild<QNetworkAccessManager *>());
    QCOMPARE(window.networkManager(), window.findChild<QNetworkAccessManager *>());
    QVERIFY(tlsDefaultsInPlace());
    QCOMPARE(QSslConfiguration::defaultConfiguration().protocol(), QSsl::TlsV1_2);
    QVERIFY(!mapped("keychain"));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Where the toolkit has bearer plugins, the manager has loaded them now: what the first
    // paint was checked for can be seen.
    const QString bearers = QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/bearer";
    if (!QDir(bearers).entryList(QDir::Files).isEmpty())
        QVERIFY(mapped("/bearer/"));
#endif

    // The store's library comes with its first use, and answers through it.
    const PasswordResult read = readStoredPassword();
    QVERIFY(mapped("tallowmere-keychain"));
    QVERIFY(mapped("keychain.so"));
    QVERIFY2(read.error.isEmpty() || !read.error.startsWith(QCoreApplication::translate(
                 "SettingsDialog", "The credential store cannot be used: %1").section('%', 0, 0)),
             qPrintable(read.error));
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
