// What the program sets up before its window is on screen: neither the TLS defaults (which load
// the TLS library) nor the credential store's, the notifications' or the print module until they
// are needed. (The session bus library itself comes with the toolkit: Qt 6's GUI library links
// it, Qt 5's network manager loads plugins that do.)
#include "mainwindow.h"
#include "modalanswerer.h"
#include "passwordstore.h"
#include "replyguard.h"

#include <QFile>
#include <QSslConfiguration>
#include <QtTest>

class StartupTest : public QObject
{
    Q_OBJECT

private slots:
    void loadsOnlyWhatItNeeds();
};

namespace {

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

void StartupTest::loadsOnlyWhatItNeeds()
{
    if (!QFile::exists(QStringLiteral("/proc/self/maps")))
        QSKIP("needs /proc/self/maps");
    initTestEnvironment();
    MainWindow window;
    QVERIFY(!tlsDefaultsInPlace());
    QVERIFY(!mapped("keychain"));
    QVERIFY(!mapped("tallowmere-notifications"));
    QVERIFY(!mapped("PrintSupport")); // in its module, loaded by the first print

    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Once painted, the TLS defaults are set up at the next turn of the loop.
    QTRY_VERIFY(tlsDefaultsInPlace());
    QCOMPARE(QSslConfiguration::defaultConfiguration().protocol(), QSsl::TlsV1_2);
    QVERIFY(!mapped("keychain"));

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
