/*
 * Exercises a table model of records together with its page loader and thumbnail provider against
 * a local HTTPS test server. One network is set up for the whole run, while init() and cleanup()
 * give each test function fresh routes, a fresh provider and a clock that moves only when a test
 * moves it. newModel() builds the model and hands it its first rows, and reading the decoration
 * role stands in for painting a photo cell, which is what makes the provider send requests.
 * Look-ahead, answers and repaints need the event loop, so tests run it before they compare
 * states, signals and the server's request log.
 */
#include "criminaldatamodel.h"
#include "httpsserver.h"
#include "modalanswerer.h"
#include "testnetwork.h"
#include "searchreply.h"
#include "testimages.h"
#include "thumbnailcache.h"
#include "thumbnailprovider.h"

#include <QAbstractItemModelTester>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The addresses go in as pairs, thumbnail first: record(2) holds 2-0-150x150.jpg and then 2-0.jpg.
// Tests rely on this order when they take photoUrls.first() as the thumbnail. With photos at 0 the
// list stays empty, which is how a record without a photo is made.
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

// Ids run on from firstId, so with the default of 0 the id of a record is also its row. The tests
// lean on that: after onServer(), row 7 has its thumbnail at /t/7-150x150.png.
QList<Criminal> records(int count, int firstId = 0)
{
    QList<Criminal> list;
    for (int i = 0; i < count; ++i)
        list << record(firstId + i);
    return list;
}

// The rows of a model whose photo cells dataChanged covered, in order, each once.
QList<int> changedRows(const QSignalSpy &changed)
{
    QList<int> rows;
    // The first two signal arguments are the corners of the changed range, both inclusive, so a
    // signal for rows 2 to 4 adds 2, 3 and 4. Overlapping signals add a row once.
    for (const QList<QVariant> &args : changed)
        for (int row = args.at(0).toModelIndex().row(); row <= args.at(1).toModelIndex().row();
             ++row)
            if (!rows.contains(row))
                rows << row;
    // Answers arrive in no fixed order, so the rows are sorted before a test compares them with a
    // fixed list.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Builds a page body in the form the loader reads: pageJson(2, 100) gives
// [0,[[100,"p"],[101,"p"]]]. A count of 0 would give [0,[]], the body furtherPages() uses for the
// end of the list.
QByteArray pageJson(int count, int firstId)
{
    QByteArray items;
    for (int i = 0; i < count; ++i)
        items += (i ? "," : "") + QByteArray("[") + QByteArray::number(firstId + i) + ",\"p\"]";
    return "[0,[" + items + "]]";
}

} // namespace

// Qt Test finds the private slots by name: init() and cleanup() surround each test function, and
// for cells() each data row as well. cells_data() is no test of its own but supplies the rows for
// cells().
class CriminalDataModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // The server and manager pointers were taken from the network and must not be used after this.
    // It runs after the last cleanup(), which still needs the manager.
    void cleanupTestCase() { network.reset(); }
    void cells_data();
    void cells();
    void descriptionConvertedOnce();
    void headersAndShape();
    void photoCell();
    void lookAhead();
    void siblingRowsRepaint();
    void siblingRowsRepaintAmongMany();
    void evictionAsksAgain();
    void furtherPages();
    void thumbnailStates();
    void failedThumbnailsAfterRetry();
    void searchTexts();

private:
    // The model tester fetches more by itself, so tests that count pages go without it; it also
    // reads every cell, so tests that count thumbnail requests go without it too.
    CriminalDataModel *newModel(const QList<Criminal> &data, int total, bool tester = true);
    // The records with their thumbnails on the test server, at /t/<id>-150x150.png.
    QList<Criminal> onServer(QList<Criminal> data) const;
    int requestsFor(const QUrl &url) const;
    QPixmap shown(CriminalDataModel *model, int row) const
    {
        return model->index(row, 0).data(Qt::DecorationRole).value<QPixmap>();
    }

    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
    // Made anew in init() and deleted in cleanup(), so no cached thumbnail or remembered failure
    // passes from one test to the next.
    ThumbnailProvider *provider = nullptr;
    // Counted in milliseconds and read through the lambda set in init(). Adding to it lets a retry
    // delay pass without waiting.
    qint64 now = 0; // the provider's clock
};

void CriminalDataModelTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
    manager = network->manager();
}

void CriminalDataModelTest::init()
{
    // The reset comes before the route, so that a test starts from the default picture whatever
    // routes the previous test left behind.
    network->reset();
    // Serves the same picture for every path under /t/. A test can still set a route for one full
    // path, such as /t/0-150x150.png, which then takes precedence for that thumbnail alone.
    server->setRoute("/t/", HttpsServer::Route::picture(pngOf(Qt::darkCyan)));
    provider = new ThumbnailProvider(manager, this);
    now = 0;
    // The lambda reads the member at each call instead of copying its value, so a later change of
    // now reaches the provider.
    provider->setClock([this] { return now; });
}

void CriminalDataModelTest::cleanup()
{
    // Models are children of the test object and are still alive here; only the provider goes.
    // Waiting for the replies afterwards keeps a late answer from one test out of the request
    // counts of the next.
    delete provider;
    QVERIFY(waitForReplies(manager));
}

// Works on its own copy of the list and replaces whatever addresses a record had, so a record made
// without photos gets a pair too. Tests that need a row without a photo, or rows with a shared
// address, change the result afterwards.
QList<Criminal> CriminalDataModelTest::onServer(QList<Criminal> data) const
{
    for (Criminal &c : data) {
        const QByteArray path = "/t/" + QByteArray::number(c.id);
        c.photoUrls = {QUrl(QString::fromLatin1(server->baseUrl() + path + "-150x150.png")),
                       QUrl(QString::fromLatin1(server->baseUrl() + path + ".png"))};
    }
    return data;
}

// Compares paths only and counts a request whatever its answer was, so a 404 and its later
// repetition make 2.
int CriminalDataModelTest::requestsFor(const QUrl &url) const
{
    int count = 0;
    for (const HttpsServer::Request &request : server->requests())
        count += request.path == url.path().toLatin1();
    return count;
}

// The loader's offset is set to the number of rows handed over, so the first further page follows
// on from them: 20 records lead to a request for /c/S/20. A total above the number of rows is what
// lets the model fetch more. The tester is attached once the rows are in place, reports violations
// as test failures and is deleted with the model.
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
    // These lengths lie around the limit of 512 characters for a displayed description. 511 and
    // 512 are shown whole, while 513 is cut to 512 characters plus an ellipsis; the tooltip keeps
    // the full text.
    const QString a511(511, QLatin1Char('a')), a512(512, QLatin1Char('a')),
        a513(513, QLatin1Char('a'));
    QTest::newRow("description 511") << 5 << a511 << a511 << a511;
    QTest::newRow("description 512") << 5 << a512 << a512 << a512;
    QTest::newRow("description 513") << 5 << a513 << a512 + QChar(0x2026) << a513;
    // The break becomes a newline, giving 511 + 1 + 2 = 514 characters. Cutting at 512 leaves the
    // newline at the end, and trimming removes it, so the ellipsis follows the last b directly and
    // not on a line of its own.
    QTest::newRow("description cut then trimmed")
        << 5 << QString(511, QLatin1Char('b')) + QStringLiteral("<br>cc")
        << QString(511, QLatin1Char('b')) + QChar(0x2026)
        << QString(511, QLatin1Char('b')) + QStringLiteral("\ncc");
    QTest::newRow("description html")
        << 5 << QStringLiteral("<p> Tall, <b>dark</b> </p>") << QStringLiteral("Tall, dark")
        << QStringLiteral("Tall, dark");
    // A no-break space counts as white space here, so a description made only of markup and spaces
    // ends up empty in both cell and tooltip.
    QTest::newRow("description white space only")
        << 5 << QStringLiteral("<p>&nbsp; </p><br/>") << QString() << QString();
    // The display text breaks the address into lines but keeps "B, 12" together on one of them.
    // The tooltip has the address as it came.
    QTest::newRow("address") << 3 << QStringLiteral("A, B, 12, C")
                             << QStringLiteral("A,\nB, 12,\nC") << QStringLiteral("A, B, 12, C");
    QTest::newRow("phone") << 4 << QStringLiteral("1, 2, 3") << QStringLiteral("1\n2\n3")
                           << QStringLiteral("1, 2, 3");
    // Spaces inside a number become no-break spaces, so that a narrow column cannot wrap in the
    // middle of it. The tooltip keeps ordinary spaces.
    QTest::newRow("phone numbers kept whole")
        << 4 << QStringLiteral("+380 85 772-20-29, +7 1")
        << QStringLiteral("+380\u00a085\u00a0772-20-29\n+7\u00a01")
        << QStringLiteral("+380 85 772-20-29, +7 1");
    // A comma alone does not separate numbers; it takes a comma followed by a space to start a new
    // line.
    QTest::newRow("phone without spaces")
        << 4 << QStringLiteral("1,2") << QStringLiteral("1,2") << QStringLiteral("1,2");
    // Guards against building the text with chained arg() calls, which would take the %1 inside a
    // name for a place marker and put the second name there. The name, an empty line and the
    // transliterated name must come out untouched.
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
    // Starting from a filled record leaves the other columns with ordinary content, so only the
    // column under test varies. The transliterated name is the "Latin" that the name row expects.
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
    // Only the photo column has a picture, and the absence of an edit value keeps text cells from
    // offering one to an editor.
    QVERIFY(!cell.data(Qt::DecorationRole).isValid());
    QVERIFY(!cell.data(Qt::EditRole).isValid());
}

