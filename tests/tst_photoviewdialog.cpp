#include "modalanswerer.h"
#include "photoviewdialog.h"

#include <QCommandLinkButton>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

QPixmap photo(int w, int h, QColor colour = Qt::gray)
{
    QPixmap p(w, h);
    p.fill(colour);
    return p;
}

} // namespace

class PhotoViewDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void form();
    void navigation();
    void singlePhoto();
    void sizes_data();
    void sizes();
    void extent_data();
    void extent();

private:
    QSize available() const { return QGuiApplication::primaryScreen()->availableGeometry().size(); }
};

void PhotoViewDialogTest::initTestCase()
{
    initTestEnvironment();
}

void PhotoViewDialogTest::form()
{
    const QList<QPixmap> photos {photo(100, 100)};
    PhotoViewDialog dialog(&photos, 0);
    QCOMPARE(dialog.objectName(), QStringLiteral("PhotoViewDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Photos"));
    QVERIFY(dialog.isSizeGripEnabled());
    QVERIFY(!dialog.windowIcon().isNull());
    for (const char *name : {"prevButton", "nextButton"}) {
        auto *button = dialog.findChild<QCommandLinkButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        QCOMPARE(button->minimumWidth(), 32);
        QCOMPARE(button->maximumWidth(), 32);
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->iconSize(), QSize(24, 24));
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    }
    QVERIFY(
        QFile::exists(QStringLiteral(":/qt-project.org/styles/commonstyle/images/left-32.png")));
    auto *prev = dialog.findChild<QCommandLinkButton *>(QStringLiteral("prevButton"));
    auto *next = dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"));
    QCOMPARE(prev->accessibleName(), QStringLiteral("Previous image"));
    QCOMPARE(next->accessibleName(), QStringLiteral("Next image"));
    QCOMPARE(prev->shortcut(), QKeySequence(Qt::Key_Left));
    QCOMPARE(next->shortcut(), QKeySequence(Qt::Key_Right));
    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QVERIFY(area->widgetResizable());
    QCOMPARE(area->alignment(), Qt::AlignCenter);
    QCOMPARE(area->widget()->objectName(), QStringLiteral("photoLabel"));
}

void PhotoViewDialogTest::navigation()
{
    const QList<QPixmap> photos {photo(100, 100, Qt::red), photo(120, 80, Qt::green),
                                 photo(90, 90, Qt::blue)};
    PhotoViewDialog dialog(&photos, 0);
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto *prev = dialog.findChild<QCommandLinkButton *>(QStringLiteral("prevButton"));
    auto *next = dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"));
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("photoLabel"));
    const auto shown = [&] {
        return label->pixmap(Qt::ReturnByValue).cacheKey();
    };

    QVERIFY(!prev->isEnabled());
    QVERIFY(next->isEnabled());
    QCOMPARE(shown(), photos[0].cacheKey());
    QTest::keyClick(&dialog, Qt::Key_Left);
    QTest::qWait(150); // a shortcut's click is animated
    QCOMPARE(shown(), photos[0].cacheKey());
    QTest::keyClick(&dialog, Qt::Key_Right);
    QTRY_COMPARE(shown(), photos[1].cacheKey());
    QVERIFY(prev->isEnabled());
    next->click();
    QCOMPARE(shown(), photos[2].cacheKey());
    QVERIFY(!next->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Right);
    QTest::qWait(150);
    QCOMPARE(shown(), photos[2].cacheKey());

    PhotoViewDialog last(&photos, 2);
    QVERIFY(!last.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"))->isEnabled());
    QVERIFY(last.findChild<QCommandLinkButton *>(QStringLiteral("prevButton"))->isEnabled());
}

void PhotoViewDialogTest::singlePhoto()
{
    const QList<QPixmap> photos {photo(50, 50)};
    PhotoViewDialog dialog(&photos, 0);
    QVERIFY(!dialog.findChild<QCommandLinkButton *>(QStringLiteral("prevButton"))->isEnabled());
    QVERIFY(!dialog.findChild<QCommandLinkButton *>(QStringLiteral("nextButton"))->isEnabled());
}

void PhotoViewDialogTest::sizes_data()
{
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("minimum"); // on an 800 x 600 available area
    QTest::addColumn<bool>("scrollBars");
    QTest::newRow("fits") << QSize(400, 300) << QSize(420, 320) << false;
    QTest::newRow("too large") << QSize(900, 500) << QSize(600, 450) << true;
    QTest::newRow("not loaded") << QSize() << QSize(20, 20) << false;
}

void PhotoViewDialogTest::sizes()
{
    QFETCH(QSize, photo);
    QFETCH(QSize, minimum);
    QFETCH(bool, scrollBars);
    if (available() != QSize(800, 600))
        QSKIP("the rows assume the offscreen platform's 800 x 600 screen");
    const QList<QPixmap> photos {photo.isValid() ? ::photo(photo.width(), photo.height())
                                                 : QPixmap()};
    PhotoViewDialog dialog(&photos, 0);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *area = dialog.findChild<QScrollArea *>(QStringLiteral("scrollArea"));
    QCOMPARE(area->minimumSize(), minimum);
    QCOMPARE(area->horizontalScrollBar()->isVisible(), scrollBars);
    // Centred in the available area, never beyond its left or top edge.
    QCOMPARE(dialog.pos(),
             QPoint(qMax(0, (800 - dialog.width()) / 2), qMax(0, (600 - dialog.height()) / 2)));
}

void PhotoViewDialogTest::extent_data()
{
    QTest::addColumn<int>("photo");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("expected");
    QTest::newRow("small") << 400 << 800 << 420;
    QTest::newRow("exactly three quarters") << 600 << 800 << 620;
    QTest::newRow("just over") << 601 << 800 << 600;
    QTest::newRow("fraction truncated") << 1000 << 601 << 450;
    QTest::newRow("empty") << 0 << 800 << 20;
}

void PhotoViewDialogTest::extent()
{
    QFETCH(int, photo);
    QFETCH(int, screen);
    QTEST(photoAreaExtent(photo, screen), "expected");
}

QTEST_MAIN(PhotoViewDialogTest)
#include "tst_photoviewdialog.moc"
