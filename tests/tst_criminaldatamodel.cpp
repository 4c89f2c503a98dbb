#include "criminaldatamodel.h"
#include "httpsserver.h"
#include "modalanswerer.h"
#include "searchreply.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

Criminal record(int id, int photos = 1)
{
    Criminal c;
    c.id = id;
    c.name = QStringLiteral("Name %1").arg(id);
    for (int i = 0; i < photos; ++i) {
        c.photoUrls << QUrl(QStringLiteral("https://photos.test/%1-%2-150x150.jpg").arg(id).arg(i))
                    << QUrl(QStringLiteral("https://photos.test/%1-%2.jpg").arg(id).arg(i));
    }
    return c;
}

QList<Criminal> records(int count, int firstId = 0)
{
    QList<Criminal> list;
    for (int i = 0; i < count; ++i)
        list << record(firstId + i);
    return list;
}

QByteArray pageJson(int count, int firstId)
{
    QByteArray items;
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + QByteArray("[") + QByteArray::number(firstId + i) + ",\"p\"]";
    return "[0,[" + items + "]]";
}

} // namespace

class CriminalDataModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { delete server; }
    void cells_data();
    void cells();
    void descriptionConvertedOnce();
    void headersAndShape();
    void photoCell();
    void lookAhead();
    void setPhoto();
    void evictionAsksAgain();
    void furtherPages();
    void thumbnailStates();
    void failedThumbnailsAfterRetry();
    void searchTexts();

private:
    // The model tester fetches more by itself, so tests that count pages go without it.
    CriminalDataModel *newModel(const QList<Criminal> &data, int total, bool tester = true);
    HttpsServer *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
};

void CriminalDataModelTest::initTestCase()
{
    initTestEnvironment();
    HttpsServer::trustTestCa();
    server = new HttpsServer;
    manager = new QNetworkAccessManager(this);
}

CriminalDataModel *CriminalDataModelTest::newModel(const QList<Criminal> &data, int total,
                                                   bool tester)
{
    auto *loader = new DataLoader(manager);
    loader->server = server->hostAndPort();
    loader->offset = data.size();
    auto *model = new CriminalDataModel(loader);
    model->setParent(this);
    model->setCriminals(data, total);
    if (tester)
        new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                     model);
    return model;
}

void CriminalDataModelTest::cells_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("toolTip");
    const QString a511(511, QLatin1Char('a')), a512(512, QLatin1Char('a')),
        a513(513, QLatin1Char('a'));
    QTest::newRow("description 511") << 5 << a511 << a511 << a511;
    QTest::newRow("description 512") << 5 << a512 << a512 << a512;
    QTest::newRow("description 513") << 5 << a513 << a512 + QChar(0x2026) << a513;
    QTest::newRow("description cut then trimmed")
        << 5 << QString(511, QLatin1Char('b')) + QStringLiteral("<br>cc")
        << QString(511, QLatin1Char('b')) + QChar(0x2026)
        << QString(511, QLatin1Char('b')) + QStringLiteral("\ncc");
    QTest::newRow("description html")
        << 5 << QStringLiteral("<p> Tall, <b>dark</b> </p>") << QStringLiteral("Tall, dark")
        << QStringLiteral("Tall, dark");
    QTest::newRow("description white space only")
        << 5 << QStringLiteral("<p>&nbsp; </p><br/>") << QString() << QString();
    QTest::newRow("address") << 3 << QStringLiteral("A, B, 12, C")
                             << QStringLiteral("A,\nB, 12,\nC") << QStringLiteral("A, B, 12, C");
    QTest::newRow("phone") << 4 << QStringLiteral("1, 2, 3") << QStringLiteral("1\n2\n3")
                           << QStringLiteral("1, 2, 3");
    QTest::newRow("phone without spaces")
        << 4 << QStringLiteral("1,2") << QStringLiteral("1,2") << QStringLiteral("1,2");
    QTest::newRow("name with %1") << 1 << QStringLiteral("100%1 %2")
                                  << QStringLiteral("100%1 %2\n\nLatin")
                                  << QStringLiteral("100%1 %2\n\nLatin");
    QTest::newRow("country") << 2 << QStringLiteral("Україна") << QStringLiteral("Україна")
                             << QStringLiteral("Україна");
}

