#include "mainwindow.h"
#include "modalanswerer.h"
#include "passwordstore.h"
#include "settingsdialog.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPushButton>
#include <QtTest>

#include <signal.h>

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
    void slowStoreKeepsDialogOpen();
    void noSessionKeepsPasswordForRun();
    void silentStoreDoesNotHang(); // last: it leaves the process's bus connection unusable

private:
    static bool inKeyring() { return qEnvironmentVariableIsSet("TALLOWMERE_TEST_KEYRING"); }
    static QByteArray settingsFileBytes();
    // OK in a settings dialog with that password, once the store has answered: the dialog's
    // result, and the problem it shows (empty when none).
    QPair<int, QString> saveThroughDialog(const QString &password);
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

QPair<int, QString> PasswordStoreTest::saveThroughDialog(const QString &password)
{
    SettingsDialog dialog;
    dialog.findChild<QLineEdit *>(QStringLiteral("proxyUsernameLineEdit"))
        ->setText(QStringLiteral("me"));
    dialog.findChild<QLineEdit *>(QStringLiteral("proxyPasswordLineEdit"))->setText(password);
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    waitUntil([&] { return !dialog.isSaving(); }, 60000);
    const auto *problem = dialog.findChild<QLabel *>(QStringLiteral("proxyProblemLabel"));
    return {dialog.result(), problem->isVisibleTo(&dialog) ? problem->text() : QString()};
}

void PasswordStoreTest::roundTripThroughDialog()
{
    if (!inKeyring())
        QSKIP("needs the keyring session of tests/support/with-keyring.sh");
    const QString secret = QStringLiteral("pässwörd-%1").arg(QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(saveThroughDialog(secret), qMakePair(int(QDialog::Accepted), QString()));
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
    QCOMPARE(saveThroughDialog(QString()), qMakePair(int(QDialog::Accepted), QString()));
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
    window.networkManager(); // the proxy is set up with the network
    QCOMPARE(QNetworkProxy::applicationProxy().password(), QStringLiteral("old-plain"));
    QVERIFY(!QSettings().contains(QStringLiteral("Network/password")));
    QVERIFY(!settingsFileBytes().contains("old-plain"));
    QCOMPARE(readStoredPassword().password, QStringLiteral("old-plain"));
}

void PasswordStoreTest::slowStoreKeepsDialogOpen()
{
    if (!inKeyring())
        QSKIP("needs the keyring session of tests/support/with-keyring.sh");
    const pid_t keyring = qEnvironmentVariableIntValue("TALLOWMERE_TEST_KEYRING_PID");
    QVERIFY(keyring > 0);
    MainWindow window;
    window.show();
    QStringList boxes;
    ModalAnswerer none(QStringLiteral("*"), [&](QWidget *dialog) {
        if (!qobject_cast<SettingsDialog *>(dialog)) {
            boxes << dialog->windowTitle();
            static_cast<QDialog *>(dialog)->reject();
        }
    }, 60000);
    SettingsDialog dialog(&window);
    dialog.show();
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    dialog.findChild<QLineEdit *>(QStringLiteral("proxyPasswordLineEdit"))
        ->setText(QStringLiteral("slow-secret"));
    // The store takes its time, as when its own prompt waits for the user.
    QCOMPARE(kill(keyring, SIGSTOP), 0);
    buttons->button(QDialogButtonBox::Ok)->click();
    // Three of the store's time-outs strike meanwhile, each on a read that finds the store
    // silent: a save bound by them would have given up.
    int silentReads = 0;
    for (int i = 0; i < 3; ++i)
        silentReads += readStoredPassword().error
            == QLatin1String("The credential store did not answer.");
    const bool stillOpen = dialog.isVisible() && dialog.isSaving() && !buttons->isEnabled()
        && dialog.cursor().shape() == Qt::BusyCursor;
    QTest::keyClick(&dialog, Qt::Key_Escape); // the dialog waits on, whatever is pressed
    const bool escaped = !dialog.isVisible();
    QCOMPARE(kill(keyring, SIGCONT), 0);
    QCOMPARE(silentReads, 3);
    QVERIFY(stillOpen);
    QVERIFY(!escaped);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 30000);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char(','))));
    QCOMPARE(readStoredPassword().password, QStringLiteral("slow-secret"));
}

void PasswordStoreTest::noSessionKeepsPasswordForRun()
{
    if (inKeyring())
        QSKIP("runs without a session bus");
    const QPair<int, QString> refused = saveThroughDialog(QStringLiteral("not-kept"));
    // The dialog stays with the reason; nothing is written until OK is pressed again.
    QCOMPARE(refused.first, int(QDialog::Rejected));
    QVERIFY2(refused.second.startsWith(
                 QLatin1String("The proxy password could not be saved in the credential store: ")),
             qPrintable(refused.second));
    QVERIFY(refused.second.size() > 90); // the store's own message follows
    QVERIFY(!QSettings().contains(QStringLiteral("Network/username")));
    QVERIFY(!settingsFileBytes().contains("not-kept"));
    QVERIFY(!readStoredPassword().ok);

    // The password is kept for the run: a dialog opened again shows it, OK takes it as it is,
    // and the proxy uses it.
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Network/use_proxy"), 1);
        settings.setValue(QStringLiteral("Network/hostname"), QStringLiteral("proxy.test"));
        settings.setValue(QStringLiteral("Network/port"), 3128);
    }
    SettingsDialog again;
    QCOMPARE(again.findChild<QLineEdit *>(QStringLiteral("proxyPasswordLineEdit"))->text(),
             QStringLiteral("not-kept"));
    again.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(again.result(), int(QDialog::Accepted));
    {
        MainWindow window;
        window.networkManager(); // the proxy is set up with the network
        QCOMPARE(QNetworkProxy::applicationProxy().password(), QStringLiteral("not-kept"));
    }
    QVERIFY(!settingsFileBytes().contains("not-kept"));

    // Without a password there is nothing to keep or to warn about.
    QCOMPARE(saveThroughDialog(QString()), qMakePair(int(QDialog::Accepted), QString()));

    // A plain password of older settings stays where it is until the store takes it.
    QSettings().setValue(QStringLiteral("Network/password"), QStringLiteral("legacy"));
    MainWindow window;
    window.networkManager(); // the proxy is set up with the network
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

    setPasswordStoreAnswerLimitMs(3000);
    const QPair<int, QString> saved = saveThroughDialog(QStringLiteral("p"));
    QCOMPARE(saved.first, int(QDialog::Rejected));
    QVERIFY2(saved.second.contains(QLatin1String("did not answer")), qPrintable(saved.second));
}

QTEST_MAIN(PasswordStoreTest)
#include "tst_passwordstore.moc"
