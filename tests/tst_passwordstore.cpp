#include "mainwindow.h"
#include "modalanswerer.h"
#include "passwordstore.h"
#include "settingsdialog.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QtTest>

// Runs twice: inside a D-Bus session with an unlocked keyring (tests/support/with-keyring.sh
// sets TALLOWMERE_TEST_KEYRING), and without any session bus.
class PasswordStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTripThroughDialog();
    void migratesPlainPassword();
    void noSessionWarnsAndStoresNothing();
    void silentStoreDoesNotHang(); // last: it leaves the process's bus connection unusable

private:
    static bool inKeyring() { return qEnvironmentVariableIsSet("TALLOWMERE_TEST_KEYRING"); }
    static QByteArray settingsFileBytes();
    void saveThroughDialog(const QString &password);
};

void PasswordStoreTest::initTestCase()
{
    initTestEnvironment();
    setPasswordStoreTimeoutMs(1500);
}

void PasswordStoreTest::init()
{
    QSettings().clear();
}

QByteArray PasswordStoreTest::settingsFileBytes()
{
    QSettings settings;
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void PasswordStoreTest::saveThroughDialog(const QString &password)
{
    SettingsDialog dialog;
    dialog.findChild<QLineEdit *>(QStringLiteral("proxyUsernameLineEdit"))
        ->setText(QStringLiteral("me"));
    dialog.findChild<QLineEdit *>(QStringLiteral("proxyPasswordLineEdit"))->setText(password);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

void PasswordStoreTest::roundTripThroughDialog()
{
    if (!inKeyring())
        QSKIP("needs the keyring session of tests/support/with-keyring.sh");
    const QString secret = QStringLiteral("pässwörd-%1").arg(QDateTime::currentMSecsSinceEpoch());
    saveThroughDialog(secret);
    const PasswordResult stored = readStoredPassword();
    QVERIFY2(stored.ok, qPrintable(stored.error));
    QCOMPARE(stored.password, secret);
    const QByteArray file = settingsFileBytes();
    QVERIFY(file.contains("username=me"));
    QVERIFY(!file.contains(secret.toUtf8()));
    QVERIFY(!file.contains("password"));

    SettingsDialog again;
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("proxyPasswordLineEdit"))->text(), secret);

    // An emptied field removes the entry.
    saveThroughDialog(QString());
    QVERIFY(readStoredPassword().password.isEmpty());
}

void PasswordStoreTest::migratesPlainPassword()
{
    if (!inKeyring())
        QSKIP("needs the keyring session of tests/support/with-keyring.sh");
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Network/use_proxy"), 1);
        settings.setValue(QStringLiteral("Network/type"), 0);
        settings.setValue(QStringLiteral("Network/hostname"), QStringLiteral("proxy.test"));
        settings.setValue(QStringLiteral("Network/port"), 3128);
        settings.setValue(QStringLiteral("Network/password"), QStringLiteral("old-plain"));
    }
    MainWindow window;
    QCOMPARE(QNetworkProxy::applicationProxy().password(), QStringLiteral("old-plain"));
    QVERIFY(!QSettings().contains(QStringLiteral("Network/password")));
    QVERIFY(!settingsFileBytes().contains("old-plain"));
    QCOMPARE(readStoredPassword().password, QStringLiteral("old-plain"));
}

void PasswordStoreTest::noSessionWarnsAndStoresNothing()
{
    if (inKeyring())
        QSKIP("runs without a session bus");
    ModalAnswerer warning(QStringLiteral("Warning"),
                          ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok));
    saveThroughDialog(QStringLiteral("not-kept"));
    QVERIFY(warning.answered());
    QVERIFY2(warning.seenText.startsWith(
                 QLatin1String("The proxy password could not be saved in the credential store: ")),
             qPrintable(warning.seenText));
    QVERIFY(warning.seenText.size() > 66); // the store's own message follows
    // The other settings were saved; the password went nowhere.
    QCOMPARE(QSettings().value(QStringLiteral("Network/username")).toString(),
             QStringLiteral("me"));
    QVERIFY(!settingsFileBytes().contains("not-kept"));
    QVERIFY(!readStoredPassword().ok);

    // Without a password there is nothing to warn about.
    ModalAnswerer none(QStringLiteral("Warning"),
                       ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok), 300);
    saveThroughDialog(QString());
    QTest::qWait(400);
    QVERIFY(!none.answered());

    // A plain password of older settings stays where it is until the store takes it.
    QSettings().setValue(QStringLiteral("Network/password"), QStringLiteral("legacy"));
    MainWindow window;
    QCOMPARE(QSettings().value(QStringLiteral("Network/password")).toString(),
             QStringLiteral("legacy"));
}

void PasswordStoreTest::silentStoreDoesNotHang()
{
    if (inKeyring())
        QSKIP("runs without a session bus");
    // A session bus that accepts connections and never says a word.
    QTemporaryDir dir;
    QLocalServer silent;
    const QString path = dir.filePath(QStringLiteral("bus"));
    QVERIFY(silent.listen(path));
    QList<QLocalSocket *> held;
    connect(&silent, &QLocalServer::newConnection, this, [&] {
        while (QLocalSocket *s = silent.nextPendingConnection())
            held << s;
    });
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path.toLocal8Bit());

    QElapsedTimer timer;
    timer.start();
    const PasswordResult read = readStoredPassword();
    QVERIFY(!read.ok);
    QVERIFY(timer.elapsed() < 10000);

    ModalAnswerer warning(QStringLiteral("Warning"),
                          ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok));
    saveThroughDialog(QStringLiteral("p"));
    QVERIFY(warning.answered());
    QVERIFY(warning.seenText.contains(QLatin1String("did not answer")));
}

QTEST_MAIN(PasswordStoreTest)
#include "tst_passwordstore.moc"
