/*
 * Checks how stored settings, the settings dialog and the running application fit together. Some
 * tests write raw QSettings entries, build a MainWindow and look at what took effect: the
 * application-wide proxy, the network manager's disk cache and the image loader's cache
 * preference. Others drive a SettingsDialog through its named child widgets and compare the
 * entries it loads, saves or refuses to save. The last one goes the whole way, from the menu
 * action through the dialog to the live cache. The tests share the settings store and the
 * process-wide proxy, so both are reset before each test function and data row.
 */
#include "appsettings.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "networksettings.h"
#include "settingsdialog.h"
#include "thumbnailcache.h"
#include "thumbnailprovider.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

// Lets the proxy type travel through QVariant, which the "expected" column of proxyRule_data() and
// its QFETCH rely on.
Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, then init() and cleanup() around every test function, and
    // around every row where a matching _data() slot supplies rows. The slots must stay private
    // slots to be told apart from the helpers below.
    void initTestCase();
    void init();
    void cleanup();
    void everyKeyOnce();
    void firstStart();
    void proxyRule_data();
    void proxyRule();
    void cache_data();
    void cache();
    void cacheSwitchedOffAtOnce();
    void dialogForm();
    void dialogLoadsAfterFirstStart();
    void dialogLoadsStored();
    void saving_data();
    void saving();
    void refused_data();
    void refused();
    void cancelWritesNothing();
    void directoryChooser();
    void settingsActionApplies();

private:
    // Needs a window, so a test must create one first. Going through networkManager() also gets
    // the settings applied, so tests store their entries before the first call.
    QNetworkAccessManager *manager() const { return window->networkManager(); }
    ImageLoader *imageLoader() const { return window->thumbnailProvider()->imageLoader(); }
    // Looks a widget up by object name and type anywhere below the dialog, and gives null when
    // either differs. The object names are therefore part of what these tests fix: renaming a
    // widget in the dialog means renaming it here.
    template <typename T> T *field(SettingsDialog &d, const char *name)
    {
        return d.findChild<T *>(QLatin1String(name));
    }
    // Clicks the real OK button, so the dialog's own checks decide whether it closes. The click is
    // handled before this returns, and the caller can read result() and the settings straight
    // away.
    void pressOk(SettingsDialog &dialog);

    // Owned by the fixture and null between tests. Tests that need only the dialog leave it null.
    MainWindow *window = nullptr;
    // Lives as long as the test object and is then removed with its contents. Tests use separate
    // names below it, "c" and "chosen", so as not to meet each other's files.
    QTemporaryDir cacheDir;
};

void SettingsTest::initTestCase()
{
    initTestEnvironment();
}

