/*
 * Checks watched searches against a local service that runs as a process of its own: which records
 * count as new, what a failed check leaves alone, how far results are read and how many searches
 * run at once. Each case adds searches to an empty store, runs checkAll() and compares the
 * checker's signals with what the store then holds. The service is shared, so records added by one
 * case are still there for the next, and later cases take their totals from a first check.
 */
#include "httpsserver.h"
#include "modalanswerer.h"
#include "serverprocess.h"
#include "watchchecker.h"
#include "watchstore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Counts the replies under way at once.
class CountingManager : public QNetworkAccessManager
{
public:
    int inFlight = 0;
    int most = 0;
    int requests = 0;

protected:
    // Counts a request when it starts and takes it off when its reply finishes. The increment sits
    // inside qMax, so the peak includes the reply just made.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, data);
        ++requests;
        most = qMax(most, ++inFlight);
        // A reply sends finished() after an error or an abort as well, so failed requests do not
        // stay in the count.
        connect(reply, &QNetworkReply::finished, this, [this] { --inFlight; });
        return reply;
    }
};

// Adds records to the service's data folder as a user of the local service would; returns
// their ids.
QList<int> addRecords(const QString &folder, const QStringList &arguments)
{
    QProcess adding;
    // Puts error output and normal output into one text, so the warning below shows both.
    adding.setProcessChannelMode(QProcess::MergedChannels);
    adding.start(ServerProcess::executable(), QStringList {QStringLiteral("--data"), folder}
                     + QStringList {QStringLiteral("--add-records")} + arguments);
    if (!adding.waitForFinished(60000))
        adding.kill();
    const QString output = QString::fromUtf8(adding.readAll());
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("ids (\\d+) to (\\d+)")).match(output);
    // The exit code alone is not enough: a process that never started has none of its own, but it
    // has printed no ids either. Callers see the failure as an empty list.
    if (adding.exitCode() != 0 || !match.hasMatch()) {
        qWarning("%s", qPrintable(output));
        return {};
    }
    QList<int> ids;
    // Both ends belong to the range: "ids 7 to 9" gives 7, 8 and 9.
    for (int id = match.captured(1).toInt(); id <= match.captured(2).toInt(); ++id)
        ids << id;
    return ids;
}

// Puts ids into one order, so comparisons do not depend on the order in which the service or the
// store returns them.
QList<int> sorted(QList<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<int> sorted(const QSet<int> &ids)
{
    return sorted(QList<int>(ids.begin(), ids.end()));
}

SearchQuery nameQuery(const QString &name)
{
    SearchQuery query;
    query.name = name;
    return query;
}

SearchQuery countryQuery(const QString &country)
{
    SearchQuery query;
    query.country = country;
    return query;
}

} // namespace

class WatchCheckerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exactlyTheMatchingNewRecordsAreNew();
    void failedCheckChangesNothing();
    void readsAtMostMaxHits();
    void atMostTwoSearchesAtOnce();

private:
    bool checkAll();

    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<CountingManager> manager;
    std::unique_ptr<WatchStore> store;
    std::unique_ptr<WatchChecker> checker;
    QTemporaryDir dir;
    int files = 0;
};

void WatchCheckerTest::initTestCase()
{
    initTestEnvironment();
    // A skip in initTestCase() skips all the cases, so none of them runs without a service.
    if (!ServerProcess::isBuilt())
        QSKIP("built without the local service");
    // One service for all cases (each makes a certificate of its own, of the same name).
    ServerProcess::Options options;
    options.records = 300;
    server = std::make_unique<ServerProcess>(options);
    QVERIFY2(server->isRunning(), qPrintable(server->output()));
    // The service makes its own certificate, which nothing vouches for; without this step the
    // checks would fail at the handshake.
    server->trustCertificate();
}

void WatchCheckerTest::init()
{
    QVERIFY(server && server->isRunning());
    manager = std::make_unique<CountingManager>();
    store = std::make_unique<WatchStore>();
    // The folder is shared by all cases, so the counter gives each a database file of its own and
    // no searches are left over.
    QCOMPARE(store->open(dir.filePath(QStringLiteral("watch%1.sqlite").arg(++files))).state,
             WatchStore::OpenState::Opened);
    checker = std::make_unique<WatchChecker>(manager.get(), store.get());
    checker->server = server->hostAndPort();
}