void CriminalDataModelTest::descriptionConvertedOnce()
{
    Criminal c = record(1);
    c.description = QStringLiteral("<p>  </p>");
    CriminalDataModel *model = newModel({c}, 1);
    QCOMPARE(model->index(0, 5).data().toString(), QString());
    // This points at the record inside the model, not at a copy, so the change below reaches what
    // the next data() call reads.
    Criminal *stored = model->criminal(0);
    // Empty and null differ here. A description without text must be cached as an empty, non-null
    // string; if it stayed null, it could not be told from one that has not been converted yet.
    QVERIFY(!stored->plainDescription.isNull());
    // A changed source shows that the cached text is used, not a new conversion.
    stored->description = QStringLiteral("<p>changed</p>");
    QCOMPARE(model->index(0, 5).data().toString(), QString());
    QCOMPARE(model->index(0, 5).data(Qt::ToolTipRole).toString(), QString());
}

void CriminalDataModelTest::headersAndShape()
{
    // 3 rows out of 10 leave more to fetch. The tester may already have asked for a page, but its
    // answer needs the event loop, which does not run in this test, so the row count stays at 3.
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
    // In a table no cell has children, so a valid parent reports no rows, no columns and nothing
    // to fetch. A view that got the top-level counts here would treat the table as a tree.
    const QModelIndex valid = model->index(0, 0);
    QCOMPARE(model->rowCount(valid), 0);
    QCOMPARE(model->columnCount(valid), 0);
    QVERIFY(!model->canFetchMore(valid));
    QVERIFY(!model->data(QModelIndex()).isValid());
    QVERIFY(!(model->flags(valid) & Qt::ItemIsEditable));
}