void SettingsTest::init()
{
    // Tests such as firstStart() and refused() compare the complete list of keys, so one entry
    // left by an earlier test would fail them.
    QSettings().clear();
    // The application proxy belongs to the process, not to a window, and would otherwise carry
    // over from a proxyRule() row to whatever runs next.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void SettingsTest::cleanup()
{
    // A failing QVERIFY or QCOMPARE returns from the test function at once, so the window is
    // deleted here rather than at the end of each test. Deleting null is harmless for tests that
    // made none.
    delete window;
    window = nullptr;
}

void SettingsTest::pressOk(SettingsDialog &dialog)
{
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
}

// A key added to the list without its name and default, or under a name another key has, would
// read and write the wrong entry.
void SettingsTest::everyKeyOnce()
{
    QSet<QString> names;
    // Goes through the enum by number, so a key added before Count is covered without touching
    // this test.
    for (int i = 0; i < int(SettingsKey::Count); ++i) {
        const QString name = settingsKeyName(SettingsKey(i));
        // A name has the form "Group/key": exactly one slash, with text on both sides. An empty
        // name fails too, as it has no slash.
        QVERIFY2(name.count(QLatin1Char('/')) == 1 && !name.startsWith(QLatin1Char('/'))
                     && !name.endsWith(QLatin1Char('/')),
                 qPrintable(QStringLiteral("key %1: \"%2\"").arg(i).arg(name)));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names.insert(name);
    }
    // Written by every version so far: a renamed key would lose what users kept.
    QCOMPARE(settingsKeyName(SettingsKey::Locale), QStringLiteral("Locale/locale"));
    QCOMPARE(settingsKeyName(SettingsKey::MainWindowWidth), QStringLiteral("MainWindow/width"));
    QCOMPARE(settingsKeyName(SettingsKey::CacheThumbnailMemory),
             QStringLiteral("Cache/thumbnailMemory"));
    // The setting counts MiB and the thumbnail cache counts bytes. The two defaults are kept in
    // different places and must be changed together.
    QCOMPARE(settingsDefault(SettingsKey::CacheThumbnailMemory).toInt() * bytesPerMiB,
             ThumbnailCache::kDefaultCapacity);
}

void SettingsTest::firstStart()
{
    window = new MainWindow;
    window->networkManager(); // which applies the settings
    QSettings settings;
    // With an empty store, applying the settings writes the default directory back. It is the
    // single entry a first start leaves; proxy and cache stay off without any key saying so.
    QCOMPARE(settings.value(QStringLiteral("Cache/directory")).toString(), defaultCacheDirectory());
    QVERIFY(!defaultCacheDirectory().isEmpty());
    QCOMPARE(settings.allKeys(), QStringList {"Cache/directory"});
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    QVERIFY(!manager()->cache());
    QVERIFY(!imageLoader()->prefersCache());
}

void SettingsTest::proxyRule_data()
{
    // The stored values are QVariant columns so that a row can hold what a settings file might: a
    // number, a text, or an invalid variant standing for a key that is absent.
    QTest::addColumn<QVariant>("useProxy");
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QVariant>("port");
    QTest::addColumn<QNetworkProxy::ProxyType>("expected");
    // Type 1 selects SOCKS5 and type 0 HTTP, the same numbers as the positions in the dialog's
    // combo box, which dialogForm() fixes. Reordering that box would change the meaning of stored
    // settings.
    QTest::newRow("SOCKS5") << QVariant(1) << QVariant(1) << "proxy.test" << QVariant(1080)
                            << QNetworkProxy::Socks5Proxy;
    QTest::newRow("HTTP") << QVariant(1) << QVariant(0) << "proxy.test" << QVariant(3128)
                          << QNetworkProxy::HttpProxy;
    QTest::newRow("port 65535") << QVariant(1) << QVariant(0) << "p" << QVariant(65535)
                                << QNetworkProxy::HttpProxy;
    QTest::newRow("switched off") << QVariant(0) << QVariant(0) << "p" << QVariant(3128)
                                  << QNetworkProxy::NoProxy;
    // A missing type is not taken for 0: without the key there is no proxy, although the dialog
    // shows HTTP in that case.
    QTest::newRow("type never saved")
        << QVariant(1) << QVariant() << "p" << QVariant(3128) << QNetworkProxy::NoProxy;
    QTest::newRow("type -1") << QVariant(1) << QVariant(-1) << "p" << QVariant(3128)
                             << QNetworkProxy::NoProxy;
    QTest::newRow("type 2") << QVariant(1) << QVariant(2) << "p" << QVariant(3128)
                            << QNetworkProxy::NoProxy;
    QTest::newRow("empty host") << QVariant(1) << QVariant(0) << "" << QVariant(3128)
                                << QNetworkProxy::NoProxy;
    QTest::newRow("port 0") << QVariant(1) << QVariant(0) << "p" << QVariant(0)
                            << QNetworkProxy::NoProxy;
    // One past the largest port. QNetworkProxy keeps the port as quint16, where 65536 would wrap
    // round to 0, so the range has to be checked on the wider number.
    QTest::newRow("port 65536") << QVariant(1) << QVariant(0) << "p" << QVariant(65536)
                                << QNetworkProxy::NoProxy;
    QTest::newRow("port not a number")
        << QVariant(1) << QVariant(0) << "p" << QVariant("x") << QNetworkProxy::NoProxy;
    // The flag is stored as 1 or 0; the text "true" counts as off. saving() checks that the dialog
    // writes the numeric form.
    QTest::newRow("flag as text") << QVariant("true") << QVariant(0) << "p" << QVariant(3128)
                                  << QNetworkProxy::NoProxy;
}

void SettingsTest::proxyRule()
{
    QFETCH(QVariant, useProxy);
    QFETCH(QVariant, type);
    QFETCH(QString, host);
    QFETCH(QVariant, port);
    QFETCH(QNetworkProxy::ProxyType, expected);
    {
        // The block ends the life of this QSettings object before the window is built and reads
        // the entries.
        QSettings settings;
        settings.setValue(QStringLiteral("Network/use_proxy"), useProxy);
        // An invalid variant is not written at all, which keeps "never saved" distinct from a
        // saved but unusable value.
        if (type.isValid())
            settings.setValue(QStringLiteral("Network/type"), type);
        settings.setValue(QStringLiteral("Network/hostname"), host);
        settings.setValue(QStringLiteral("Network/port"), port);
        settings.setValue(QStringLiteral("Network/username"), QStringLiteral("user"));
    }
    window = new MainWindow;
    window->networkManager(); // which applies the settings
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(proxy.type(), expected);
    // A configuration that is refused must leave nothing of itself behind: host, port and user
    // stay empty even though all three were stored.
    if (expected == QNetworkProxy::NoProxy) {
        QVERIFY(proxy.hostName().isEmpty());
        QCOMPARE(proxy.port(), quint16(0));
        QVERIFY(proxy.user().isEmpty());
    } else {
        QCOMPARE(proxy.hostName(), host);
        QCOMPARE(int(proxy.port()), port.toInt());
        QCOMPARE(proxy.user(), QStringLiteral("user"));
    }
}

void SettingsTest::cache_data()
{
    // An invalid size again means that the key is not written. The expected result is then the
    // default of 10 MiB, or 10485760 bytes.
    QTest::addColumn<QVariant>("size");
    QTest::addColumn<int>("prefer");
    QTest::addColumn<qint64>("expectedBytes");
    QTest::newRow("100 MiB, not preferred") << QVariant(100) << 0 << qint64(100) * 1048576;
    QTest::newRow("no size key") << QVariant() << 1 << qint64(10) * 1048576;
    // 4096 MiB is 4294967296 bytes, more than a 32-bit integer holds, hence the qint64 arithmetic.
    // The dialog stops at 1000, but a larger stored size is applied as it stands.
    QTest::newRow("beyond the dialog's range") << QVariant(4096) << 1 << qint64(4096) * 1048576;
}

void SettingsTest::cache()
{
    QFETCH(QVariant, size);
    QFETCH(int, prefer);
    QFETCH(qint64, expectedBytes);
    const QString directory = cacheDir.filePath(QStringLiteral("c"));
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Cache/use_cache"), 1);
        settings.setValue(QStringLiteral("Cache/directory"), directory);
        if (size.isValid())
            settings.setValue(QStringLiteral("Cache/cache_size"), size);
        settings.setValue(QStringLiteral("Cache/prefer_cache"), prefer);
    }
    window = new MainWindow;
    // The cast gives null both for no cache and for another kind of cache, so the check below must
    // come before the pointer is used.
    auto *diskCache = qobject_cast<QNetworkDiskCache *>(manager()->cache());
    QVERIFY(diskCache);
    QCOMPARE(diskCache->maximumCacheSize(), expectedBytes);
    // QNetworkDiskCache ends its directory with a slash, whatever form it was given.
    QCOMPARE(diskCache->cacheDirectory(), directory + QLatin1Char('/'));
    QCOMPARE(imageLoader()->prefersCache(), prefer == 1);
}