void WatchCheckerTest::cleanup()
{
    // The checker holds plain pointers to the store and the manager, so it has to go before them.
    checker.reset();
    store.reset();
    manager.reset();
}

// Starts a check of all searches and waits until the checker is idle, whether they succeeded or
// failed; false means it was still busy after 30 seconds. This relies on isChecking() being true
// as soon as checkAll() returns, or the wait would end at once.
bool WatchCheckerTest::checkAll()
{
    checker->checkAll();
    return waitUntil([this] { return !checker->isChecking(); }, 30000);
}

void WatchCheckerTest::exactlyTheMatchingNewRecordsAreNew()
{
    // The search is in small letters while the records added below begin with a capital and have
    // further names, so it must match part of a name whatever its case.
    const qint64 byName = store->addSearch(QStringLiteral("Зимородков"),
                                           nameQuery(QStringLiteral("зимородков")));
    const qint64 japan
        = store->addSearch(QStringLiteral("Japan"), countryQuery(QStringLiteral("Япония")));
    const qint64 czechia
        = store->addSearch(QStringLiteral("Czechia"), countryQuery(QStringLiteral("Чехия")));
    QSignalSpy checked(checker.get(), &WatchChecker::searchChecked);
    QVERIFY(checkAll());
    QCOMPARE(checked.size(), 3);
    for (const QList<QVariant> &signal : qAsConst(checked)) {
        QVERIFY(signal.at(2).toBool()); // a first check
        // A first check only sets the starting point. The matches already there are counted in
        // lastTotal but not reported as new.
        QVERIFY(signal.at(1).value<QList<int>>().isEmpty());
    }
    const int japanBefore = store->search(japan)->lastTotal;
    QVERIFY(japanBefore > 0);
    QCOMPARE(store->search(byName)->lastTotal, 0);

    // Three that match the name and not the country, four in Japan of other names.
    const QList<int> named = addRecords(server->dataDirectory(),
                                        {QStringLiteral("3"), QStringLiteral("--record-name"),
                                         QStringLiteral("Зимородков Ян Петрович"),
                                         QStringLiteral("--record-country"),
                                         QStringLiteral("Украина")});
    const QList<int> japanese = addRecords(server->dataDirectory(),
                                           {QStringLiteral("4"), QStringLiteral("--record-country"),
                                            QStringLiteral("Япония")});
    QCOMPARE(named.size(), 3);
    QCOMPARE(japanese.size(), 4);

    checked.clear();
    QVERIFY(checkAll());
    QCOMPARE(checked.size(), 3);
    // Keyed by the search's id, since searches run side by side and may finish in any order.
    QHash<qint64, QList<int>> fresh;
    for (const QList<QVariant> &signal : qAsConst(checked)) {
        QVERIFY(!signal.at(2).toBool());
        fresh.insert(signal.at(0).toLongLong(), sorted(signal.at(1).value<QList<int>>()));
    }
    QCOMPARE(fresh.value(byName), named);
    QCOMPARE(fresh.value(japan), japanese);
    QCOMPARE(fresh.value(czechia), QList<int>());
    QCOMPARE(sorted(store->newIds(byName)), named);
    QCOMPARE(sorted(store->newIds(japan)), japanese);
    QVERIFY(store->newIds(czechia).isEmpty());
    QCOMPARE(store->search(japan)->lastTotal, japanBefore + 4);
    QCOMPARE(store->search(byName)->newHits, 3);
}

