/*
 * Unpacks the client and server .deb files into two temporary folders, then examines the trees as
 * they lie there, without installing anything. initTestCase must succeed first, since the later
 * tests read the folders it fills. The file checks are a data table run by one function, which
 * also compares icon sizes and the release number in the metainfo. The last test starts the
 * unpacked program and uses inotify to see it open its German translation.
 */
#include "modalanswerer.h"
#include "tallowmereversion.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

// The Debian packages that the build's CPack configuration makes (TALLOWMERE_PACKAGE_DIR),
// unpacked as dpkg would install them.
class PackageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientContents_data();
    void clientContents();
    void serviceInItsOwnPackage();
    void unpackedProgramFindsItsTranslations();

private:
    QString debFile(const QString &package) const;
    static bool unpack(const QString &deb, const QString &root);

    // One folder for each package, so that finding a file in one of them tells which package
    // shipped it. Both are removed with the test object.
    QTemporaryDir client;
    QTemporaryDir service;
};

// The architecture is asked of dpkg at run time, so on amd64 the name ends in "_amd64.deb". If
// dpkg cannot run, the architecture stays empty and the path names no real package.
QString PackageTest::debFile(const QString &package) const
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    dpkg.waitForFinished();
    const QString arch = QString::fromLatin1(dpkg.readAllStandardOutput().trimmed());
    return QStringLiteral(TALLOWMERE_PACKAGE_DIR "/%1_%2_%3.deb")
        .arg(package, QLatin1String(kVersion), arch);
}

bool PackageTest::unpack(const QString &deb, const QString &root)
{
    QProcess dpkgDeb;
    // The caller gets no more than true or false; dpkg-deb's own messages go to the test output.
    dpkgDeb.setProcessChannelMode(QProcess::ForwardedChannels);
    dpkgDeb.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    // waitForFinished is false when dpkg-deb could not start or needs over 60 seconds. The exit
    // code means something only after a normal exit, hence the order.
    return dpkgDeb.waitForFinished(60000) && dpkgDeb.exitStatus() == QProcess::NormalExit
        && dpkgDeb.exitCode() == 0;
}

void PackageTest::initTestCase()
{
    initTestEnvironment();
    QVERIFY(client.isValid() && service.isValid());
    const QString clientDeb = debFile(QStringLiteral("tallowmere"));
    QVERIFY2(QFileInfo::exists(clientDeb), qPrintable(clientDeb));
    QVERIFY(unpack(clientDeb, client.path()));
    QVERIFY(unpack(debFile(QStringLiteral("tallowmere-server")), service.path()));
}

void PackageTest::clientContents_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("iconSize"); // 0: not an icon
    QTest::newRow("program") << "usr/lib/tallowmere/vexholm" << 0;
    QTest::newRow("German") << "usr/lib/tallowmere/vexholm_de.qm" << 0;
    QTest::newRow("Russian") << "usr/lib/tallowmere/vexholm_ru.qm" << 0;
    QTest::newRow("desktop entry")
        << "usr/share/applications/org.tallowmere.Tallowmere.desktop" << 0;
    QTest::newRow("metainfo") << "usr/share/metainfo/org.tallowmere.Tallowmere.metainfo.xml" << 0;
    QTest::newRow("copyright") << "usr/share/doc/tallowmere/copyright" << 0;
    QTest::newRow("changelog") << "usr/share/doc/tallowmere/changelog.gz" << 0;
    // arg() fills both places of %1, so size 48 gives the folder 48x48 and the row "icon 48".
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("icon %d", size)
            << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/tallowmere.png").arg(size)
            << size;
}

void PackageTest::clientContents()
{
    QFETCH(QString, path);
    QFETCH(int, iconSize);
    const QFileInfo file(client.filePath(path));
    QVERIFY2(file.isFile(), qPrintable(path));
    // An unreadable image has the size 0 x 0, so a damaged icon fails here too.
    if (iconSize > 0)
        QCOMPARE(QImage(file.filePath()).size(), QSize(iconSize, iconSize));
    if (path.endsWith(QLatin1String("metainfo.xml"))) {
        QFile metainfo(file.filePath());
        QVERIFY(metainfo.open(QIODevice::ReadOnly));
        QVERIFY(metainfo.readAll().contains("<release version=\"" + QByteArray(kVersion) + '"'));
    }
}

void PackageTest::serviceInItsOwnPackage()
{
    QVERIFY(
        QFileInfo(service.filePath(QStringLiteral("usr/bin/tallowmere-server"))).isExecutable());
    QVERIFY(QFileInfo::exists(
        service.filePath(QStringLiteral("usr/share/doc/tallowmere-server/copyright"))));
    // The separation is checked from both sides: no server program in the client package, no
    // client folder in the server package.
    QVERIFY(!QFileInfo::exists(client.filePath(QStringLiteral("usr/bin/tallowmere-server"))));
    QVERIFY(!QFileInfo::exists(service.filePath(QStringLiteral("usr/lib/tallowmere"))));
}

void PackageTest::unpackedProgramFindsItsTranslations()
{
    const QFileInfo link(client.filePath(QStringLiteral("usr/bin/vexholm")));
    QVERIFY(link.isSymLink());
    // A relative link resolves inside the temporary folder. An absolute one to /usr/lib would
    // point out of the unpacked tree and fail.
    QCOMPARE(link.symLinkTarget(), client.filePath(QStringLiteral("usr/lib/tallowmere/vexholm")));

    // Watch the program's folder for the German file being opened.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const QByteArray folder
        = QFile::encodeName(client.filePath(QStringLiteral("usr/lib/tallowmere")));
    // The watch must stand before the program starts, or an early open would be missed.
    QVERIFY(inotify_add_watch(watch, folder.constData(), IN_OPEN) >= 0);
    QStringList opened;
    QSocketNotifier notifier(watch, QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, this, [&] {
        // The events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        // One notification may stand for several events. The descriptor does not block, so read()
        // returns -1 once the queue is empty and ends the loop.
        while ((length = read(watch, buffer, sizeof buffer)) > 0) {
            for (char *p = buffer; p < buffer + length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(p);
                // An event on the folder itself carries no name.
                if (event->len > 0)
                    opened << QFile::decodeName(event->name);
                // len counts the name with its padding, so this step lands on the next event.
                p += sizeof(inotify_event) + event->len;
            }
        }
    });

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // LC_ALL and LANGUAGE outrank LANG, so both are removed below for German to take effect.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    environment.remove(QStringLiteral("LC_ALL"));
    environment.remove(QStringLiteral("LANGUAGE"));
    // Home, configuration and cache lie in a temporary folder, which keeps the user's own settings
    // out of the run and untouched by it.
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // Started through the link, so the program has to find its translations in the folder behind
    // it.
    program.start(link.filePath(), QStringList());
    QVERIFY(program.waitForStarted());
    const bool found
        = waitUntil([&] { return opened.contains(QLatin1String("vexholm_de.qm")); }, 60000);
    // Read before kill(), after which the program would no longer be running in either case. The
    // checks wait until the clean-up is done, because a failing QVERIFY returns at once.
    const bool running = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();
    close(watch);
    QVERIFY2(found, qPrintable(opened.join(QLatin1Char(' '))));
    QVERIFY(running);
}

QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