void CriminalDataModelTest::photoCell()
{
    // Row 0 has no photo at all and row 1 has one. The two must show different pictures, since
    // only row 1 has something to wait for.
    CriminalDataModel *model = newModel({record(1, 0), record(2)}, 2);
    // Without a provider, the placeholder: nothing is asked for.
    QCOMPARE(shown(model, 1).cacheKey(), placeholderPhoto().cacheKey());
    QCOMPARE(model->index(1, 0).data(CriminalDataModel::ThumbnailStateRole).toInt(),
             int(CriminalDataModel::ThumbnailNotAsked));
    model->setThumbnailProvider(provider);
    // Equal cache keys mean the very same pixmap, so this checks that the shared picture is handed
    // out and not a new one drawn for the cell.
    const QPixmap none = model->index(0, 0).data(Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(none.size(), QSize(150, 150));
    QCOMPARE(none.cacheKey(), noPhoto().cacheKey());
    QCOMPARE(model->index(0, 0).data(CriminalDataModel::ThumbnailStateRole).toInt(),
             int(CriminalDataModel::NoThumbnail));
    QVERIFY(!model->index(0, 0).data(Qt::ToolTipRole).isValid());
    QVERIFY(!model->index(0, 0).data(Qt::DisplayRole).isValid());
    // Row 0 has no address to ask for, and row 1 has not been painted here since the provider was
    // set.
    QCOMPARE(provider->imageLoader()->transfersUnderWay(), 0);
    QCOMPARE(model->index(1, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("https://photos.test/2-0-150x150.jpg"));
}

void CriminalDataModelTest::lookAhead()
{
    CriminalDataModel *model = newModel(onServer(records(30)), 30, false);
    model->setThumbnailProvider(provider);
    // Reading the state must not itself ask for a thumbnail. asked() depends on this, as it goes
    // through all the rows and would otherwise start the requests it is meant to observe.
    const auto state = [&](int row) {
        return model->index(row, 0).data(CriminalDataModel::ThumbnailStateRole).toInt();
    };
    const auto asked = [&] {
        QList<int> rows;
        for (int row = 0; row < model->rowCount(); ++row)
            if (state(row) != CriminalDataModel::ThumbnailNotAsked)
                rows << row;
        return rows;
    };
    const auto paint = [&](QList<int> painted) {
        for (int row : painted)
            model->index(row, 0).data(Qt::DecorationRole);
    };
    QCOMPARE(shown(model, 0).cacheKey(), placeholderPhoto().cacheKey());
    QCOMPARE(asked(), QList<int> {0}); // the rows ahead after the paint
    // The look-ahead is posted to the event loop, which lets rows painted in one go ask first.
    // Painting row 0 brings in the ten rows after it, so 11 rows in all.
    QCoreApplication::processEvents();
    QCOMPARE(asked(), (QList<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QTRY_COMPARE(server->requestCount(), 11);
    // The painted row went first; the rows ahead waited for it.
    QCOMPARE(server->requests().first().path, QByteArray("/t/0-150x150.png"));
    QTRY_COMPARE(provider->cache()->count(), 11);

    // Rows already held, painted or looked ahead, are not asked again.
    paint({0, 1, 5, 10});
    // Row 10 is the last one held, yet painting it does not bring in rows 11 to 20: a paint that
    // finds its thumbnail in the cache starts no look-ahead.
    QCoreApplication::processEvents();
    QCOMPARE(asked().size(), 11);
    // Rows painted together ask for themselves; the look-ahead takes the rest, once.
    paint({11, 12, 13});
    // Ten rows ahead of row 13 reach row 23, which makes 24 rows asked.
    QCoreApplication::processEvents();
    QCOMPARE(asked(), (QList<int> {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                   12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}));
    paint({29});
    // Row 29 is the last row, so there is nothing ahead of it and only it is added: 24 + 1 = 25.
    QCoreApplication::processEvents();
    QCOMPARE(asked().size(), 25);
    paint({25});
    // Row 25 adds itself and rows 26 to 28, since row 29 is already held: 25 + 4 = 29. Row 24 lies
    // before the painted row and is left out.
    QCoreApplication::processEvents();
    QCOMPARE(asked().size(), 29);
    QTRY_COMPARE(provider->cache()->count(), 29);
    // Checks at the server that no row was asked for twice, and that row 24, neither painted nor
    // looked ahead to, was not asked for at all.
    for (int row = 0; row < 30; ++row)
        QVERIFY2(requestsFor(model->criminal(row)->photoUrls.first()) == (row == 24 ? 0 : 1),
                 QByteArray::number(row).constData());
}

// Rows that share an address share one request, and its answer repaints each of them.
void CriminalDataModelTest::siblingRowsRepaint()
{
    QList<Criminal> data = onServer(records(4));
    // A row without a photo between two that share an address shows whether the repaint spills
    // over: a range from row 0 to row 2 would wrongly include it.
    data[1].photoUrls = PhotoAddresses();
    data[2].photoUrls = data[0].photoUrls;
    data[3].photoUrls = data[0].photoUrls;
    const QUrl shared = data[0].photoUrls.first();
    // Red differs from the default picture, so a match in the cells proves that this address was
    // shown.
    server->setRoute("/t/0-150x150.png", HttpsServer::Route::picture(pngOf(Qt::red)));
    CriminalDataModel *model = newModel(data, 4, false);
    model->setThumbnailProvider(provider);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    shown(model, 0);
    shown(model, 2);
    QTRY_VERIFY(provider->cache()->contains(shared));
    QCOMPARE(changedRows(changed), (QList<int> {0, 2})); // row 3 shows it once painted
    for (const QList<QVariant> &args : changed)
        QCOMPARE(args.at(2).value<QVector<int>>(),
                 (QVector<int> {Qt::DecorationRole, Qt::AccessibleTextRole}));
    for (int row : {0, 2, 3})
        QCOMPARE(shown(model, row).toImage().pixelColor(75, 75), QColor(Qt::red));
    // Painting row 3 takes the picture from the cache, so it causes neither a further signal nor a
    // second request.
    QCOMPARE(changedRows(changed), (QList<int> {0, 2}));
    QCOMPARE(requestsFor(shared), 1);
}

// However many rows have been shown (what the model noted merges as it grows), a change
// reaches exactly the rows that show the address.
void CriminalDataModelTest::siblingRowsRepaintAmongMany()
{
    HttpsServer::Route missing;
    missing.status = 404;
    server->setRoute("/t/0-150x150.png", missing);
    QList<Criminal> data = onServer(records(1000));
    const PhotoAddresses failing = data[0].photoUrls;
    const PhotoAddresses other = data[1].photoUrls;
    // Picked to include a near pair with a gap (0 and 2), direct neighbours (300 and 301) and the
    // last row, where merged or rounded ranges would go wrong first.
    const QList<int> sharing {0, 2, 300, 301, 700, 999};
    for (int row = 0; row < data.size(); ++row)
        data[row].photoUrls = sharing.contains(row) ? failing : other;
    CriminalDataModel *model = newModel(data, int(data.size()), false);
    model->setThumbnailProvider(provider);
    for (int row = 0; row < data.size(); ++row)
        shown(model, row);
    // Both addresses must have settled before the spy is attached; otherwise the repaints from
    // their answers would be mixed with those from forgetFailures().
    QTRY_COMPARE(provider->state(failing.first()), ThumbnailProvider::Failed);
    QTRY_COMPARE(provider->state(other.first()), ThumbnailProvider::Loaded);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Only the failed address changes its state, so the rows with the loaded picture must not be
    // repainted.
    provider->forgetFailures();
    QCOMPARE(changedRows(changed), sharing);
}

void CriminalDataModelTest::evictionAsksAgain()
{
    // Room for two 150×150 thumbnails; rows 3 and 4 share one address.
    provider->setCapacity(2 * 150 * 150 * 4 + 100);
    QList<Criminal> data = onServer(records(5));
    data[4].photoUrls = data[3].photoUrls;
    const QUrl url3 = data[3].photoUrls.first();
    CriminalDataModel *model = newModel(data, 5, false);
    model->setThumbnailProvider(provider);
    ThumbnailCache *cache = provider->cache();
    shown(model, 0); // asks for rows 0 to 4
    QCoreApplication::processEvents();
    QTRY_COMPARE(server->requestCount(), 4); // row 4's address is row 3's, asked once
    // Every answer in, decoded ones too.
    QTRY_VERIFY(std::none_of(data.cbegin(), data.cend(), [&](const Criminal &c) {
        return provider->state(c.photoUrls.first()) == ThumbnailProvider::Loading;
    }));
    // Four different thumbnails were loaded and two fit, so two have been evicted by now.
    QCOMPARE(cache->count(), 2);
    QVERIFY(cache->usedBytes() <= cache->capacity());

    // Evicted: the placeholder, and the row asks again, once, when painted.
    int evicted = -1;
    // Which thumbnails stay depends on the order of the answers, so an evicted row is looked up
    // instead of assumed. Rows 0 to 3 cover all four addresses.
    for (int row = 0; row < 4 && evicted < 0; ++row)
        if (!cache->contains(model->criminal(row)->photoUrls.first()))
            evicted = row;
    QVERIFY(evicted >= 0);
    const QUrl url = model->criminal(evicted)->photoUrls.first();
    QCOMPARE(shown(model, evicted).cacheKey(), placeholderPhoto().cacheKey());
    // The second paint falls while the new request is under way and must not send another. The
    // count of 2 below is the first request plus this one repetition.
    QCOMPARE(shown(model, evicted).cacheKey(), placeholderPhoto().cacheKey());
    QTRY_VERIFY(cache->contains(url));
    QCOMPARE(requestsFor(url), 2);
    QCOMPARE(shown(model, evicted).toImage().pixelColor(75, 75), QColor(Qt::darkCyan));
    // Checked only when this thumbnail is among those kept. Both rows then show one cached pixmap
    // and not a copy for each.
    if (cache->contains(url3))
        QCOMPARE(shown(model, 4).cacheKey(), shown(model, 3).cacheKey());
    QVERIFY(cache->usedBytes() <= cache->capacity());
}

void CriminalDataModelTest::furtherPages()
{
    server->clearRequests();
    CriminalDataModel *model = newModel(records(20), 45, false);
    QSignalSpy about(model, &CriminalDataModel::aboutToFetchMoreData);
    QSignalSpy fetched(model, &CriminalDataModel::dataFeteched);
    QSignalSpy failed(model, &CriminalDataModel::fetchFailed);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    // Kept to show later that adding rows does not move the records already there, since callers
    // may hold on to a pointer from criminal().
    Criminal *first = model->criminal(0);

    HttpsServer::Route broken;
    broken.status = 503;
    server->setRoute("/c/S/20", broken);
    // The first attempt meets a 503. The row count must stay at 20 and fetching must remain
    // possible, so that the next call asks for the same page again.
    model->fetchMore(QModelIndex());
    model->fetchMore(QModelIndex()); // the view asking again before the answer: one request
    QCOMPARE(about.count(), 1);
    QVERIFY2(waitUntil([&] { return failed.count() == 1; }), server->requests().value(0).path);
    QVERIFY(!failed[0][0].toString().isEmpty());
    QVERIFY(model->canFetchMore(QModelIndex()));
    QCOMPARE(model->rowCount(), 20);

    HttpsServer::Route page;
    // Ids 100 to 119 differ from the row numbers, so criminal(20)->id being 100 shows that the
    // page was added behind the 20 existing rows.
    page.body = pageJson(20, 100);
    server->setRoute("/c/S/20", page);
    model->fetchMore(QModelIndex());
    QVERIFY(waitUntil([&] { return fetched.count() == 1; }));
    QVERIFY(waitForReplies(manager)); // a second request for the page would be answered too
    QCOMPARE(model->rowCount(), 40);
    int pageRequests = 0;
    for (const HttpsServer::Request &request : server->requests())
        pageRequests += request.path == "/c/S/20";
    QCOMPARE(pageRequests, 2); // the failed one and its repetition
    QCOMPARE(inserted.count(), 1); // one insertion per page
    // First and last row of the insertion, both inclusive: 20 new rows after rows 0 to 19 are rows
    // 20 to 39.
    QCOMPARE(inserted[0][1].toInt(), 20);
    QCOMPARE(inserted[0][2].toInt(), 39);
    QCOMPARE(model->criminal(20)->id, 100);
    QCOMPARE(model->criminal(0), first); // records keep their address
    QVERIFY(model->canFetchMore(QModelIndex()));

    // The total promised 45 rows and 40 are there, but an empty page overrules the total;
    // otherwise a view would go on asking for rows that do not come. No dataFeteched signal is
    // sent for it.
    HttpsServer::Route empty;
    empty.body = "[0,[]]";
    server->setRoute("/c/S/40", empty);
    model->fetchMore(QModelIndex());
    QTRY_VERIFY(!model->canFetchMore(QModelIndex())); // an empty page ends the list
    QCOMPARE(server->requests().last().path, QByteArray("/c/S/40"));
    QCOMPARE(fetched.count(), 1);
    QCOMPARE(model->rowCount(), 40);
    model->fetchMore(model->index(0, 0)); // a valid parent asks nothing
    // One for the failed page, one for its repetition and one for the empty page. The doubled call
    // at the start and the call with a valid parent add none.
    QCOMPARE(about.count(), 3);
}

void CriminalDataModelTest::thumbnailStates()
{
    // Rows 0 and 1 share a photo that fails; row 2's does not.
    QList<Criminal> data = onServer(records(3));
    data[1].photoUrls = data[0].photoUrls;
    const QUrl broken = data[0].photoUrls.first();
    HttpsServer::Route missing;
    missing.status = 404;
    server->setRoute("/t/0-150x150.png", missing);
    CriminalDataModel *model = newModel(data, 3, false);
    model->setThumbnailProvider(provider);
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
    // Different cache keys alone would not do, as two pixmaps drawn alike have different keys too.
    // This compares the pixels, so the user can really see a difference.
    QVERIFY(failedPhoto().toImage() != placeholderPhoto().toImage());

    QCOMPARE(state(0), int(CriminalDataModel::ThumbnailNotAsked));
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QCOMPARE(shown(model, 0).cacheKey(), placeholderPhoto().cacheKey());
    QCOMPARE(state(0), int(CriminalDataModel::ThumbnailLoading));
    // Row 1 has not been painted yet but already counts as loading, because the state belongs to
    // the address and not to the row.
    QCOMPARE(state(1), int(CriminalDataModel::ThumbnailLoading));
    QCOMPARE(shown(model, 1).cacheKey(), placeholderPhoto().cacheKey()); // on screen too
    QCOMPARE(spoken(1), QStringLiteral("Photo loading"));
    QTRY_COMPARE(state(0), int(CriminalDataModel::ThumbnailFailed));
    QCOMPARE(spoken(1), QStringLiteral("Photo could not be loaded"));
    QVERIFY(changed.last().at(2).value<QVector<int>>().contains(Qt::AccessibleTextRole));
    QCOMPARE(changedRows(changed).mid(0, 2), (QList<int> {0, 1})); // row 2 looked ahead
    QCOMPARE(provider->state(broken), ThumbnailProvider::Failed);

    // Neither row asks again, painted or not, until the retry delay has passed.
    now += 29999;
    QCOMPARE(shown(model, 0).cacheKey(), failedPhoto().cacheKey());
    QCOMPARE(shown(model, 1).cacheKey(), failedPhoto().cacheKey());
    QCOMPARE(state(1), int(CriminalDataModel::ThumbnailFailed));
    QCoreApplication::processEvents(); // the look-ahead the paint posted
    QVERIFY(waitForReplies(manager)); // and whatever was asked, answered
    QCOMPARE(requestsFor(broken), 1);

    // Painted once the delay is over: asked again, the loading picture meanwhile.
    server->setRoute("/t/0-150x150.png", HttpsServer::Route::picture(pngOf(Qt::red)));
    now += 1;
    // Once the delay is over the failure no longer counts, but reading the state sends nothing.
    // The paint on the next line does, and it turns both rows back to loading.
    QCOMPARE(state(1), int(CriminalDataModel::ThumbnailNotAsked));
    QCOMPARE(shown(model, 1).cacheKey(), placeholderPhoto().cacheKey());
    QCOMPARE(state(0), int(CriminalDataModel::ThumbnailLoading));
    QTRY_COMPARE(state(0), int(CriminalDataModel::ThumbnailLoaded));
    QCOMPARE(shown(model, 0).toImage().pixelColor(75, 75), QColor(Qt::red));
    QCOMPARE(requestsFor(broken), 2);
    QCOMPARE(spoken(1), QStringLiteral("Photo"));
    // Text cells speak their text; only the picture needs words of its own.
    QVERIFY(model->index(1, 1).data(Qt::AccessibleTextRole).isNull());

    // This model has no provider, which shows that the text for a missing photo depends on the
    // record alone.
    CriminalDataModel *none = newModel({record(1, 0)}, 1);
    QCOMPARE(none->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("No photo"));
}

// The clock stands still in this test, so the retry delay cannot explain a second thumbnail
// request. What permits it is a further page that arrives; one that fails does not.
void CriminalDataModelTest::failedThumbnailsAfterRetry()
{
    HttpsServer::Route missing;
    missing.status = 404;
    server->setRoute("/t/", missing);
    CriminalDataModel *model = newModel(onServer(records(20)), 45, false);
    model->setThumbnailProvider(provider);
    QSignalSpy failed(model, &CriminalDataModel::fetchFailed);
    QSignalSpy fetched(model, &CriminalDataModel::dataFeteched);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const QUrl url = model->criminal(19)->photoUrls.first();
    // Row 19 is the last row, so the look-ahead finds nothing and this is the only thumbnail asked
    // for.
    shown(model, 19);
    QTRY_COMPARE(provider->state(url), ThumbnailProvider::Failed);

    HttpsServer::Route broken;
    broken.status = 503;
    server->setRoute("/c/S/20", broken);
    model->fetchMore(QModelIndex());
    QVERIFY(waitUntil([&] { return failed.count() == 1; }));
    // Drops the repaints from the first failure, so that the check further down sees only what the
    // page fetches caused.
    changed.clear();
    shown(model, 19);
    QCOMPARE(requestsFor(url), 1);

    HttpsServer::Route page;
    page.body = pageJson(20, 100);
    server->setRoute("/c/S/20", page);
    model->fetchMore(QModelIndex());
    QVERIFY(waitUntil([&] { return fetched.count() == 1; }));
    // The failed row is repainted and, painted, asked for at once.
    QCOMPARE(changedRows(changed), QList<int> {19});
    QCOMPARE(shown(model, 19).cacheKey(), placeholderPhoto().cacheKey());
    // The second request comes although the clock has not moved, so the failure was forgotten and
    // did not merely expire.
    QTRY_COMPARE(requestsFor(url), 2);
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
    // Search gets the text without the layout of the cells: the names are joined by one newline
    // instead of an empty line, and address and phone keep their commas and ordinary spaces. A
    // search for "1, 2" would not match the broken lines of the display text.
    const auto text = [&](int column) {
        return model->index(0, column).data(CriminalDataModel::SearchTextRole);
    };
    QVERIFY(!text(0).isValid());
    QCOMPARE(text(1).toString(), QStringLiteral("Коваленко\nKovalenko"));
    QCOMPARE(text(3).toString(), QStringLiteral("A, B, 12, C"));
    QCOMPARE(text(4).toString(), QStringLiteral("1, 2"));
    QCOMPARE(text(5).toString(), QStringLiteral("Tall, dark"));
    QCOMPARE(model->plainDescriptionOf(0), QStringLiteral("Tall, dark"));
    // Row 1 does not exist in a model with one record; the answer is an empty text.
    QCOMPARE(model->plainDescriptionOf(1), QString());

    auto *loader = new DataLoader(manager);
    loader->name = QStringLiteral(" Коваленко ");
    loader->country = QStringLiteral("Украина");
    loader->phone = QStringLiteral("  ");
    loader->description = QStringLiteral("tall");
    // No records are set, so the texts come from the loader's search fields alone. They are
    // trimmed, and a field with only spaces is left out, so the phone gives no entry and three
    // texts remain.
    CriminalDataModel query(loader);
    QCOMPARE(query.queryTexts(),
             (QStringList {QStringLiteral("Коваленко"), QStringLiteral("Украина"),
                           QStringLiteral("tall")}));
}

// Pixmaps need a GUI application object, which this macro creates before it runs the tests.
QTEST_MAIN(CriminalDataModelTest)
#include "tst_criminaldatamodel.moc"