void WatchCheckerTest::failedCheckChangesNothing()
{
    const qint64 japan
        = store->addSearch(QStringLiteral("Japan"), countryQuery(QStringLiteral("Япония")));
    QVERIFY(checkAll());
    // A copy of the state after a good check, to which the failed ones are compared.
    const WatchedSearch before = *store->search(japan);
    QVERIFY(before.lastChecked.isValid());
    const QList<int> added = addRecords(server->dataDirectory(),
                                        {QStringLiteral("2"), QStringLiteral("--record-country"),
                                         QStringLiteral("Япония")});
    QCOMPARE(added.size(), 2);

    // Nobody listens there: the check fails and says why.
    checker->server = QStringLiteral("127.0.0.1:%1").arg(unusedPort());
    QSignalSpy failed(checker.get(), &WatchChecker::searchFailed);
    QSignalSpy checked(checker.get(), &WatchChecker::searchChecked);
    QVERIFY(checkAll());
    QCOMPARE(failed.size(), 1);
    QCOMPARE(checked.size(), 0);
    const QString reason = failed.at(0).at(1).toString();
    QVERIFY(!reason.isEmpty());
    const WatchedSearch after = *store->search(japan);
    // A failure leaves the time and the total of the last good check in place; only the error text
    // changes.
    QCOMPARE(after.lastChecked, before.lastChecked);
    QCOMPARE(after.lastTotal, before.lastTotal);
    QCOMPARE(after.newHits, 0);
    QCOMPARE(after.lastError, reason);

    // A service whose database is gone answers 503: that fails the check as well.
    checker->server = server->hostAndPort();
    const QString database = server->dataDirectory() + QLatin1String("/tallowmere.sqlite");
    // Takes the database away while the service runs. It has to be put back below, as the same
    // service answers the next cases.
    QVERIFY(QFile::rename(database, database + QLatin1String(".away")));
    failed.clear();
    QVERIFY(checkAll());
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).at(1).toString().contains(QLatin1String("503")),
             qPrintable(failed.at(0).at(1).toString()));
    QCOMPARE(store->search(japan)->lastChecked, before.lastChecked);
    QVERIFY(store->newIds(japan).isEmpty());
    QVERIFY(QFile::rename(database + QLatin1String(".away"), database));

    // What the failed checks did not see is new to the next one that works.
    QVERIFY(checkAll());
    // The spy was not cleared after the failures, so a count of 1 also shows that neither of them
    // reported a checked search.
    QCOMPARE(checked.size(), 1);
    QCOMPARE(sorted(checked.at(0).at(1).value<QList<int>>()), added);
    QVERIFY(store->search(japan)->lastError.isEmpty());
}

void WatchCheckerTest::readsAtMostMaxHits()
{
    const qint64 all = store->addSearch(QStringLiteral("all"), SearchQuery {QStringLiteral("а"), {}, {}, {}, {}});
    checker->maxHits = 25;
    QVERIFY(checkAll());
    const int total = store->search(all)->lastTotal;
    // The total is what the service reports, not what was read. More than 45 leaves over 20
    // records beyond the limit of 25.
    QVERIFY2(total > 45, qPrintable(QString::number(total)));
    QCOMPARE(manager->requests, 2); // 20 and then 5 of the next page

    // Read further, the records past the first limit are new.
    checker->maxHits = 2000;
    QSignalSpy checked(checker.get(), &WatchChecker::searchChecked);
    QVERIFY(checkAll());
    QCOMPARE(checked.size(), 1);
    // The 2000 is more than the service holds, so now everything is read. With a total of 60, for
    // example, the 25 seen before are known and the other 35 are new.
    QCOMPARE(checked.at(0).at(1).value<QList<int>>().size(), total - 25);
}

void WatchCheckerTest::atMostTwoSearchesAtOnce()
{
    // Six searches, so that some have to wait for their turn.
    for (const char *country : {"Украина", "Россия", "Германия", "Япония", "Франция", "Чехия"})
        store->addSearch(QString::fromUtf8(country), countryQuery(QString::fromUtf8(country)));
    QSignalSpy checking(checker.get(), &WatchChecker::checkingChanged);
    QVERIFY(checkAll());
    // Exactly 2: a higher peak would break the limit, and a peak of 1 would mean that the searches
    // run one after another.
    QCOMPARE(manager->most, 2);
    // At least one request for each of the six; a search with more than one page of results needs
    // more.
    QVERIFY(manager->requests >= 6);
    QCOMPARE(checking.size(), 2); // on, then off once all are done
    const QList<WatchedSearch> searches = store->searches();
    for (const WatchedSearch &search : searches)
        QVERIFY2(search.lastChecked.isValid() && search.lastError.isEmpty(),
                 qPrintable(search.name + search.lastError));
}

QTEST_GUILESS_MAIN(WatchCheckerTest)
#include "tst_watchchecker.moc"