void SettingsTest::cacheSwitchedOffAtOnce()
{
    QSettings().setValue(QStringLiteral("Cache/use_cache"), 1);
    QSettings().setValue(QStringLiteral("Cache/prefer_cache"), 1);
    window = new MainWindow;
    // A QPointer turns null when its object is destroyed. That shows the old cache is really gone,
    // and keeps a new cache that happens to get the same address from being mistaken for the old
    // one.
    QPointer<QAbstractNetworkCache> first = manager()->cache();
    QVERIFY(first);
    window->applySettings(); // a second run replaces the cache
    QVERIFY(manager()->cache() && manager()->cache() != first);
    QVERIFY(first.isNull());
    // prefer_cache stays at 1 here. The loader must still stop preferring the cache, because the
    // preference counts only while the cache is in use.
    QSettings().setValue(QStringLiteral("Cache/use_cache"), 0);
    window->applySettings();
    QVERIFY(!manager()->cache());
    QVERIFY(!imageLoader()->prefersCache());
}

void SettingsTest::dialogForm()
{
    SettingsDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("SettingsDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(dialog.size(), QSize(418, 256));
    QVERIFY(dialog.isModal());
    QCOMPARE(dialog.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    auto *tabs = field<QTabWidget>(dialog, "tabWidget");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("proxyTab"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("&Proxy"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("&Caching"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Watc&h"));
    // With nothing stored the interval is 60. QSpinBox shows its special text in place of the
    // minimum, so 0 reads "Never".
    auto *interval = field<QSpinBox>(dialog, "watchIntervalSpinBox");
    QCOMPARE(interval->value(), 60);
    QCOMPARE(interval->minimum(), 0);
    QCOMPARE(interval->specialValueText(), QStringLiteral("Never"));
    auto *type = field<QComboBox>(dialog, "proxyTypeComboBox");
    QCOMPARE(type->count(), 2);
    QCOMPARE(type->itemText(0), QStringLiteral("HTTP"));
    QCOMPARE(type->itemText(1), QStringLiteral("SOCKS5"));
    QCOMPARE(field<QLineEdit>(dialog, "proxyPasswordLineEdit")->echoMode(), QLineEdit::Password);
    // QLineEdit returns its validator as a const QValidator; the cast to QIntValidator is needed
    // to read the bounds and gives null for any other kind.
    const auto *port = qobject_cast<const QIntValidator *>(
        field<QLineEdit>(dialog, "proxyPortLineEdit")->validator());
    QVERIFY(port);
    QCOMPARE(port->bottom(), 1);
    QCOMPARE(port->top(), 65535);
    // The dialog is never shown here, so isVisible() would be false for every widget.
    // isVisibleTo() tells whether the label would appear once the dialog did.
    QVERIFY(!field<QLabel>(dialog, "proxyProblemLabel")->isVisibleTo(&dialog));
    auto *size = field<QSpinBox>(dialog, "cacheSizeSpinBox");
    QCOMPARE(size->minimum(), 1);
    QCOMPARE(size->maximum(), 1000);
    QCOMPARE(size->suffix(), QStringLiteral(" MiB"));
    QCOMPARE(field<QGroupBox>(dialog, "useProxyGroupBox")->title(), QStringLiteral("&Use Proxy"));
    QCOMPARE(field<QGroupBox>(dialog, "useCacheGroupBox")->title(),
             QStringLiteral("Use &Offline Cache"));
    // A label's mnemonic moves the focus to its buddy, so each label has to name the field it
    // describes.
    const QList<QPair<const char *, const char *>> buddies {
        {"proxyTypeLabel", "proxyTypeComboBox"},
        {"proxyAddressLabel", "proxyAddressLineEdit"},
        {"proxyPortLabel", "proxyPortLineEdit"},
        {"proxyUsernameLabel", "proxyUsernameLineEdit"},
        {"proxyPasswordLabel", "proxyPasswordLineEdit"},
        {"cacheDirLabel", "cacheDirectoryLineEdit"},
        {"cacheSizeLabel", "cacheSizeSpinBox"},
        {"watchIntervalLabel", "watchIntervalSpinBox"}};
    for (const auto &pair : buddies)
        QCOMPARE(field<QLabel>(dialog, pair.first)->buddy()->objectName(),
                 QLatin1String(pair.second));
    // Unchecking the group disables what it holds.
    field<QGroupBox>(dialog, "useProxyGroupBox")->setChecked(false);
    QVERIFY(!field<QLineEdit>(dialog, "proxyAddressLineEdit")->isEnabled());
}

void SettingsTest::dialogLoadsAfterFirstStart()
{
    window = new MainWindow;
    window->networkManager(); // which applies the settings
    // Built after the settings were applied, when the default directory is already stored; the
    // directory check below expects exactly that entry.
    SettingsDialog dialog(window);
    QVERIFY(!field<QGroupBox>(dialog, "useProxyGroupBox")->isChecked());
    QCOMPARE(field<QComboBox>(dialog, "proxyTypeComboBox")->currentIndex(), 0);
    for (const char *name : {"proxyAddressLineEdit", "proxyPortLineEdit", "proxyUsernameLineEdit",
                             "proxyPasswordLineEdit"})
        QVERIFY2(field<QLineEdit>(dialog, name)->text().isEmpty(), name);
    QVERIFY(!field<QGroupBox>(dialog, "useCacheGroupBox")->isChecked());
    QCOMPARE(field<QLineEdit>(dialog, "cacheDirectoryLineEdit")->text(), defaultCacheDirectory());
    // The same 10 MiB that cache() expects when no size is stored, so the form shows what is in
    // effect.
    QCOMPARE(field<QSpinBox>(dialog, "cacheSizeSpinBox")->value(), 10);
    QVERIFY(!field<QCheckBox>(dialog, "preferCachedCheckBox")->isChecked());
}

void SettingsTest::dialogLoadsStored()
{
    // The values differ from the defaults, so a field that was not loaded would show. The spaces
    // around the user name must survive loading.
    ProxySettings proxy {1, 1, QStringLiteral("socks.test"), 1080, QStringLiteral(" u ")};
    CacheSettings cache {1, QStringLiteral("/var/tmp/c"), 2000, 1};
    writeProxySettings(proxy);
    writeCacheSettings(cache);
    SettingsDialog dialog;
    QVERIFY(field<QGroupBox>(dialog, "useProxyGroupBox")->isChecked());
    QCOMPARE(field<QComboBox>(dialog, "proxyTypeComboBox")->currentIndex(), 1);
    QCOMPARE(field<QLineEdit>(dialog, "proxyAddressLineEdit")->text(), proxy.hostname);
    QCOMPARE(field<QLineEdit>(dialog, "proxyPortLineEdit")->text(), QStringLiteral("1080"));
    QCOMPARE(field<QLineEdit>(dialog, "proxyUsernameLineEdit")->text(), proxy.username);
    QVERIFY(field<QGroupBox>(dialog, "useCacheGroupBox")->isChecked());
    QCOMPARE(field<QLineEdit>(dialog, "cacheDirectoryLineEdit")->text(), cache.directory);
    QCOMPARE(field<QSpinBox>(dialog, "cacheSizeSpinBox")->value(), 1000); // held in range
    QVERIFY(field<QCheckBox>(dialog, "preferCachedCheckBox")->isChecked());

    QSettings().setValue(QStringLiteral("Network/port"), 0);
    // Entries are read when a dialog is constructed, so every changed entry below needs a new
    // dialog. Port 0 shows as an empty field, not as "0".
    SettingsDialog unusablePort;
    QVERIFY(field<QLineEdit>(unusablePort, "proxyPortLineEdit")->text().isEmpty());

    // The time-out: stored seconds, else the default for anything unusable.
    QCOMPARE(field<QSpinBox>(dialog, "timeoutSpinBox")->value(), 30);
    // Zero is a valid time-out and is kept, not replaced by the default of 30.
    QSettings().setValue(QStringLiteral("Network/timeout"), 0);
    SettingsDialog none;
    QCOMPARE(field<QSpinBox>(none, "timeoutSpinBox")->value(), 0);
    // One past the maximum of 600. It falls back to 30 and is not cut to 600, unlike the cache
    // size above, where 2000 becomes 1000.
    QSettings().setValue(QStringLiteral("Network/timeout"), 601);
    SettingsDialog tooLong;
    QCOMPARE(field<QSpinBox>(tooLong, "timeoutSpinBox")->value(), 30);
    QCOMPARE(field<QSpinBox>(tooLong, "timeoutSpinBox")->maximum(), 600);
}

void SettingsTest::saving_data()
{
    // Host and port have columns for the saved form because saving changes them: the host is
    // trimmed and the port text becomes a number. The user name has none, as it must be saved
    // exactly as typed.
    QTest::addColumn<bool>("useProxy");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("savedHost");
    QTest::addColumn<int>("savedPort");
    QTest::newRow("plain") << true << "proxy.test"
                           << "3128"
                           << "me"
                           << "proxy.test" << 3128;
    QTest::newRow("host trimmed, user kept") << true << "  p.test \t"
                                             << "1"
                                             << " u  "
                                             << "p.test" << 1;
    // Switching the proxy off keeps its details, so they are there when it is switched on again.
    QTest::newRow("group off still saves") << false << "off.test"
                                           << "8080"
                                           << "x"
                                           << "off.test" << 8080;
}

void SettingsTest::saving()
{
    QFETCH(bool, useProxy);
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, user);
    SettingsDialog dialog;
    field<QGroupBox>(dialog, "useProxyGroupBox")->setChecked(useProxy);
    field<QComboBox>(dialog, "proxyTypeComboBox")->setCurrentIndex(1);
    field<QLineEdit>(dialog, "proxyAddressLineEdit")->setText(host);
    field<QLineEdit>(dialog, "proxyPortLineEdit")->setText(port);
    field<QLineEdit>(dialog, "proxyUsernameLineEdit")->setText(user);
    field<QGroupBox>(dialog, "useCacheGroupBox")->setChecked(true);
    // Unlike the host, the directory is not trimmed: spaces can belong to a path, and the check
    // below expects them back.
    field<QLineEdit>(dialog, "cacheDirectoryLineEdit")->setText(QStringLiteral(" /tmp/c "));
    field<QSpinBox>(dialog, "cacheSizeSpinBox")->setValue(250);
    field<QCheckBox>(dialog, "preferCachedCheckBox")->setChecked(true);
    field<QSpinBox>(dialog, "timeoutSpinBox")->setValue(45);
    pressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QSettings settings;
    // Compared as text because a stored bool would read "true", which the proxy rule treats as
    // off, while toInt() would hide the difference.
    QCOMPARE(settings.value(QStringLiteral("Network/use_proxy")).toString(),
             useProxy ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(settings.value(QStringLiteral("Network/type")).toInt(), 1);
    QTEST(settings.value(QStringLiteral("Network/hostname")).toString(), "savedHost");
    QTEST(settings.value(QStringLiteral("Network/port")).toInt(), "savedPort");
    QCOMPARE(settings.value(QStringLiteral("Network/username")).toString(), user);
    QCOMPARE(settings.value(QStringLiteral("Cache/use_cache")).toString(), QStringLiteral("1"));
    QCOMPARE(settings.value(QStringLiteral("Cache/directory")).toString(),
             QStringLiteral(" /tmp/c "));
    QCOMPARE(settings.value(QStringLiteral("Cache/cache_size")).toInt(), 250);
    QCOMPARE(settings.value(QStringLiteral("Cache/prefer_cache")).toString(), QStringLiteral("1"));
    QCOMPARE(settings.value(QStringLiteral("Network/timeout")).toInt(), 45);
    // The form has a password field, but OK must not create an entry for it.
    QVERIFY(!settings.contains(QStringLiteral("Network/password")));
}

void SettingsTest::refused_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("typed"); // by key presses, else set as a whole
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("focused");
    const QString address = QStringLiteral("Enter the proxy's address, or switch Use Proxy off.");
    const QString port = QStringLiteral("Enter the proxy's port, a number from 1 to 65535.");
    const QString portField = QStringLiteral("proxyPortLineEdit");
    // Rows that are not typed go in through setText(), which bypasses the validator. They show
    // that OK checks the port itself and does not rely on what the field lets in.
    QTest::newRow("port above range") << "p" << "70000" << false << port << portField;
    QTest::newRow("negative port") << "p" << "-5" << false << port << portField;
    QTest::newRow("zero port") << "p" << "0" << false << port << portField;
    QTest::newRow("letters") << "p" << "abc" << false << port << portField;
    QTest::newRow("empty port") << "p" << "" << false << port << portField;
    // The validator drops the letters as they are typed but lets 99999 stand, since it has no more
    // digits than 65535. The range is therefore still to be checked on OK.
    QTest::newRow("typed letters and too many digits") << "p" << "abc99999" << true << port
                                                      << portField;
    QTest::newRow("empty address") << "" << "3128" << false << address
                                   << QStringLiteral("proxyAddressLineEdit");
    // Blanks are trimmed before the check, so this is the same case as an empty address.
    QTest::newRow("blank address") << " \t " << "3128" << false << address
                                   << QStringLiteral("proxyAddressLineEdit");
}

void SettingsTest::refused()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, typed);
    QFETCH(QString, reason);
    QFETCH(QString, focused);
    SettingsDialog dialog;
    dialog.show();
    dialog.activateWindow();
    // Keyboard focus is only given within an active window, and both the typing and the focus
    // check below depend on it.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    // Starts on the caching tab, so that the later check for tab 0 proves the refusal brought the
    // proxy tab forward.
    field<QTabWidget>(dialog, "tabWidget")->setCurrentIndex(1);
    field<QGroupBox>(dialog, "useProxyGroupBox")->setChecked(true);
    field<QLineEdit>(dialog, "proxyAddressLineEdit")->setText(host);
    auto *portEdit = field<QLineEdit>(dialog, "proxyPortLineEdit");
    if (typed) {
        portEdit->setFocus();
        QTest::keyClicks(portEdit, port);
        QCOMPARE(portEdit->text(), QStringLiteral("99999")); // the letters never got in
    } else {
        portEdit->setText(port);
    }
    pressOk(dialog);
    // The dialog still being open is the real sign of refusal: result() is Rejected from the
    // start, before any button is pressed.
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // The proxy is checked before anything is written, so a refusal leaves no partly saved
    // settings, the cache entries included.
    QVERIFY(QSettings().allKeys().isEmpty());
    auto *problem = field<QLabel>(dialog, "proxyProblemLabel");
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(), reason);
    QCOMPARE(field<QTabWidget>(dialog, "tabWidget")->currentIndex(), 0);
    // Retried for a while, as the focus change may arrive only after events have been processed.
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focused);

    // Mended, OK goes through; switched off, nothing is asked of the proxy.
    field<QLineEdit>(dialog, "proxyAddressLineEdit")->setText(QStringLiteral("proxy.test"));
    portEdit->setText(QStringLiteral("3128"));
    pressOk(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(QSettings().value(QStringLiteral("Network/port")).toInt(), 3128);
    // A fresh dialog with the same unusable host and port as this row, accepted because the group
    // is unchecked.
    SettingsDialog off;
    field<QGroupBox>(off, "useProxyGroupBox")->setChecked(false);
    field<QLineEdit>(off, "proxyAddressLineEdit")->setText(host);
    field<QLineEdit>(off, "proxyPortLineEdit")->setText(port);
    pressOk(off);
    QCOMPARE(off.result(), int(QDialog::Accepted));
}

void SettingsTest::cancelWritesNothing()
{
    SettingsDialog dialog;
    field<QGroupBox>(dialog, "useProxyGroupBox")->setChecked(true);
    field<QLineEdit>(dialog, "proxyAddressLineEdit")->setText(QStringLiteral("p"));
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // No window is made here, so not even the default directory is stored. An empty list also
    // shows that opening the dialog writes nothing by itself.
    QVERIFY(QSettings().allKeys().isEmpty());
}

void SettingsTest::directoryChooser()
{
    SettingsDialog dialog;
    field<QGroupBox>(dialog, "useCacheGroupBox")->setChecked(true);
    auto *directory = field<QLineEdit>(dialog, "cacheDirectoryLineEdit");
    directory->setText(cacheDir.path());
    {
        // The click below does not return until the chooser is closed, so the answerer has to be
        // in place before it. The block ends it before the second one is set up.
        ModalAnswerer cancel(QStringLiteral("*"),
                             [](QWidget *w) { static_cast<QDialog *>(w)->reject(); });
        field<QPushButton>(dialog, "browseButton")->click();
        QVERIFY(cancel.answered());
    }
    QCOMPARE(directory->text(), cacheDir.path());

    const QString chosen = cacheDir.filePath(QStringLiteral("chosen"));
    // The directory has to exist before the chooser can accept it as a choice.
    QVERIFY(QDir().mkpath(chosen));
    // Filled in by the lambda through a reference while the chooser is open, and compared only
    // after it has closed.
    QString startedIn;
    ModalAnswerer choose(QStringLiteral("*"), [&](QWidget *w) {
        auto *chooser = qobject_cast<QFileDialog *>(w);
        startedIn = chooser->directory().absolutePath();
        chooser->setDirectory(chosen);
        // QFileDialog declares accept() protected, so it is called through QDialog, where it is
        // public. The call is virtual and still runs the file dialog's own version.
        static_cast<QDialog *>(chooser)->accept();
    });
    field<QPushButton>(dialog, "browseButton")->click();
    QVERIFY(choose.answered());
    // The chooser opens at the directory already in the field. Both sides are made absolute so
    // that only the place counts, not the way the path is written.
    QCOMPARE(startedIn, QDir(cacheDir.path()).absolutePath());
    QCOMPARE(QDir(directory->text()).absolutePath(), QDir(chosen).absolutePath());
}

void SettingsTest::settingsActionApplies()
{
    window = new MainWindow;
    QVERIFY(!manager()->cache());
    // Set up before the action is triggered, because trigger() returns only once the dialog has
    // closed.
    ModalAnswerer answer(QStringLiteral("Settings"), [](QWidget *w) {
        w->findChild<QGroupBox *>(QStringLiteral("useCacheGroupBox"))->setChecked(true);
        w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    window->findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
    QVERIFY(answer.answered());
    // The new cache is there as soon as the action returns: OK both stores the settings and
    // applies them to the running window.
    QVERIFY(qobject_cast<QNetworkDiskCache *>(manager()->cache()));

    // Unchecks the cache and then cancels. Had the change been stored or applied, the manager
    // would have lost its cache.
    ModalAnswerer cancel(QStringLiteral("Settings"), [](QWidget *w) {
        w->findChild<QGroupBox *>(QStringLiteral("useCacheGroupBox"))->setChecked(false);
        static_cast<QDialog *>(w)->reject();
    });
    window->findChild<QAction *>(QStringLiteral("actionSettings"))->trigger();
    QVERIFY(cancel.answered());
    QVERIFY(manager()->cache()); // nothing written, nothing applied
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(SettingsTest)
#include "tst_settings.moc"