void CriminalDataModelTest::cells()
{
    QFETCH(int, column);
    QFETCH(QString, input);
    Criminal c = record(1);
    c.transliteratedName = QStringLiteral("Latin");
    switch (column) {
    case 1:
        c.name = input;
        break;
    case 2:
        c.country = input;
        break;
    case 3:
        c.address = input;
        break;
    case 4:
        c.phone = input;
        break;
    case 5:
        c.description = input;
        break;
    }
    CriminalDataModel *model = newModel({c}, 1);
    const QModelIndex cell = model->index(0, column);
    QTEST(cell.data(Qt::DisplayRole).toString(), "display");
    QTEST(cell.data(Qt::ToolTipRole).toString(), "toolTip");
    QVERIFY(!cell.data(Qt::DecorationRole).isValid());
    QVERIFY(!cell.data(Qt::EditRole).isValid());
}

void CriminalDataModelTest::descriptionConvertedOnce()
{
    Criminal c = record(1);
    c.description = QStringLiteral("<p>  </p>");
    CriminalDataModel *model = newModel({c}, 1);
    QCOMPARE(model->index(0, 5).data().toString(), QString());
    Criminal *stored = model->criminal(0);
    QVERIFY(!stored->plainDescription.isNull());
    // A changed source shows that the cached text is used, not a new conversion.
    stored->description = QStringLiteral("<p>changed</p>");
    QCOMPARE(model->index(0, 5).data().toString(), QString());
    QCOMPARE(model->index(0, 5).data(Qt::ToolTipRole).toString(), QString());
}

void CriminalDataModelTest::headersAndShape()
{
    CriminalDataModel *model = newModel(records(3), 10);
    const QStringList expected {"Photo", "Name", "Country", "Address", "Phone", "Description"};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(model->headerData(i, Qt::Horizontal).toString(), expected[i]);
    QVERIFY(!model->headerData(6, Qt::Horizontal).isValid());
    QVERIFY(!model->headerData(0, Qt::Vertical).isValid());
    QVERIFY(!model->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->columnCount(), 6);
    QVERIFY(model->canFetchMore(QModelIndex()));
    const QModelIndex valid = model->index(0, 0);
    QCOMPARE(model->rowCount(valid), 0);
    QCOMPARE(model->columnCount(valid), 0);
    QVERIFY(!model->canFetchMore(valid));
    QVERIFY(!model->data(QModelIndex()).isValid());
    QVERIFY(!(model->flags(valid) & Qt::ItemIsEditable));
}

void CriminalDataModelTest::photoCell()
{
    CriminalDataModel *model = newModel({record(1, 0), record(2)}, 2);
    QSignalSpy need(model, &CriminalDataModel::needImage);
    const QPixmap none = model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(none.size(), QSize(150, 150));
    QCOMPARE(none.cacheKey(), noPhoto().cacheKey());
    QCOMPARE(model->index(0, 0).data(CriminalDataModel::ThumbnailStateRole).toInt(),
             int(CriminalDataModel::NoThumbnail));
    QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model->index(0, 0).data(Qt::DisplayRole).isValid());
    QCOMPARE(need.count(), 0);
    QCOMPARE(model->index(1, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("https://photos.test/2-0-150x150.jpg"));
}

