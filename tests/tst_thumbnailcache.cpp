/*
 * Checks that a cache of pictures keeps within a limit in bytes by dropping what was used longest
 * ago, refuses pictures that are null or too large, and takes its limit from the settings. The
 * first two cases drive a cache of their own; the last goes through a main window, which applies
 * the stored value when it is built and again in applySettings(). The settings outlive a data row,
 * so each row removes the key before it stores its own value.
 */
#include "mainwindow.h"
#include "modalanswerer.h"
#include "thumbnailcache.h"
#include "thumbnailprovider.h"

#include <QSettings>
#include <QtTest>

namespace {

QUrl address(int i)
{
    return QUrl(QStringLiteral("https://photos.test/%1-150x150.jpg").arg(i));
}

QPixmap picture(int side = 150)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::darkMagenta);
    return pixmap;
}

} // namespace

class ThumbnailCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }
    void leastRecentlyUsedByBytes();
    void tooLargeOrNull();
    void settingsKey_data();
    void settingsKey();
};

void ThumbnailCacheTest::leastRecentlyUsedByBytes()
{
    const qint64 one = ThumbnailCache::costOf(picture());
    // 150 x 150 pixels of 4 bytes are 90,000 bytes, so the cache below holds 270,000.
    QCOMPARE(one, qint64(150 * 150 * 4));
    ThumbnailCache cache(3 * one);
    for (int i = 0; i < 3; ++i)
        cache.insert(address(i), picture());
    QCOMPARE(cache.usedBytes(), 3 * one);
    QVERIFY(!cache.find(address(0)).isNull()); // 0 is used again: 1 is now the oldest
    cache.insert(address(3), picture());
    QCOMPARE(cache.count(), 3);
    QVERIFY(!cache.contains(address(1)));
    QVERIFY(cache.contains(address(0)) && cache.contains(address(2)) && cache.contains(address(3)));
    QVERIFY(cache.find(address(1)).isNull());

    // A larger picture makes room for itself by bytes, not by count.
    cache.insert(address(4), picture(212)); // about twice the bytes of one
    // 212 x 212 x 4 is 179,776 bytes. Dropping one picture from the full 270,000 frees only
    // 90,000, so two of the three have to go before it fits.
    QVERIFY(cache.usedBytes() <= cache.capacity());
    QVERIFY(cache.contains(address(4)));
    QVERIFY(!cache.contains(address(2)));

    // Shrinking the capacity evicts at once, oldest first.
    cache.setCapacity(one);
    QVERIFY(cache.usedBytes() <= one);
    QCOMPARE(cache.count(), 0); // the newest alone is larger than that
    cache.insert(address(5), picture());
    QCOMPARE(cache.count(), 1);
}

void ThumbnailCacheTest::tooLargeOrNull()
{
    // Exactly the 40,000 bytes of a 100 x 100 picture: one that fills the whole capacity is still
    // kept, while 101 x 101 costs 40,804 and is not.
    ThumbnailCache cache(100 * 100 * 4);
    cache.insert(address(1), picture(100));
    QVERIFY(cache.contains(address(1)));
    cache.insert(address(1), picture(101)); // a replacement that does not fit drops the old one
    QVERIFY(!cache.contains(address(1)));
    cache.insert(address(2), QPixmap());
    QVERIFY(!cache.contains(address(2)));
    QCOMPARE(cache.usedBytes(), 0);
}

void ThumbnailCacheTest::settingsKey_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: not stored
    QTest::addColumn<int>("mib");
    // 8 and 1024 are the ends of the accepted range; a value beyond them is not clamped but gives
    // the default of 64, as a missing or unreadable one does.
    QTest::newRow("absent") << QVariant() << 64;
    QTest::newRow("16") << QVariant(QStringLiteral("16")) << 16;
    QTest::newRow("lowest") << QVariant(8) << 8;
    QTest::newRow("highest") << QVariant(1024) << 1024;
    QTest::newRow("too small") << QVariant(7) << 64;
    QTest::newRow("too large") << QVariant(1025) << 64;
    QTest::newRow("not a number") << QVariant(QStringLiteral("lots")) << 64;
}

void ThumbnailCacheTest::settingsKey()
{
    QFETCH(QVariant, stored);
    QFETCH(int, mib);
    QSettings().remove(QStringLiteral("Cache/thumbnailMemory"));
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("Cache/thumbnailMemory"), stored);
    MainWindow window;
    ThumbnailCache *cache = window.thumbnailProvider()->cache();
    QCOMPARE(cache->capacity(), qint64(mib) * 1024 * 1024);

    // Applied again when the settings change.
    QSettings().setValue(QStringLiteral("Cache/thumbnailMemory"), 32);
    window.applySettings();
    QCOMPARE(cache->capacity(), qint64(32) * 1024 * 1024);
}

QTEST_MAIN(ThumbnailCacheTest)
#include "tst_thumbnailcache.moc"