void CriminalDataModelTest::lookAhead()
{
    CriminalDataModel *model = newModel(records(30), 30);
    QSignalSpy need(model, &CriminalDataModel::needImage);
    const auto rows = [&](bool lookAhead) {
        QList<int> list;
        for (const QList<QVariant> &args : need)
            if (args.at(2).toBool() == lookAhead)
                list << args.at(0).toInt();
        return list;
    };
    const auto paint = [&](QList<int> painted) {
        for (int row : painted)
            model->index(row, 0).data(Qt::DecorationRole);
        QCoreApplication::processEvents(); // the view's paint has ended
    };
    const QPixmap shown = model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(shown.cacheKey(), placeholderPhoto().cacheKey());
    QCOMPARE(rows(false), QList<int> {0});
    QCOMPARE(rows(true), QList<int>()); // after the paint
    QCoreApplication::processEvents();
    QCOMPARE(rows(true), (QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QCOMPARE(need[3][1].toUrl(), QUrl(QStringLiteral("https://photos.test/3-0-150x150.jpg")));
    need.clear();
    // Rows already asked for, painted or looked ahead, are not asked again.
    paint({0, 1, 5, 10});
    QCOMPARE(need.count(), 0);
    // Rows painted together ask for themselves; the look-ahead takes the rest, once.
    paint({11, 12, 13});
    QCOMPARE(rows(false), (QList<int> {11, 12, 13}));
    QCOMPARE(rows(true), (QList<int> {14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
    need.clear();
    paint({29});
    QCOMPARE(rows(false), QList<int> {29});
    QCOMPARE(rows(true), QList<int>());
    need.clear();
    paint({25});
    QCOMPARE(rows(true), (QList<int> {26, 27, 28}));
}

void CriminalDataModelTest::setPhoto()
{
    CriminalDataModel *model = newModel({record(1), record(2, 0)}, 2);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QPixmap photo(150, 150);
    photo.fill(Qt::red);
    model->setPhoto(-1, photo);
    model->setPhoto(2, photo);
    model->setPhoto(1, photo); // no photos
    QCOMPARE(changed.count(), 0);
    model->setPhoto(0, photo);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model->index(0, 0));
    QCOMPARE(changed[0][1].toModelIndex(), model->index(0, 0));
    QCOMPARE(changed[0][2].value<QVector<int>>(),
             (QVector<int> {Qt::DecorationRole, Qt::AccessibleTextRole}));
    QCOMPARE(model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().cacheKey(),
             photo.cacheKey());
}

void CriminalDataModelTest::evictionAsksAgain()
{
    // Room for two 150×150 thumbnails; rows 3 and 4 share one address.
    ThumbnailCache cache(2 * 150 * 150 * 4 + 100);
    QList<Criminal> data = records(5);
    data[4].photoUrls = data[3].photoUrls;
    CriminalDataModel *model = newModel(data, 5);
    model->setThumbnailCache(&cache);
    const auto release = qScopeGuard([&] { model->setThumbnailCache(nullptr); });
    QSignalSpy need(model, &CriminalDataModel::needImage);
    const auto shown = [&](int row) {
        return model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().cacheKey();
    };
    QList<QPixmap> photos;
    for (int row = 0; row < 5; ++row) {
        QPixmap photo(150, 150);
        photo.fill(QColor::fromHsv(row * 60, 200, 200));
        photos << photo;
    }
    shown(0); // asks for rows 0 to 4
    QCoreApplication::processEvents();
    QCOMPARE(need.count(), 4); // row 4's address is row 3's, asked once
    need.clear();
    model->setPhoto(0, photos[0]);
    model->setPhoto(1, photos[1]);
    QCOMPARE(shown(0), photos[0].cacheKey());
    model->setPhoto(3, photos[3]); // row 1 is the least recently used
    QCOMPARE(cache.count(), 2);
    QCOMPARE(shown(3), photos[3].cacheKey());
    QCOMPARE(shown(4), photos[3].cacheKey()); // the same picture for the same address
    QCOMPARE(shown(0), photos[0].cacheKey());
    QCOMPARE(need.count(), 0);

    // Evicted: the placeholder, and the row asks again, once, when painted.
    QCOMPARE(shown(1), placeholderPhoto().cacheKey());
    QCOMPARE(need.count(), 1);
    QCOMPARE(need[0][0].toInt(), 1);
    QCOMPARE(need[0][2].toBool(), false);
    QCOMPARE(shown(1), placeholderPhoto().cacheKey());
    QCOMPARE(need.count(), 1);
    model->setPhoto(1, photos[1]);
    QCOMPARE(shown(1), photos[1].cacheKey());
    QVERIFY(cache.usedBytes() <= cache.capacity());

    // A thumbnail that never comes (it failed) is not asked again at every paint.
    need.clear();
    QCOMPARE(shown(2), placeholderPhoto().cacheKey());
    QCOMPARE(need.count(), 0);
}

void CriminalDataModelTest::furtherPages()
{
    server->clearRequests();
    CriminalDataModel *model = newModel(records(20), 45, false);
    QSignalSpy about(model, &CriminalDataModel::aboutToFetchMoreData);
    QSignalSpy fetched(model, &CriminalDataModel::dataFeteched);
    QSignalSpy failed(model, &CriminalDataModel::fetchFailed);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    Criminal *first = model->criminal(0);

    HttpsServer::Route broken;
    broken.status = 503;
    server->setRoute("/c/S/20", broken);
    model->fetchMore(QModelIndex());
    model->fetchMore(QModelIndex()); // the view asking again before the answer: one request
    QCOMPARE(about.count(), 1);
    QVERIFY2(waitUntil([&] { return failed.count() == 1; }), server->requests().value(0).path);
    QVERIFY(!failed[0][0].toString().isEmpty());
    QVERIFY(model->canFetchMore(QModelIndex()));
    QCOMPARE(model->rowCount(), 20);

    HttpsServer::Route page;
    page.body = pageJson(20, 100);
    server->setRoute("/c/S/20", page);
    model->fetchMore(QModelIndex());
    QVERIFY(waitUntil([&] { return fetched.count() == 1; }));
    QTest::qWait(50);
    QCOMPARE(model->rowCount(), 40);
    int pageRequests = 0;
    for (const HttpsServer::Request &request : server->requests())
        pageRequests += request.path == "/c/S/20";
    QCOMPARE(pageRequests, 2); // the failed one and its repetition
    QCOMPARE(inserted.count(), 1); // one insertion per page
    QCOMPARE(inserted[0][1].toInt(), 20);
    QCOMPARE(inserted[0][2].toInt(), 39);
    QCOMPARE(model->criminal(20)->id, 100);
    QCOMPARE(model->criminal(0), first); // records keep their address
    QVERIFY(model->canFetchMore(QModelIndex()));

    HttpsServer::Route empty;
    empty.body = "[0,[]]";
    server->setRoute("/c/S/40", empty);
    model->fetchMore(QModelIndex());
    QTRY_VERIFY(!model->canFetchMore(QModelIndex())); // an empty page ends the list
    QCOMPARE(server->requests().last().path, QByteArray("/c/S/40"));
    QCOMPARE(fetched.count(), 1);
    QCOMPARE(model->rowCount(), 40);
    model->fetchMore(model->index(0, 0)); // a valid parent asks nothing
    QCOMPARE(about.count(), 3);
}

void CriminalDataModelTest::thumbnailStates()
{
    CriminalDataModel *model = newModel(records(3), 3);
    model->thumbnailRetryDelay = 300;
    QSignalSpy need(model, &CriminalDataModel::needImage);
    const auto shown = [&](int row) {
        return model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>().cacheKey();
    };
    const auto state = [&](int row) {
        return model->index(row, 0).data(CriminalDataModel::ThumbnailStateRole).toInt();
    };
    // A screen reader tells the states apart as the eye does.
    const auto spoken = [&](int row) {
        return model->index(row, 0).data(Qt::AccessibleTextRole).toString();
    };
    // Three pictures that tell the states apart.
    QVERIFY(placeholderPhoto().cacheKey() != failedPhoto().cacheKey());
    QVERIFY(placeholderPhoto().cacheKey() != noPhoto().cacheKey());
    QVERIFY(failedPhoto().cacheKey() != noPhoto().cacheKey());
    QCOMPARE(failedPhoto().size(), placeholderPhoto().size());
    QVERIFY(failedPhoto().toImage() != placeholderPhoto().toImage());

    QCOMPARE(state(2), int(CriminalDataModel::ThumbnailNotAsked));
    QCOMPARE(shown(2), placeholderPhoto().cacheKey());
    QCOMPARE(state(2), int(CriminalDataModel::ThumbnailLoading));
    QCOMPARE(spoken(2), QStringLiteral("Photo loading"));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->setPhotoFailed(2);
    QCOMPARE(changed.count(), 1);
    QVERIFY(changed[0][2].value<QVector<int>>().contains(Qt::AccessibleTextRole));
    QCOMPARE(state(2), int(CriminalDataModel::ThumbnailFailed));
    QCOMPARE(spoken(2), QStringLiteral("Photo could not be loaded"));
    need.clear();
    QCOMPARE(shown(2), failedPhoto().cacheKey());
    QCOMPARE(need.count(), 0); // not yet asked again
    model->setPhotoFailed(-1);
    model->setPhotoFailed(3);
    QCOMPARE(changed.count(), 1);

    // Painted once the delay is over: asked again, loading picture meanwhile.
    QTest::qWait(350);
    QCOMPARE(shown(2), placeholderPhoto().cacheKey());
    QCOMPARE(need.count(), 1);
    QCOMPARE(need[0][0].toInt(), 2);
    QPixmap photo(150, 150);
    photo.fill(Qt::red);
    model->setPhoto(2, photo);
    QCOMPARE(state(2), int(CriminalDataModel::ThumbnailLoaded));
    QCOMPARE(shown(2), photo.cacheKey());
    QCOMPARE(spoken(2), QStringLiteral("Photo"));
    // Text cells speak their text; only the picture needs words of its own.
    QVERIFY(model->index(2, 1).data(Qt::AccessibleTextRole).isNull());

    CriminalDataModel *none = newModel({record(1, 0)}, 1);
    QCOMPARE(none->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("No photo"));

    // The look-ahead skips a failed row.
    model->setPhotoFailed(1);
    need.clear();
    model->index(0, 0).data(Qt::DecorationRole);
    QCOMPARE(need.count(), 1);
    QCOMPARE(need[0][0].toInt(), 0);
}

void CriminalDataModelTest::failedThumbnailsAfterRetry()
{
    server->clearRequests();
    CriminalDataModel *model = newModel(records(20), 45, false);
    QSignalSpy need(model, &CriminalDataModel::needImage);
    QSignalSpy failed(model, &CriminalDataModel::fetchFailed);
    QSignalSpy fetched(model, &CriminalDataModel::dataFeteched);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->index(19, 0).data(Qt::DecorationRole);
    model->setPhotoFailed(19);

    HttpsServer::Route broken;
    broken.status = 503;
    server->setRoute("/c/S/20", broken);
    model->fetchMore(QModelIndex());
    QVERIFY(waitUntil([&] { return failed.count() == 1; }));
    changed.clear();
    need.clear();
    model->index(19, 0).data(Qt::DecorationRole);
    QCOMPARE(need.count(), 0);

    HttpsServer::Route page;
    page.body = pageJson(20, 100);
    server->setRoute("/c/S/20", page);
    model->fetchMore(QModelIndex());
    QVERIFY(waitUntil([&] { return fetched.count() == 1; }));
    // The failed row is repainted and, painted, asked for at once.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model->index(19, 0));
    model->index(19, 0).data(Qt::DecorationRole);
    QCOMPARE(need.count(), 1);
    QCOMPARE(need[0][0].toInt(), 19);
}

void CriminalDataModelTest::searchTexts()
{
    Criminal c = record(1);
    c.name = QStringLiteral("Коваленко");
    c.transliteratedName = QStringLiteral("Kovalenko");
    c.address = QStringLiteral("A, B, 12, C");
    c.phone = QStringLiteral("1, 2");
    c.description = QStringLiteral("<p>Tall, <b>dark</b></p>");
    CriminalDataModel *model = newModel({c}, 1);
    const auto text = [&](int column) {
        return model->index(0, column).data(CriminalDataModel::SearchTextRole);
    };
    QVERIFY(!text(0).isValid());
    QCOMPARE(text(1).toString(), QStringLiteral("Коваленко\nKovalenko"));
    QCOMPARE(text(3).toString(), QStringLiteral("A, B, 12, C"));
    QCOMPARE(text(4).toString(), QStringLiteral("1, 2"));
    QCOMPARE(text(5).toString(), QStringLiteral("Tall, dark"));
    QCOMPARE(model->plainDescriptionOf(0), QStringLiteral("Tall, dark"));
    QCOMPARE(model->plainDescriptionOf(1), QString());

    auto *loader = new DataLoader(manager);
    loader->name = QStringLiteral(" Коваленко ");
    loader->country = QStringLiteral("Украина");
    loader->phone = QStringLiteral("  ");
    loader->description = QStringLiteral("tall");
    CriminalDataModel query(loader);
    QCOMPARE(query.queryTexts(),
             (QStringList {QStringLiteral("Коваленко"), QStringLiteral("Украина"),
                           QStringLiteral("tall")}));
}

QTEST_MAIN(CriminalDataModelTest)
#include "tst_criminaldatamodel.moc"
