/*
 * Runs the real server as a child process and checks it from outside, through HTTPS requests, raw
 * TLS or TCP sockets and its console output. A shared server is started first and its whole data
 * set is read page by page into memory; the filter tests then compute the expected ids from that
 * copy with a plain reimplementation of the matching rules and compare them with the service's
 * answers. Tests that damage, replace or extend a database, or need special limits, start further
 * servers on folders of their own. The shared data must be loaded before the tests that read it,
 * which QtTest ensures by running initTestCase first.
 */
#include "countrychooser.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "serverprocess.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <unistd.h>

namespace {

// One finished HTTP exchange, as getFrom fills it in. The status stays 0 when no HTTP answer
// arrived, so a comparison with a real status code fails.
struct Answer
{
    // Zero is no HTTP status, so it stands for "no answer".
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
};

// One record as the search reply carries it, plus two fields worked out from it for matching.
// initTestCase fills it by position with braces, so the order of the members must follow the order
// of the values there.
struct Record
{
    int id = 0;
    // Here text holds the reply's two description strings joined together, with their tags taken
    // out.
    QString slug, name, translit, country, address, phone, text;
    QJsonArray photos;
    QStringList numbers; // the digits of each phone number
    QStringList words; // of the descriptions
};

// Lower-cases the text and splits it at runs of characters that are not word characters. With
// Unicode properties on, Cyrillic letters count as word characters. 'NOT OR "' gives "not" and
// "or", while "-" or blanks alone give an empty list.
QStringList tokens(const QString &text)
{
    // Static, so the expression is built once although this runs for each record and query.
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// Whether a record matches the query items as the README describes them.
bool matches(const Record &r, const QMap<QString, QString> &items)
{
    // A missing item gives an empty string, which sets no condition. A name may be found in either
    // spelling, as a substring and without regard to case.
    const QString name = items.value(QStringLiteral("n")).toLower();
    if (!name.isEmpty() && !r.name.toLower().contains(name) && !r.translit.toLower().contains(name))
        return false;
    // The country is compared whole and with its case: "Укр" does not find "Украина".
    const QString country = items.value(QStringLiteral("c"));
    if (!country.isEmpty() && r.country != country)
        return false;
    const QString address = items.value(QStringLiteral("a")).toLower();
    if (!address.isEmpty() && !r.address.toLower().contains(address))
        return false;
    // Only the digits of the value count, so "+380 (44)" looks for "38044". They must lie within
    // one number: "5, +3" becomes "53" and is not found where one number ends in 5 and the next
    // begins with 3.
    const QString phone = items.value(QStringLiteral("p"));
    if (!phone.isEmpty()) {
        // A value without digits leaves an empty string, which any number would contain, so it is
        // turned into "no match" before the search.
        const QString digits = QString(phone).remove(QRegularExpression(QStringLiteral("\\D")));
        if (digits.isEmpty()
            || std::none_of(r.numbers.begin(), r.numbers.end(),
                            [&](const QString &number) { return number.contains(digits); }))
            return false;
    }
    // Without this test a value such as "-" would give no words, the loop below would check
    // nothing, and all records would match.
    const QString description = items.value(QStringLiteral("d"));
    if (!description.isEmpty() && tokens(description).isEmpty())
        return false; // nothing to look for, as with a phone value without digits
    // The words may stand in any order and apart from each other, but each has to be there as a
    // whole word.
    for (const QString &word : tokens(description))
        if (!r.words.contains(word))
            return false;
    return true;
}

// What one raw TLS connection gets back for the bytes it sends (until the server closes it or
// nothing more comes).
QByteArray exchange(const QString &host, int port, const QByteArray &request,
                    bool anyCertificate = false)
{
    // The socket is driven by blocking waits alone, so the caller needs no event loop of its own.
    QSslSocket socket;
    // The errors have to be ignored while the signal is being handled, before the handshake is
    // given up; the lambda runs directly because both ends live in this thread.
    if (anyCertificate) // the further services' certificates share one name
        QObject::connect(&socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors),
                         &socket, [&] { socket.ignoreSslErrors(); });
    socket.connectToHostEncrypted(host, quint16(port));
    // The failure is returned as text, so a caller's check for "HTTP/1.1 ..." fails and can print
    // the cause.
    if (!socket.waitForEncrypted(10000))
        return "no handshake: " + socket.errorString().toUtf8();
    socket.write(request);
    QByteArray answer;
    // Ends when the server closes or after 15 seconds of silence. A request that leaves the
    // connection open therefore costs the full wait, which is why callers prefer requests that end
    // in a close.
    while (socket.state() == QAbstractSocket::ConnectedState) {
        if (!socket.waitForReadyRead(15000))
            break;
        answer += socket.readAll();
    }
    // Bytes that arrived together with the close are still in the buffer after the loop, so they
    // are read once more.
    return answer + socket.readAll();
}

} // namespace

// The local service as a client sees it, over HTTPS.
class ServerTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls the private slots in the order declared here, with initTestCase before and
    // cleanupTestCase after the others. A slot ending in _data supplies the rows for the slot of
    // the same name.
    void initTestCase();
    void cleanupTestCase();
    void replyShape();
    void pagingToTheEnd();
    void filters_data();
    void filters();
    void countriesOfTheForm();
    void emptyResult();
    void pictures();
    void redirectsAndFailures();
    void badInput_data();
    void badInput();
    void pages();
    void pagesInAnyOrder_data();
    void pagesInAnyOrder();
    void headerAndBodyLimits();
    void framing_data();
    void framing();
    void slowBodiesHoldNoWorker();
    void pipelinedRequests();
    void idleClientsWaitAside();

    // Each of these runs services of its own.
    void oneServicePerDataFolder();
    void interruptedGeneration();
    void damagedDatabase();
    void idsWithGaps();
    void databaseReplacedWhileRunning();
    void recordsAddedWhileServing();
    void addingRecordsRefused_data();
    void addingRecordsRefused();
    void handshakesMakeRoom();
    void cachesStayBounded();
    void startRefusedWithReason_data();
    void startRefusedWithReason();

private:
    Answer get(const QByteArray &pathAndQuery);
    Answer getFrom(const QByteArray &base, const QByteArray &pathAndQuery);
    // An empty base means the shared server. The default cannot name it, because a default
    // argument may not use a non-static member.
    QList<int> allIds(const QByteArray &query, int *total = nullptr, QByteArray base = {});

    // Null until initTestCase creates it, and still null if the whole run is skipped there.
    ServerProcess *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
    // The shared server's records in the order it returned them. Lists of expected ids are built
    // by walking it, so they carry that order too.
    QList<Record> everyone;
};

// Starts the shared server and copies its records. A failure or skip here keeps the test slots
// from running, so they may use server, manager and everyone without checking them.
void ServerTest::initTestCase()
{
    initTestEnvironment();
    if (!ServerProcess::isBuilt())
        QSKIP("built without the server");
    ServerProcess::Options options;
    // Several tests count on this number: totals of 400, an empty page at offset 400 and ten
    // records at offset 390.
    options.records = 400;
    server = new ServerProcess(options);
    QVERIFY2(server->isRunning(), qPrintable(server->output()));
    // Done before the first request, since getFrom ignores certificate errors only for servers
    // other than this one.
    server->trustCertificate();
    manager = new QNetworkAccessManager(this);
    // The redirects are the answers under test (Qt 6's manager would follow them).
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    // The whole data set, page by page, for the filters to be checked against.
    for (int offset = 0;; offset += 20) {
        // Without a query the service returns all records. The 400 fill the pages at offsets 0 to
        // 380; the page at 400 is then empty and ends the loop.
        const Answer answer = get("/c/S/" + QByteArray::number(offset));
        QCOMPARE(answer.status, 200);
        const QJsonArray page = QJsonDocument::fromJson(answer.body).array().at(1).toArray();
        for (const QJsonValue &value : page) {
            const QJsonArray r = value.toArray();
            // The positions follow the reply: the id, eight strings, then the photos. The two
            // descriptions are joined with a blank so that the last word of one and the first of
            // the other stay two words.
            Record record {r.at(0).toInt(),
                           r.at(1).toString(),
                           r.at(2).toString(),
                           r.at(3).toString(),
                           r.at(4).toString(),
                           r.at(5).toString(),
                           r.at(6).toString(),
                           r.at(7).toString() + QLatin1Char(' ') + r.at(8).toString(),
                           r.at(9).toArray(),
                           {},
                           {}};
            // Tags become blanks instead of vanishing, otherwise "one<br>two" would turn into the
            // single word "onetwo".
            record.text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
            // Split first, then stripped: removing the non-digits from the whole string would run
            // neighbouring numbers together.
            for (const QString &number : record.phone.split(QLatin1String(", ")))
                record.numbers << QString(number).remove(QRegularExpression(QStringLiteral("\\D")));
            // Taken after the tags are gone, so that tag names are not counted as words.
            record.words = tokens(record.text);
            everyone.append(record);
        }
        // A short page is the last one. If the total is a multiple of 20, this takes one more
        // request that returns nothing.
        if (page.size() < 20)
            break;
    }
    // Guards the copy itself: with records missing here, the expected ids of later tests would be
    // wrong as well.
    QCOMPARE(everyone.size(), 400);
}

void ServerTest::cleanupTestCase()
{
    // Deleting a null pointer does nothing, so this also holds when initTestCase skipped before
    // creating the server.
    delete server;
}

Answer ServerTest::get(const QByteArray &pathAndQuery)
{
    return getFrom(server->baseUrl(), pathAndQuery);
}

// Makes an asynchronous request look like a plain call: it waits up to 30 seconds for the reply
// and then copies out what the tests look at. Error statuses are returned like others, with their
// bodies.
Answer ServerTest::getFrom(const QByteArray &base, const QByteArray &pathAndQuery)
{
    // fromEncoded takes the percent sequences as already encoded, so "%25" is not encoded a second
    // time and the malformed sequences of badInput can be passed on.
    QNetworkReply *reply = manager->get(QNetworkRequest(QUrl::fromEncoded(base + pathAndQuery)));
    // Called before control returns to the event loop, so it takes effect before the handshake can
    // fail.
    if (base != server->baseUrl())
        reply->ignoreSslErrors(); // the certificates of further services share one name
    waitUntil([&] { return reply->isFinished(); }, 30000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // The header is read raw and is empty when absent; the manager is set not to follow redirects,
    // so a 302 is seen here.
    answer.location = reply->rawHeader("Location");
    reply->deleteLater();
    return answer;
}

// Collects the ids of all pages of a query, in the order the service gives them. The total is
// taken from the first page alone, and the contract that later pages carry -1 instead is checked
// on the way.
QList<int> ServerTest::allIds(const QByteArray &query, int *total, QByteArray base)
{
    if (base.isEmpty())
        base = server->baseUrl();
    QList<int> ids;
    for (int offset = 0;; offset += 20) {
        const Answer answer = getFrom(base, "/c/S/" + QByteArray::number(offset) + '?' + query);
        const QJsonArray top = QJsonDocument::fromJson(answer.body).array();
        // Left untouched when the caller passes no pointer. A body that is not JSON gives 0 here.
        if (total && offset == 0)
            *total = top.at(0).toInt();
        // An empty list makes the caller's comparison fail whenever it expects ids.
        if (offset > 0 && top.at(0).toInt() != -1)
            return {}; // further pages answer -1 for the total
        const QJsonArray page = top.at(1).toArray();
        for (const QJsonValue &value : page)
            ids << value.toArray().at(0).toInt();
        // The second condition keeps a server that never sends a short page from holding the loop
        // forever: the page at offset 1020 is the last asked for, so at most 1040 ids come back.
        // Larger result sets would be cut off.
        if (page.size() < 20 || offset > 1000)
            break;
    }
    return ids;
}

// Pins the form of a search reply that the other tests take for granted: an array of the total and
// a page of at most 20 records.
void ServerTest::replyShape()
{
    // All five items are present but empty, which has to mean the same as leaving them out.
    const Answer answer = get("/c/S/0?n=&c=&a=&p=&d=");
    QCOMPARE(answer.status, 200);
    QVERIFY(answer.contentType.startsWith("application/json"));
    const QJsonArray top = QJsonDocument::fromJson(answer.body).array();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top.at(0).toInt(), 400);
    const QJsonArray page = top.at(1).toArray();
    QCOMPARE(page.size(), 20);
    for (const QJsonValue &value : page) {
        const QJsonArray record = value.toArray();
        QCOMPARE(record.size(), 10);
        // JSON has one number type, which Qt reports as a double even for whole ids.
        QVERIFY(record.at(0).isDouble());
        for (int i = 1; i < 9; ++i)
            QVERIFY(record.at(i).isString());
        // A photo is a pair of path and media type; the slash is what marks the second as a type
        // such as "image/png".
        for (const QJsonValue &photo : record.at(9).toArray()) {
            QCOMPARE(photo.toArray().size(), 2);
            QVERIFY(photo.toArray().at(1).toString().contains(QLatin1Char('/')));
        }
    }
    // Names in Cyrillic with a Latin transliteration; several phone numbers in places.
    const QJsonArray first = page.at(0).toArray();
    // The range U+0400 to U+04FF is the Cyrillic block; one such character is enough.
    QVERIFY(first.at(2).toString().contains(
        QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04ff}]"))));
    // Anchored at both ends, so a single Cyrillic letter left over in the transliteration fails
    // it.
    QVERIFY(first.at(3).toString().contains(QRegularExpression(QStringLiteral("^[A-Za-z' -]+$"))));
    // These two also make sure that the generated data holds the cases other tests depend on, such
    // as several numbers in one phone field.
    QVERIFY(std::any_of(everyone.begin(), everyone.end(),
                        [](const Record &r) { return r.phone.contains(QLatin1String(", ")); }));
    QVERIFY(std::any_of(everyone.begin(), everyone.end(),
                        [](const Record &r) { return r.photos.size() >= 4; }));
}

void ServerTest::pagingToTheEnd()
{
    int total = 0;
    const QList<int> ids = allIds("n=&c=&a=&p=&d=", &total);
    QCOMPARE(total, 400);
    QCOMPARE(ids.size(), 400);
    // Paging by offset needs a fixed order: if it changed between requests, records would be
    // repeated or missed at page borders.
    QVERIFY(std::is_sorted(ids.begin(), ids.end())); // a stable order
    // An offset equal to the total is valid and gives an empty page, not an error.
    const QJsonArray beyond = QJsonDocument::fromJson(get("/c/S/400").body).array().at(1).toArray();
    QVERIFY(beyond.isEmpty());
    // Offsets need not be multiples of 20: from 390 there are 400 - 390 = 10 records left.
    QCOMPARE(QJsonDocument::fromJson(get("/c/S/390").body).array().at(1).toArray().size(), 10);
}

// The rows hold queries only. filters works out the expected ids from the records, so a row may
// just as well match nothing.
void ServerTest::filters_data()
{
    // Encodes the value as UTF-8 with percent signs. The key and the "=" are added afterwards so
    // that they stay readable to the split in filters.
    const auto encoded = [](const char *key, const QString &value) {
        return QByteArray(key) + '=' + QUrl::toPercentEncoding(value);
    };
    QTest::addColumn<QByteArray>("query");
    QTest::newRow("name, Cyrillic, other case") << encoded("n", QStringLiteral("ИВАНОВ"));
    // Latin letters can match through the transliteration, again without regard to case.
    QTest::newRow("name, transliteration") << QByteArray("n=KOVALENKO");
    QTest::newRow("name, full") << encoded("n", QStringLiteral("петров павел"));
    QTest::newRow("name, two letters") << encoded("n", QStringLiteral("ов"));
    QTest::newRow("name, one letter") << QByteArray("n=z");
    // Decodes to a single "%". In an SQL LIKE pattern that is a wildcard for anything, while the
    // rule here is that it stands for itself.
    QTest::newRow("name, literal percent") << QByteArray("n=%25");
    QTest::newRow("name, no hit") << QByteArray("n=zzqqxx");
    QTest::newRow("country, exact") << encoded("c", QStringLiteral("Украина"));
    QTest::newRow("country, not a prefix") << encoded("c", QStringLiteral("Укр"));
    QTest::newRow("country, rare") << encoded("c", QStringLiteral("Япония"));
    QTest::newRow("address") << encoded("a", QStringLiteral("садовая"));
    // One substring running over a word's end, a comma and a blank, which a search by separate
    // words would not find.
    QTest::newRow("address, across words") << encoded("a", QStringLiteral("ВАЯ, 1"));
    QTest::newRow("address, two characters") << encoded("a", QStringLiteral("кв"));
    // The underscore is LIKE's wildcard for one character, and here too it has to match only
    // itself.
    QTest::newRow("address, underscore") << QByteArray("a=_");
    // The expected ids look at one address at a time, so the end of one address followed by the
    // start of the next is no hit.
    QTest::newRow("address, not across records") << encoded("a", QStringLiteral("5г"));
    // Decodes to "+380 (44)", of which the digits 38044 are looked for.
    QTest::newRow("phone, digits only") << QByteArray("p=%2B380%20(44)");
    QTest::newRow("phone, two digits") << QByteArray("p=99");
    // Reduces to "53", which has to occur inside a single number.
    QTest::newRow("phone, not across numbers") << QByteArray("p=5%2C%20%2B3"); // "5, +3"
    QTest::newRow("phone, no digits") << QByteArray("p=abc");
    QTest::newRow("phone, a plus only") << QByteArray("p=%2B");
    QTest::newRow("description, words") << encoded("d", QStringLiteral("Контрабанде"));
    QTest::newRow("description, two words") << encoded("d", QStringLiteral("шрам руке"));
    // Decodes to 'NOT OR "'. In a full-text query these would be operators and an open quote; here
    // the records must contain the words "not" and "or".
    QTest::newRow("description, operators are words") << QByteArray("d=NOT%20OR%20%22");
    // This row and the four after it have a value but no word in it, so the result is empty,
    // unlike that of an empty value, which filters nothing.
    QTest::newRow("description, a minus only") << QByteArray("d=-");
    QTest::newRow("description, a star only") << QByteArray("d=*");
    QTest::newRow("description, a bracket only") << QByteArray("d=(");
    QTest::newRow("description, a quote only") << QByteArray("d=%22");
    QTest::newRow("description, blanks only") << QByteArray("d=%20%20");
    QTest::newRow("name and country")
        << encoded("n", QStringLiteral("ов")) + '&' + encoded("c", QStringLiteral("Россия"));
    QTest::newRow("rare name and address")
        << encoded("n", QStringLiteral("иванова")) + '&' + encoded("a", QStringLiteral("г. "));
    QTest::newRow("address and phone")
        << encoded("a", QStringLiteral("киев")) + '&' + encoded("p", QStringLiteral("38"));
    QTest::newRow("description and name")
        << encoded("d", QStringLiteral("шрам")) + '&' + encoded("n", QStringLiteral("ко"));
    // The five items are combined with "and": a record has to meet all of them.
    QTest::newRow("every item") << encoded("n", QStringLiteral("о")) + '&'
            + encoded("c", QStringLiteral("Украина")) + '&' + encoded("a", QStringLiteral("ул"))
            + "&p=4&" + encoded("d", QStringLiteral("нет"));
}

void ServerTest::filters()
{
    QFETCH(QByteArray, query);
    QMap<QString, QString> items;
    // The query is split before the values are decoded, so an encoded "&" or "=" inside a value
    // could not be taken for a separator.
    for (const QByteArray &item : query.split('&'))
        items.insert(QString::fromLatin1(item.left(item.indexOf('='))),
                     QUrl::fromPercentEncoding(item.mid(item.indexOf('=') + 1)));
    QList<int> expected;
    for (const Record &r : qAsConst(everyone))
        if (matches(r, items))
            expected << r.id;
    // Starts at a value no first page gives, so a total that was never set is noticed.
    int total = -1;
    // Compares the order along with the ids.
    QCOMPARE(allIds(query, &total), expected);
    QCOMPARE(total, expected.size());
}

void ServerTest::countriesOfTheForm()
{
    // The service keeps its own copy of the search form's list.
    const QStringList offered = offeredCountries();
    for (const Record &r : qAsConst(everyone))
        QVERIFY2(offered.contains(r.country), qPrintable(r.country));
}

void ServerTest::emptyResult()
{
    const Answer answer = get("/c/S/0?n=zzqqxx&c=&a=&p=&d=");
    QCOMPARE(answer.status, 200);
    // Compared byte for byte: a total of 0, an empty page and no blanks between them.
    QCOMPARE(answer.body, QByteArray("[0,[]]"));
}

void ServerTest::pictures()
{
    // Each ends up as the last fitting photo in the data. The prefix "uploads/2" keeps out the
    // special folders, such as uploads/raw/ and uploads/video/, which redirectsAndFailures covers.
    QString jpeg, png;
    for (const Record &r : qAsConst(everyone))
        for (const QJsonValue &photo : r.photos) {
            const QString path = photo.toArray().at(0).toString();
            const QString type = photo.toArray().at(1).toString();
            if (path.startsWith(QLatin1String("uploads/2")) && type == QLatin1String("image/jpeg"))
                jpeg = path;
            if (type == QLatin1String("image/png") && path.startsWith(QLatin1String("uploads/2")))
                png = path;
        }
    QVERIFY(!jpeg.isEmpty() && !png.isEmpty());
    for (const QString &path : {jpeg, png}) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        // The size goes in front of the last dot: "uploads/2x/a.jpg" gives
        // "uploads/2x/a-150x150.jpg".
        const QString thumbnail = path.left(dot) + QLatin1String("-150x150") + path.mid(dot);
        const Answer small = get("/media/" + thumbnail.toUtf8());
        QCOMPARE(small.status, 200);
        QCOMPARE(QImage::fromData(small.body).size(), QSize(150, 150));
        const Answer full = get("/media/" + path.toUtf8());
        QCOMPARE(full.status, 200);
        // The full picture has to be wider than the thumbnail, so a server that sent the small one
        // for both addresses would fail.
        QVERIFY(QImage::fromData(full.body).width() > 150);
        QCOMPARE(full.contentType,
                 path == png ? QByteArray("image/png") : QByteArray("image/jpeg"));
        QCOMPARE(get("/media/" + path.toUtf8()).body, full.body); // drawn once, the same again
    }
}

void ServerTest::redirectsAndFailures()
{
    // One path for each special folder. Later finds overwrite earlier ones, as any example will
    // do.
    QMap<QString, QString> byPrefix;
    for (const Record &r : qAsConst(everyone))
        for (const QJsonValue &photo : r.photos) {
            const QString path = photo.toArray().at(0).toString();
            for (const char *prefix :
                 {"moved/", "broken/", "garbage/", "uploads/video/", "uploads/raw/"})
                if (path.startsWith(QLatin1String(prefix)))
                    byPrefix.insert(QLatin1String(prefix), path);
        }
    // The tests below would ask for "/media/" alone if a folder had no photo in the data, so all
    // five have to be there.
    QCOMPARE(byPrefix.size(), 5);

    const QString moved = byPrefix.value(QStringLiteral("moved/"));
    const Answer redirect = get("/media/" + moved.toUtf8());
    QCOMPARE(redirect.status, 302);
    // mid(6) drops the six characters of "moved/": the same path without that folder is where the
    // redirect leads.
    QCOMPARE(redirect.location, "/media/" + moved.mid(6).toUtf8());
    QCOMPARE(QImage::fromData(get(redirect.location).body).isNull(), false);

    QCOMPARE(get("/media/" + byPrefix.value(QStringLiteral("broken/")).toUtf8()).status, 404);
    const Answer garbage = get("/media/" + byPrefix.value(QStringLiteral("garbage/")).toUtf8());
    // The request itself succeeds; it is the content that cannot be decoded as a picture.
    QCOMPARE(garbage.status, 200);
    QVERIFY(QImage::fromData(garbage.body).isNull());
    QCOMPARE(get("/media/" + byPrefix.value(QStringLiteral("uploads/video/")).toUtf8()).status,
             404);
    // A path without a dot: its thumbnail address is its own address.
    QVERIFY(!QImage::fromData(
                 get("/media/" + byPrefix.value(QStringLiteral("uploads/raw/")).toUtf8()).body)
                 .isNull());
    QCOMPARE(get("/media/uploads/nothing-here.jpg").status, 404);
}

// Pairs of a request and the status it must get. The two rows with 200 sit among the refusals to
// show that unusual but valid UTF-8 is let through.
void ServerTest::badInput_data()
{
    QTest::addColumn<QByteArray>("pathAndQuery");
    QTest::addColumn<int>("status");
    QTest::newRow("offset not a number") << QByteArray("/c/S/abc") << 400;
    QTest::newRow("negative offset") << QByteArray("/c/S/-1") << 400;
    QTest::newRow("fractional offset") << QByteArray("/c/S/1.5") << 400;
    // Twenty nines are more than 64 bits can hold, so the number cannot be represented; it has to
    // be refused, not wrapped round to a valid offset.
    QTest::newRow("huge offset") << QByteArray("/c/S/99999999999999999999") << 400;
    QTest::newRow("empty offset") << QByteArray("/c/S/") << 400;
    // Two limits show in the status: 2000 bytes are refused as a bad value with 400, 10240 bytes
    // as too long an address with 414.
    QTest::newRow("2 KB value") << "/c/S/0?n=" + QByteArray(2000, 'a') << 400;
    QTest::newRow("10 KB value") << "/c/S/0?n=" + QByteArray(10240, 'a') << 414;
    // The bytes FF and FE occur nowhere in UTF-8.
    QTest::newRow("invalid UTF-8") << QByteArray("/c/S/0?n=%FF%FE") << 400;
    // D0 opens a sequence of two bytes, and the second is missing.
    QTest::newRow("truncated UTF-8") << QByteArray("/c/S/0?d=%D0") << 400;
    // C0 AF spells "/" in two bytes where one is enough, a form UTF-8 forbids.
    QTest::newRow("overlong UTF-8") << QByteArray("/c/S/0?a=%C0%AF") << 400;
    // ED A0 80 would be U+D800, half of a surrogate pair and no character by itself.
    QTest::newRow("UTF-8 surrogate") << QByteArray("/c/S/0?a=%ED%A0%80") << 400;
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("UTF-8 beyond U+10FFFF") << QByteArray("/c/S/0?a=%F4%90%80%80") << 400;
    // F0 9F 98 80 is U+1F600, a proper character outside the first 65536.
    QTest::newRow("4-byte UTF-8") << QByteArray("/c/S/0?a=%F0%9F%98%80") << 200;
    // EF BB BF is U+FEFF, which is valid anywhere in a text.
    QTest::newRow("byte order mark") << QByteArray("/c/S/0?a=%EF%BB%BFx") << 200;
    // A zero byte is valid UTF-8 but refused nevertheless. The rows below repeat this for another
    // item and for an offset above 0, where no total is sent.
    QTest::newRow("NUL in a name") << QByteArray("/c/S/0?n=%00zzqq") << 400;
    QTest::newRow("NUL in an address") << QByteArray("/c/S/0?a=%00zzqq") << 400;
    QTest::newRow("NUL, further page") << QByteArray("/c/S/20?d=a%00") << 400;
}

void ServerTest::badInput()
{
    QFETCH(QByteArray, pathAndQuery);
    const Answer answer = get(pathAndQuery);
    // QTEST compares with the column "status" of the current row.
    QTEST(answer.status, "status");
    // The reason has to be readable text: longer than ten bytes and not a JSON array that a client
    // might take for a result.
    if (answer.status == 400)
        QVERIFY2(answer.body.size() > 10 && !answer.body.startsWith('['), answer.body.constData());
    QCOMPARE(get("/c/S/0").status, 200); // and the server is still there
}

void ServerTest::pages()
{
    // A record with photos: they show, as thumbnails linking to the full size.
    const auto withPhotos = std::find_if(everyone.begin(), everyone.end(), [](const Record &r) {
        return std::count_if(r.photos.begin(), r.photos.end(),
                             [](const QJsonValue &photo) {
                                 return photo.toArray().at(1).toString().startsWith(
                                     QLatin1String("image/"));
                             })
            >= 2;
    });
    // Needs a record with at least two pictures; other media types do not count, as they are
    // skipped in the loop below.
    QVERIFY(withPhotos != everyone.end());
    const Answer page = get("/criminal/" + withPhotos->slug.toUtf8() + '/');
    QCOMPARE(page.status, 200);
    QVERIFY(page.contentType.startsWith("text/html"));
    const QString html = QString::fromUtf8(page.body);
    QVERIFY(html.contains(QLatin1String("<html lang=\"ru\">")));
    // Names and addresses are escaped on the page, so the expected text is escaped the same way.
    QVERIFY(
        html.contains(QStringLiteral("<title>%1</title>").arg(withPhotos->name.toHtmlEscaped())));
    QVERIFY(html.contains(withPhotos->address.toHtmlEscaped()));
    QVERIFY(html.contains(QLatin1String("<link rel=\"stylesheet\" href=\"/style.css\">")));
    for (const QJsonValue &photo : withPhotos->photos) {
        const QString path = photo.toArray().at(0).toString();
        if (!photo.toArray().at(1).toString().startsWith(QLatin1String("image/")))
            continue;
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        // A path without a dot has no place for the size, so the thumbnail's address is the path
        // itself.
        const QString thumbnail
            = dot < 0 ? path : path.left(dot) + QLatin1String("-150x150") + path.mid(dot);
        // The link leads to the full picture and holds the thumbnail, both in one piece of markup,
        // so the two cannot belong to different photos.
        QVERIFY2(html.contains(QStringLiteral("<a href=\"/media/%1\"><img src=\"/media/%2\"")
                                   .arg(path, thumbnail)),
                 qPrintable(path));
    }

    // The style sheet is the program's own.
    QFile bundled(QStringLiteral(":/resources/style.css"));
    // The resource compiled into the test serves as the reference; the served sheet has to equal
    // it byte for byte.
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    const Answer css = get("/style.css");
    QCOMPARE(css.status, 200);
    QVERIFY(css.contentType.startsWith("text/css"));
    QCOMPARE(css.body, bundled.readAll());

    // The about pages share the layout, in English.
    for (const char *path :
         {"/", "/about/", "/legal-basis/", "/crimes/", "/contacts/", "/complaints/"}) {
        const Answer about = get(path);
        QCOMPARE(about.status, 200);
        const QString text = QString::fromUtf8(about.body);
        QVERIFY2(text.contains(QLatin1String("<html lang=\"en\">")), path);
        QVERIFY2(text.contains(QLatin1String("href=\"/style.css\"")), path);
        // The Home link opens the navigation, so finding this text shows that the menu is there
        // and begins as expected.
        QVERIFY2(text.contains(QLatin1String("<nav lang=\"en\"><a href=\"/\">Home</a>")), path);
    }

    // Unknown records and addresses get a page that says so.
    for (const char *path : {"/criminal/nobody-0/", "/no-such-page/"}) {
        const Answer missing = get(path);
        QCOMPARE(missing.status, 404);
        QVERIFY(missing.contentType.startsWith("text/html"));
        QVERIFY2(missing.body.contains("<h1>Not found</h1>"), missing.body.constData());
    }
}

void ServerTest::pagesInAnyOrder_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("value");
    QTest::newRow("name") << QStringLiteral("n") << QStringLiteral("о");
    QTest::newRow("address") << QStringLiteral("a") << QStringLiteral("ул");
    QTest::newRow("phone") << QStringLiteral("p") << QStringLiteral("4");
}

// Asks for pages in an order no client that simply reads on would use. Whatever the service keeps
// from one page to find the next faster must not change what another offset returns.
void ServerTest::pagesInAnyOrder()
{
    QFETCH(QString, item);
    QFETCH(QString, value);
    const QByteArray query = item.toLatin1() + '=' + QUrl::toPercentEncoding(value);
    QList<int> expected;
    for (const Record &r : qAsConst(everyone))
        if (matches(r, {{item, value}}))
            expected << r.id;
    // With more than 100 matches the fixed offsets up to 81 give full pages, and the two offsets
    // at the end lie beyond them.
    QVERIFY(expected.size() > 100);
    // Deep first, then back, then in between, then past the end.
    for (const int offset :
         {80, 20, 40, 0, 60, 81, 79, int(expected.size()) - 5, int(expected.size())}) {
        const QJsonArray top
            = QJsonDocument::fromJson(get("/c/S/" + QByteArray::number(offset) + '?' + query).body)
                  .array();
        // Only offset 0 reports the total, even when it is not the first page asked for.
        QCOMPARE(top.at(0).toInt(), offset == 0 ? expected.size() : -1);
        QList<int> ids;
        for (const QJsonValue &value : top.at(1).toArray())
            ids << value.toArray().at(0).toInt();
        // mid() cuts off at the end of the list, so it gives five ids or none where the page does.
        QCOMPARE(ids, expected.mid(offset, 20));
    }
}

void ServerTest::headerAndBodyLimits()
{
    const QString host = QStringLiteral("127.0.0.1");
    // Many short lines, about 47 KB in all, against the number of header lines as much as their
    // size.
    QByteArray many = "GET /c/S/0 HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 3000; ++i)
        many += "X-Line-" + QByteArray::number(i) + ": a\r\n";
    // Ten lines of some 4000 bytes, about 40 KB: few lines, but wide ones.
    QByteArray wide = "GET /c/S/0 HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 10; ++i)
        wide += "X-Wide-" + QByteArray::number(i) + ": " + QByteArray(4000, 'w') + "\r\n";
    for (const QByteArray &head : {many, wide}) {
        // Both heads still lack the blank line that ends them; it is added here.
        const QByteArray answer = exchange(host, server->port(), head + "\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 431 "), answer.left(200).constData());
        const int bodyStart = answer.indexOf("\r\n\r\n") + 4;
        const QRegularExpressionMatch length
            = QRegularExpression(QStringLiteral("Content-Length: (\\d+)\r\n"))
                  .match(QString::fromLatin1(answer.left(bodyStart)));
        // The body received is as long as announced, so the refusal arrived whole although the
        // server closed the connection on a client that was still sending.
        QCOMPARE(answer.size() - bodyStart, length.captured(1).toInt());
    }
    // A body far over the limit is refused when its size is announced, without waiting for it.
    const QByteArray answer = exchange(host, server->port(),
                                       "GET /c/S/0 HTTP/1.1\r\nHost: x\r\n"
                                       "Content-Length: 1073741824\r\n\r\n"
                                           + QByteArray(100000, 'b'));
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.left(200).constData());
    QCOMPARE(get("/c/S/0").status, 200);
}

// Requests whose length is unclear or not allowed. Several carry a complete second request in
// their body, so that a wrong idea of where the first one ends produces a second answer.
void ServerTest::framing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    // Would be answered with 200 if it were ever read as a request.
    const QByteArray second = "GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n";
    QTest::newRow("POST") << QByteArray("POST /c/S/0 HTTP/1.1\r\nHost: x\r\nContent-Length: 4"
                                        "\r\n\r\nabcd")
                          << QByteArray("405");
    QTest::newRow("DELETE, no body")
        << QByteArray("DELETE /c/S/0 HTTP/1.1\r\nHost: x\r\n\r\n") << QByteArray("405");
    QTest::newRow("GET with a body holding a second request")
        << "GET /c/S/0 HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(second.size())
            + "\r\n\r\n" + second
        << QByteArray("400");
    QTest::newRow("HEAD with a small body")
        << QByteArray("HEAD /c/S/0 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab")
        << QByteArray("400");
    // The "0" line and the blank line after it are the end of a chunked body, so the body is empty
    // and what follows lies outside it.
    QTest::newRow("chunked GET")
        << "GET /c/S/0 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + second
        << QByteArray("400");
    // Header names ignore case, so this is one header given twice, with 0 and with the length of
    // the second request.
    QTest::newRow("differing Content-Length")
        << "GET /c/S/0 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\ncontent-length: "
            + QByteArray::number(second.size()) + "\r\n\r\n" + second
        << QByteArray("400");
    QTest::newRow("Content-Length not a number")
        << QByteArray("GET /c/S/0 HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n")
        << QByteArray("400");
    // HTTP/1.1 allows no blank between a header's name and its colon. Passing over the line would
    // leave the body to be read as the next request.
    QTest::newRow("a blank before the colon")
        << "GET /c/S/0 HTTP/1.1\r\nHost: x\r\nContent-Length : " + QByteArray::number(second.size())
            + "\r\n\r\n" + second
        << QByteArray("400");
    QTest::newRow("Transfer-Encoding with Content-Length")
        << "GET /c/S/0 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: "
           "5\r\n\r\n0\r\n\r\n"
            + second
        << QByteArray("400");
    // Repeating the same value is no contradiction and is accepted. "Connection: close" makes the
    // server end the connection, so exchange need not sit out its 15 seconds.
    QTest::newRow("equal Content-Length of an empty body")
        << QByteArray("GET /style.css HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                      "Content-Length: 0\r\nConnection: close\r\n\r\n")
        << QByteArray("200");
}

void ServerTest::framing()
{
    // One answer, at once, and for a refusal the end of the connection: nothing that follows
    // the head is read as a request of its own.
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    const QByteArray answer = exchange(QStringLiteral("127.0.0.1"), server->port(), request);
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.left(300).constData());
    // Counts the status lines in everything received; two would mean that the body had been
    // answered as well.
    QCOMPARE(answer.count("HTTP/1.1 "), 1);
    // The two extra characters keep the line end of the last header, so the searches below find it
    // wherever it stands in the head.
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n") + 2);
    if (status != "200")
        QVERIFY2(head.contains("Connection: close\r\n"), head.constData());
    // A refused method has to be answered with the list of those that are allowed.
    if (status == "405")
        QVERIFY2(head.contains("Allow: GET, HEAD\r\n"), head.constData());
    QCOMPARE(get("/c/S/0").status, 200);
}

void ServerTest::slowBodiesHoldNoWorker()
{
    // More bodies than workers, each stopping after its first byte: every one is answered
    // without waiting for the rest, and fresh clients are served.
    const QRegularExpressionMatch workers
        = QRegularExpression(QStringLiteral("(\\d+) workers")).match(server->output());
    QVERIFY(workers.hasMatch());
    std::vector<std::unique_ptr<QSslSocket>> slow;
    // Twice the workers plus one: with 4 workers, 9 connections. If a slow body held a worker, the
    // last ones would get no answer.
    for (int i = 0; i < 2 * workers.captured(1).toInt() + 1; ++i) {
        slow.push_back(std::make_unique<QSslSocket>());
        slow.back()->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(server->port()));
    }
    QByteArray answers;
    // All handshakes are finished first, so that the wait further down measures the requests
    // alone.
    QVERIFY(waitUntil(
        [&] {
            return std::all_of(slow.begin(), slow.end(),
                               [](auto &socket) { return socket->isEncrypted(); });
        },
        30000));
    // 100000 bytes are announced, but only the one "b" after the blank line is sent.
    for (auto &socket : slow)
        socket->write("POST /c/S/0 HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nb");
    QVERIFY(waitUntil(
        [&] {
            return std::all_of(slow.begin(), slow.end(), [](auto &socket) {
                // peek leaves the bytes in the buffer, so the condition can be tested again and
                // again. Twelve is the length of "HTTP/1.1 405".
                return socket->peek(12).startsWith("HTTP/1.1 405");
            });
        },
        30000));
    QCOMPARE(get("/c/S/0").status, 200);
}

void ServerTest::pipelinedRequests()
{
    // One connection asks for 120 answers at once: it gets 100 of them, the last saying that
    // the connection closes.
    QByteArray requests;
    for (int i = 0; i < 120; ++i)
        requests += "GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n";
    // After the hundredth answer the server closes, which ends exchange; the 20 requests left over
    // get nothing.
    const QByteArray answer = exchange(QStringLiteral("127.0.0.1"), server->port(), requests);
    QCOMPARE(answer.count("HTTP/1.1 200 OK\r\n"), 100);
    const int lastHead = answer.lastIndexOf("HTTP/1.1 200 OK\r\n");
    // Searching from the start of the last head on shows that it is the last answer that announces
    // the close.
    QVERIFY(answer.indexOf("Connection: close\r\n", lastHead) > lastHead);
}

void ServerTest::idleClientsWaitAside()
{
    // Far more connections than workers, doing nothing: silent TCP, and TLS left open after a
    // request. Fresh clients are served meanwhile, while those are still connected.
    std::vector<std::unique_ptr<QSslSocket>> idle;
    for (int i = 0; i < 16; ++i) {
        idle.push_back(std::make_unique<QSslSocket>());
        idle.back()->connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(server->port()));
    }
    // Holds for both kinds of socket: true once the condition is met by all of them together,
    // false if that takes more than 60 seconds.
    const auto all = [&](auto &sockets, auto condition) {
        return waitUntil(
            [&] {
                return std::all_of(sockets.begin(), sockets.end(),
                                   [&](auto &socket) { return condition(*socket); });
            },
            60000);
    };
    QVERIFY(all(idle, [](QSslSocket &socket) { return socket.isEncrypted(); }));
    for (auto &socket : idle)
        socket->write("GET /c/S/0 HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waiting for the answers makes sure that these connections have been served once and are now
    // merely held open.
    QVERIFY(all(idle, [](QSslSocket &socket) { return socket.bytesAvailable() > 0; }));
    // These never start a TLS handshake, so the server sees a connection and no byte on it.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(server->port()));
    }
    QVERIFY(all(silent, [](QTcpSocket &socket) {
        return socket.state() == QAbstractSocket::ConnectedState;
    }));

    // A manager of its own shares no open connection with the one the other tests use.
    QNetworkAccessManager fresh;
    for (int i = 0; i < 3; ++i) {
        QNetworkReply *reply = fresh.get(QNetworkRequest(
            QUrl::fromEncoded(server->baseUrl() + "/c/S/" + QByteArray::number(i * 20))));
        QVERIFY(waitUntil([&] { return reply->isFinished(); }, 30000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        delete reply;
        fresh.clearConnectionCache(); // a new connection, a new handshake, each time
    }
    // The fresh clients must have been served beside these connections, not by closing them to
    // make room.
    for (auto &socket : silent)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    for (auto &socket : idle)
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
}

void ServerTest::oneServicePerDataFolder()
{
    // Two started together on a fresh folder: one serves, the other says why it does not.
    QTemporaryDir folder;
    QProcess first, second;
    for (QProcess *process : {&first, &second}) {
        // Both channels in one, so a reason is found whether it is written to the output or the
        // error channel.
        process->setProcessChannelMode(QProcess::MergedChannels);
        // Port 0 lets the system pick a free one, so the two cannot clash over the port and only
        // the folder is contested.
        process->start(ServerProcess::executable(),
                       {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                        folder.path(), QStringLiteral("--records"), QStringLiteral("300")});
    }
    // Which of the two gets the folder is left to chance: the one that ends first is taken as the
    // refused one.
    QProcess *refused = nullptr;
    QVERIFY(waitUntil(
        [&] {
            refused = first.state() == QProcess::NotRunning ? &first
                : second.state() == QProcess::NotRunning    ? &second
                                                            : nullptr;
            return refused != nullptr;
        },
        60000));
    QProcess *serving = refused == &first ? &second : &first;
    QCOMPARE(refused->exitCode(), 1);
    // The refusal must name the process id of the one that holds the folder.
    const QString why = QString::fromUtf8(refused->readAll());
    QVERIFY2(why.contains(QStringLiteral("another tallowmere-server (process %1) is using the "
                                         "data folder")
                              .arg(serving->processId())),
             qPrintable(why));
    QVERIFY(waitUntil([&] { return serving->readAll().contains("Listening on"); }, 60000)
            || serving->state() == QProcess::Running);

    // The holder is known from the lock itself, not from what its file says.
    QFile lockFile(folder.filePath(QStringLiteral("tallowmere-server.lock")));
    QVERIFY(lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lockFile.close();
    QProcess third;
    third.setProcessChannelMode(QProcess::MergedChannels);
    third.start(
        ServerProcess::executable(),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), folder.path()});
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 1);
    const QString named = QString::fromUtf8(third.readAll());
    QVERIFY2(named.contains(QStringLiteral("(process %1)").arg(serving->processId())),
             qPrintable(named));
    // terminate asks the process to end, and it has to do so within ten seconds.
    serving->terminate();
    QVERIFY(serving->waitForFinished(10000));

    // Once the first has gone, the folder is free again.
    ServerProcess::Options options;
    options.dataDirectory = folder.path();
    ServerProcess again(options);
    QVERIFY2(again.isRunning(), qPrintable(again.output()));
    // The database already there is used again; no new one is generated.
    QVERIFY(!again.output().contains(QLatin1String("Generating")));
}

void ServerTest::interruptedGeneration()
{
    QTemporaryDir folder;
    QProcess killed;
    killed.setProcessChannelMode(QProcess::MergedChannels);
    // 400000 records keep the generation busy long enough to be caught in the middle.
    killed.start(ServerProcess::executable(),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"),
                  folder.path(), QStringLiteral("--records"), QStringLiteral("400000")});
    QVERIFY(waitUntil(
        [&] {
            // Records written into the part file, and the generation still under way.
            return QFileInfo(folder.filePath(QStringLiteral("tallowmere.sqlite.part"))).size() > 0;
        },
        30000));
    ::kill(pid_t(killed.processId()), SIGKILL);
    // The process must be gone before the folder is looked at and used again. SIGKILL leaves it no
    // chance to tidy up.
    QVERIFY(killed.waitForFinished(10000));
    // The final name must not appear before the database is complete, so an interrupted run leaves
    // only the part file.
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("tallowmere.sqlite"))));

    ServerProcess::Options options;
    options.dataDirectory = folder.path();
    // A small number, different from the first, shows that this run's data is served and nothing
    // of the broken one.
    options.records = 120;
    ServerProcess next(options);
    QVERIFY2(next.isRunning(), qPrintable(next.output()));
    QVERIFY(next.output().contains(QLatin1String("Generating 120 records")));
    QCOMPARE(QJsonDocument::fromJson(getFrom(next.baseUrl(), "/c/S/0").body).array().at(0).toInt(),
             120);
}

void ServerTest::damagedDatabase()
{
    QTemporaryDir folder;
    ServerProcess::Options options;
    options.dataDirectory = folder.path();
    options.records = 200;
    {
        // Creates a sound database; the block ends this service before its file is changed and the
        // folder is used again.
        ServerProcess first(options);
        QVERIFY2(first.isRunning(), qPrintable(first.output()));
    }
    // Pages in the middle overwritten.
    QFile file(folder.filePath(QStringLiteral("tallowmere.sqlite")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The middle third is overwritten: in a file of 900 KB, the bytes from 300 KB to 600 KB. The
    // start stays intact, so a look at the file's beginning would not show the damage.
    file.seek(file.size() / 3);
    file.write(QByteArray(int(file.size() / 3), '\x5a'));
    file.close();

    // 150 instead of 200, so the total at the end tells the new database from the old one.
    options.records = 150;
    ServerProcess next(options);
    QVERIFY2(next.isRunning(), qPrintable(next.output()));
    QVERIFY2(next.output().contains(QLatin1String("cannot be used (")), qPrintable(next.output()));
    QVERIFY(next.output().contains(QLatin1String("Generating 150 records")));
    QCOMPARE(QJsonDocument::fromJson(getFrom(next.baseUrl(), "/c/S/0").body).array().at(0).toInt(),
             150);
}

// A data folder whose ids have gaps (records removed by other means): a search without
// items counts and pages only the records there are.
void ServerTest::idsWithGaps()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    ServerProcess::Options options;
    options.records = 400;
    options.dataDirectory = folder.path();
    {
        ServerProcess first(options);
        QVERIFY2(first.isRunning(), qPrintable(first.output()));
    }
    QList<int> expected;
    {
        // The connection and its query live in a block of their own, because removeDatabase wants
        // no object left that still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("gaps"));
        db.setDatabaseName(folder.filePath(QStringLiteral("tallowmere.sqlite")));
        QVERIFY(db.open());
        QSqlQuery query(db);
        // Both tables lose the same rows and the stored count is brought into line, so the
        // database stays consistent. Of the ids 1 to 400 the 99 multiples of 3 below 300 go, which
        // leaves 301.
        for (const char *statement :
             {"DELETE FROM criminals WHERE id % 3 = 0 AND id < 300",
              "DELETE FROM filters WHERE id % 3 = 0 AND id < 300",
              "UPDATE meta SET value = (SELECT count(*) FROM criminals) WHERE key = 'records'"})
            QVERIFY2(query.exec(QLatin1String(statement)), qPrintable(query.lastError().text()));
        QVERIFY(query.exec(QStringLiteral("SELECT id FROM filters ORDER BY id")));
        while (query.next())
            expected << query.value(0).toInt();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("gaps"));

    ServerProcess gapped(options);
    QVERIFY2(gapped.isRunning(), qPrintable(gapped.output()));
    // A deep page first, before any page has left a cursor behind.
    const QJsonArray deep = QJsonDocument::fromJson(getFrom(gapped.baseUrl(), "/c/S/40").body)
                                .array()
                                .at(1)
                                .toArray();
    QList<int> deepIds;
    for (const QJsonValue &value : deep)
        deepIds << value.toArray().at(0).toInt();
    // An offset counts the records that are left, not ids: 40 records on from the start comes id
    // 61, where without gaps it would be 41.
    QCOMPARE(deepIds, expected.mid(40, 20));
    int total = 0;
    // Reading from the start has to give the same list, with the gaps passed over both in the
    // pages and in the total.
    QCOMPARE(allIds("", &total, gapped.baseUrl()), expected);
    QCOMPARE(total, expected.size());
}

void ServerTest::databaseReplacedWhileRunning()
{
    // Another data set to put in place: 50 records.
    QByteArray other;
    {
        ServerProcess::Options options;
        options.records = 50;
        ServerProcess small(options);
        QVERIFY2(small.isRunning(), qPrintable(small.output()));
        QFile file(small.dataDirectory() + QLatin1String("/tallowmere.sqlite"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole database as bytes, to be written over that of another service later on.
        other = file.readAll();
    }
    ServerProcess::Options options;
    // 90 and 50 differ, so each total shows which database an answer came from.
    options.records = 90;
    ServerProcess running(options);
    QVERIFY2(running.isRunning(), qPrintable(running.output()));
    const QString path = running.dataDirectory() + QLatin1String("/tallowmere.sqlite");

    // Many requests at once, so that every worker answers some: the totals of the plain
    // first pages, the statuses of all; anything inconsistent in problems.
    QVector<int> statuses;
    QStringList problems;
    const auto totals = [&] {
        statuses.clear();
        QList<QNetworkReply *> replies;
        // Even numbers ask for the plain first page and odd ones for a filtered one, so 12 of the
        // 24 answers can give a total. All are sent before the first is waited for, which makes
        // them overlap.
        for (int i = 0; i < 24; ++i) {
            replies << manager->get(QNetworkRequest(
                QUrl::fromEncoded(running.baseUrl() + (i % 2 ? "/c/S/0?n=a" : "/c/S/0"))));
            replies.last()->ignoreSslErrors();
        }
        QVector<int> result;
        for (QNetworkReply *reply : replies) {
            waitUntil([&] { return reply->isFinished(); }, 30000);
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            statuses << status;
            const QByteArray body = reply->readAll();
            const QJsonArray top = QJsonDocument::fromJson(body).array();
            // The filtered ones have a query in their address and are left out, as their totals
            // depend on the data.
            if (status == 200 && reply->url().query().isEmpty())
                result << top.at(0).toInt();
            // Total and page of one answer must come from the same database: 50 records fill a
            // page of 20, and a smaller total gives just as many.
            if (status == 200 && top.at(1).toArray().size() != std::min(20, top.at(0).toInt()))
                problems << QString::fromUtf8("a page unlike its total: " + body.left(60));
            // A refusal is one line of text that ends in a newline, and not a JSON array.
            if (status != 200 && (body.count('\n') != 1 || body.startsWith('[')))
                problems << QString::fromUtf8("not a one-line reason: " + body.left(60));
            delete reply;
        }
        return result;
    };
    // Twelve times 90, one for each plain request.
    QCOMPARE(totals(), QVector<int>(12, 90));

    // A file handle already open would survive the rename, so the 503 answers show that the
    // service notices the file missing at its path.
    QVERIFY(QFile::rename(path, path + QLatin1String(".away")));
    QVERIFY(totals().isEmpty());
    QCOMPARE(statuses, QVector<int>(24, 503));

    // The same file back in place has to be picked up without a restart.
    QVERIFY(QFile::rename(path + QLatin1String(".away"), path));
    QCOMPARE(totals(), QVector<int>(12, 90));

    // Overwritten in place, as a copy over it does.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly)); // truncates, keeps the inode
    QCOMPARE(file.write(other), other.size());
    file.close();
    // The path is the same, so the change must be recognised from the file itself, and by each
    // worker that answers.
    QCOMPARE(totals(), QVector<int>(12, 50));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

namespace {

// Runs the server's executable once with --data and the given arguments, waits for it to end and
// returns both its output channels. A crash is reported as exit code -1, which the tests expect
// nowhere.
QString addRecords(const QString &folder, const QStringList &arguments, int *exitCode)
{
    QProcess adding;
    adding.setProcessChannelMode(QProcess::MergedChannels);
    adding.start(ServerProcess::executable(),
                 QStringList {QStringLiteral("--data"), folder} + arguments);
    if (!adding.waitForFinished(60000))
        adding.kill();
    *exitCode = adding.exitStatus() == QProcess::NormalExit ? adding.exitCode() : -1;
    return QString::fromUtf8(adding.readAll());
}

} // namespace

void ServerTest::recordsAddedWhileServing()
{
    ServerProcess::Options options;
    options.records = 60;
    ServerProcess running(options);
    QVERIFY2(running.isRunning(), qPrintable(running.output()));
    const QByteArray base = running.baseUrl();
    // A surname the data lacks at first, in lower case, so a later hit can come only from the
    // added records.
    const QByteArray wanted = "n=" + QUrl::toPercentEncoding(QStringLiteral("зимородков"));
    const QByteArray japan = "c=" + QUrl::toPercentEncoding(QStringLiteral("Япония"));
    // Asked before, so that whatever the service keeps about these queries is there.
    int total = -1;
    QCOMPARE(allIds(wanted, &total, base), QList<int>());
    QCOMPARE(total, 0);
    const QList<int> japanBefore = allIds(japan, &total, base);
    QCOMPARE(total, japanBefore.size());
    // An empty query means no filter, so this is the plain list of all 60.
    QCOMPARE(allIds({}, &total, base).size(), 60);

    int exitCode = -1;
    QString output
        = addRecords(running.dataDirectory(),
                     {QStringLiteral("--add-records"), QStringLiteral("3"),
                      QStringLiteral("--record-name"), QStringLiteral("Зимородков Ян Петрович"),
                      QStringLiteral("--record-country"), QStringLiteral("Япония")},
                     &exitCode);
    QCOMPARE(exitCode, 0);
    // New ids continue after the highest one, 60.
    QVERIFY2(output.contains(QLatin1String("ids 61 to 63")), qPrintable(output));
    QCOMPARE(allIds(wanted, &total, base), QList<int>({61, 62, 63}));
    QCOMPARE(total, 3);
    // The name was given in Cyrillic only; its transliteration has to be made and searchable as
    // well.
    QCOMPARE(allIds("n=ZIMORODKOV%20YAN", &total, base), QList<int>({61, 62, 63}));
    // The new records come last, as results are ordered by id.
    QCOMPARE(allIds(japan, &total, base), japanBefore + QList<int>({61, 62, 63}));
    QCOMPARE(total, japanBefore.size() + 3);

    // Generated ones, on the same name list: the names they share count them too.
    output = addRecords(running.dataDirectory(),
                        {QStringLiteral("--add-records"), QStringLiteral("40")}, &exitCode);
    QCOMPARE(exitCode, 0);
    // 63 records were there, so 40 more take the ids 64 to 103.
    QVERIFY2(output.contains(QLatin1String("ids 64 to 103")), qPrintable(output));
    const QList<int> ids = allIds({}, &total, base);
    QCOMPARE(total, 103);
    QCOMPARE(ids.size(), 103);
    QCOMPARE(ids.last(), 103);
    const QJsonArray newest
        = QJsonDocument::fromJson(getFrom(base, "/c/S/100").body).array().at(1).toArray();
    QCOMPARE(newest.size(), 3);
    // Offset 100 leaves the ids 101, 102 and 103, so index 2 is the newest.
    const QJsonArray record = newest.at(2).toArray();
    QCOMPARE(record.at(0).toInt(), 103);
    // The surname is the first word of the name. Searching for it goes through what is kept per
    // name, which must include the record just added.
    const QString surname = record.at(2).toString().section(QLatin1Char(' '), 0, 0);
    const QList<int> namesakes
        = allIds("n=" + QUrl::toPercentEncoding(surname.toLower()), &total, base);
    QVERIFY(namesakes.contains(103));
    QCOMPARE(total, namesakes.size());
    QCOMPARE(getFrom(base, "/criminal/" + record.at(1).toString().toUtf8() + '/').status, 200);
    // The generated names must not have touched the result of the earlier query.
    QCOMPARE(allIds(wanted, &total, base), QList<int>({61, 62, 63}));

    // Texts with the characters JSON escapes come back as they are.
    const QString quoting = QStringLiteral("Зимородков \"Ян\" \\ Петрович\u2028/");
    addRecords(running.dataDirectory(),
               {QStringLiteral("--add-records"), QStringLiteral("1"),
                QStringLiteral("--record-name"), quoting},
               &exitCode);
    QCOMPARE(exitCode, 0);
    const Answer quoted = getFrom(base, "/c/S/0?" + wanted);
    QJsonParseError error;
    const QJsonArray top = QJsonDocument::fromJson(quoted.body, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, quoted.body.constData());
    // Three from the first call and this one.
    QCOMPARE(top.at(0).toInt(), 4);
    QCOMPARE(top.at(1).toArray().at(3).toArray().at(0).toInt(), 104);
    QCOMPARE(top.at(1).toArray().at(3).toArray().at(2).toString(), quoting);

    // The same seed and id give the same record, so a test can know it beforehand.
    QTemporaryDir twin;
    // The same options with another folder, so the two services differ only in where and how the
    // records were added.
    ServerProcess::Options same = options;
    same.dataDirectory = twin.path();
    {
        ServerProcess other(same);
        QVERIFY2(other.isRunning(), qPrintable(other.output()));
    }
    // 43 at once is as many as the 3 and 40 added above, so both databases have the ids 61 to 103.
    addRecords(twin.path(), {QStringLiteral("--add-records"), QStringLiteral("43")}, &exitCode);
    QCOMPARE(exitCode, 0);
    ServerProcess other(same);
    QVERIFY2(other.isRunning(), qPrintable(other.output()));
    // Offset 80 covers the ids 81 to 100, all generated. The records with given names, 61 to 63
    // and 104, lie outside this page and may differ.
    QCOMPARE(getFrom(other.baseUrl(), "/c/S/80").body, getFrom(base, "/c/S/80").body);
}

// A row gives the arguments and a part of the message that must explain the refusal.
void ServerTest::addingRecordsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no count") << QStringList {QStringLiteral("--add-records"), QStringLiteral("x")}
                              << QStringLiteral("takes a count");
    QTest::newRow("zero") << QStringList {QStringLiteral("--add-records"), QStringLiteral("0")}
                          << QStringLiteral("takes a count");
    // The value holds a tab, so the rule of "one line" covers more than line breaks.
    QTest::newRow("name of two lines")
        << QStringList {QStringLiteral("--add-records"), QStringLiteral("1"),
                        QStringLiteral("--record-name"), QStringLiteral("a\tb")}
        << QStringLiteral("one line");
    QTest::newRow("country not in the form")
        << QStringList {QStringLiteral("--add-records"), QStringLiteral("1"),
                        QStringLiteral("--record-country"), QStringLiteral("Атлантида")}
        << QStringLiteral("takes one of");
    // The arguments are valid here; what is missing is a database in the empty folder.
    QTest::newRow("no database yet")
        << QStringList {QStringLiteral("--add-records"), QStringLiteral("1")}
        << QStringLiteral("start the service on its folder first");
}

void ServerTest::addingRecordsRefused()
{
    QFETCH(QStringList, arguments);
    // The folder is empty in every row, so the check at the end also shows that a refused call
    // creates no database.
    QTemporaryDir empty;
    int exitCode = -1;
    const QString output = addRecords(empty.path(), arguments, &exitCode);
    QCOMPARE(exitCode, 1);
    QFETCH(QString, reason);
    QVERIFY2(output.contains(reason), qPrintable(output));
    QVERIFY(!QFile::exists(empty.filePath(QStringLiteral("tallowmere.sqlite"))));
}

void ServerTest::handshakesMakeRoom()
{
    // A peer's connections without a handshake: at most 256; beyond that its oldest go.
    ServerProcess::Options options;
    options.records = 30;
    // Room for 400 connections in all, above the 256 one peer may have without a handshake, so the
    // two limits can be reached one after the other.
    options.arguments = QStringList {QStringLiteral("--max-connections"), QStringLiteral("400")};
    ServerProcess own(options);
    QVERIFY2(own.isRunning(), qPrintable(own.output()));
    // Binding to another loopback address makes the connections come from a different peer as the
    // server sees it. Each one is connected before the next is begun, so their age follows their
    // index.
    const auto open
        = [&](std::vector<std::unique_ptr<QTcpSocket>> &sockets, const char *from, int count) {
              for (int i = 0; i < count; ++i) {
                  sockets.push_back(std::make_unique<QTcpSocket>());
                  sockets.back()->bind(QHostAddress(QLatin1String(from)));
                  sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), quint16(own.port()));
                  QVERIFY(sockets.back()->waitForConnected(5000));
              }
          };
    // Counts the sockets that are no longer connected.
    const auto closed = [](const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
        return int(std::count_if(sockets.begin(), sockets.end(), [](auto &socket) {
            return socket->state() != QAbstractSocket::ConnectedState;
        }));
    };
    std::vector<std::unique_ptr<QTcpSocket>> one;
    open(one, "127.0.0.2", 300);
    // 300 - 256 = 44 have to go. The wait accepts more than that, so the exact number is compared
    // afterwards.
    QVERIFY(waitUntil([&] { return closed(one) >= 44; }, 10000));
    QCOMPARE(closed(one), 44);
    // The victims are among the oldest; from index 100 on nothing may have been closed.
    for (std::size_t i = 100; i < one.size(); ++i)
        QCOMPARE(one[i]->state(), QAbstractSocket::ConnectedState);

    // A full table: the oldest of anyone's go first, and a fresh client gets in.
    std::vector<std::unique_ptr<QTcpSocket>> other;
    open(other, "127.0.0.3", 200);
    // 256 and 200 make 456, which is 56 more than fit, so 44 + 56 = 100 of the first peer's are
    // closed in the end. The second peer's are younger and stay.
    QVERIFY(waitUntil([&] { return closed(one) >= 44 + 56; }, 10000));
    QCOMPARE(closed(other), 0);
    // The table is full again by now, so this client gets in at the cost of another old
    // connection, and again not one of the second peer's.
    const Answer answer = getFrom(own.baseUrl(), "/c/S/0");
    QCOMPARE(answer.status, 200);
    QCOMPARE(closed(other), 0);
}

void ServerTest::cachesStayBounded()
{
    // Each name matching nothing is remembered, but not without end.
    ServerProcess::Options options;
    options.records = 20000;
    // The smallest size given in whole MiB, so that a moderate number of pictures exceeds it.
    options.arguments = QStringList {QStringLiteral("--media-cache"), QStringLiteral("1")};
    ServerProcess own(options);
    QVERIFY2(own.isRunning(), qPrintable(own.output()));
    // The resident memory of the server in bytes, from the VmRSS line that Linux gives in kB, or
    // -1 if the file cannot be opened.
    const auto resident = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(own.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB"))
                  .match(QString::fromLatin1(status.readAll()));
        return match.captured(1).toLongLong() * 1024;
    };
    // Counts on over all calls, so no name is asked for twice.
    int asked = 0;
    const auto ask = [&](int count) {
        // 100 requests a connection is what the server answers before it closes, as
        // pipelinedRequests shows, so exchange ends at once instead of waiting for silence.
        for (int done = 0; done < count; done += 100) {
            QByteArray requests;
            for (int i = 0; i < 100; ++i)
                requests += "GET /c/S/0?n=qq" + QByteArray::number(asked++)
                    + "zz HTTP/1.1\r\nHost: x\r\n\r\n";
            const QByteArray answers
                = exchange(QStringLiteral("127.0.0.1"), own.port(), requests, true);
            // Each answer has to be the empty result, which is then what the server may remember.
            if (answers.count("[0,[]]") != 100) {
                qWarning() << answers.count("[0,[]]") << answers.left(300);
                return false;
            }
        }
        return true;
    };
    // A first round fills what the server keeps and lets its memory settle, so the growth measured
    // afterwards is that of the 5000 further names.
    QVERIFY(ask(1100));
    const qint64 before = resident();
    QVERIFY(before > 0);
    // The limit of 6 MiB allows about 1.2 KB for each of these names.
    QVERIFY(ask(5000));
    const qint64 growth = resident() - before;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer holds what is freed in quarantine: resident memory says nothing here.
    Q_UNUSED(growth)
#else
    QVERIFY2(growth < 6 * 1024 * 1024, qPrintable(QString::number(growth)));
#endif

    // The pictures drawn are kept within their MiB, and served all the same past it.
    QStringList photos;
    // Pages are read until at least 80 addresses are found. The check for an empty page ends the
    // loop if the data should run out first.
    for (int offset = 0; photos.size() < 80; offset += 20) {
        const QJsonArray page
            = QJsonDocument::fromJson(
                  getFrom(own.baseUrl(), "/c/S/" + QByteArray::number(offset)).body)
                  .array()
                  .at(1)
                  .toArray();
        QVERIFY(!page.isEmpty());
        for (const QJsonValue &record : page)
            for (const QJsonValue &photo : record.toArray().at(9).toArray())
                if (photo.toArray().at(0).toString().startsWith(QLatin1String("uploads/2")))
                    photos << photo.toArray().at(0).toString();
    }
    const QDir cache(own.dataDirectory() + QLatin1String("/media-cache"));
    // Adds up the files in the cache folder at the moment of the call.
    const auto kept = [&] {
        qint64 bytes = 0;
        for (const QFileInfo &file : cache.entryInfoList(QDir::Files))
            bytes += file.size();
        return bytes;
    };
    // The first picture as it was drawn the first time, to be compared after many others have gone
    // through the cache.
    QByteArray first;
    for (const QString &photo : qAsConst(photos)) {
        const Answer answer = getFrom(own.baseUrl(), "/media/" + photo.toUtf8());
        QCOMPARE(answer.status, 200);
        QVERIFY(!QImage::fromData(answer.body).isNull());
        if (first.isEmpty())
            first = answer.body;
    }
    // More than 0 shows that pictures are kept on disk at all, the rest that they stay within 1
    // MiB, or 1048576 bytes.
    QVERIFY2(kept() > 0 && kept() <= 1024 * 1024, qPrintable(QString::number(kept())));
    // If this picture has been dropped in the meantime, it has to be drawn again exactly as
    // before.
    QCOMPARE(getFrom(own.baseUrl(), "/media/" + photos.first().toUtf8()).body, first);
}

// In the reasons %1 stands for the data folder, which is known only once the test runs. Where
// damaged is true, the database would call for a new one; the fault in the key or certificate
// still has to stop the start before that.
void ServerTest::startRefusedWithReason_data()
{
    QTest::addColumn<QString>("spoilt");
    QTest::addColumn<bool>("damaged"); // the database's pages overwritten as well
    QTest::addColumn<QString>("reason");
    QTest::newRow("database unreadable") << QStringLiteral("tallowmere.sqlite") << false
                                         << QStringLiteral("cannot be read: Permission denied");
    QTest::newRow("key unreadable, database damaged")
        << QStringLiteral("server.key") << true
        << QStringLiteral("cannot read %1/server.key: Permission denied");
    QTest::newRow("certificate not one") << QStringLiteral("server.pem") << true
                                         << QStringLiteral("%1/server.pem holds no certificate");
    QTest::newRow("key of another certificate")
        << QStringLiteral("server.key") << true
        << QStringLiteral("the key %1/server.key does not belong to");
}

void ServerTest::startRefusedWithReason()
{
    // What this user may not read, or what does not fit, ends the start with its reason, and
    // nothing in the folder is written over.
    QFETCH(QString, spoilt);
    QFETCH(bool, damaged);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    ServerProcess::Options options;
    options.records = 40;
    options.dataDirectory = folder.path();
    {
        // The first start fills the folder with a sound database, key and certificate; it ends
        // with the block, before anything is spoilt.
        ServerProcess first(options);
        QVERIFY2(first.isRunning(), qPrintable(first.output()));
    }
    const QString database = folder.filePath(QStringLiteral("tallowmere.sqlite"));
    if (damaged) {
        QFile file(database);
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.seek(file.size() / 3);
        file.write(QByteArray(int(file.size() / 3), '\x5a'));
    }
    const QString target = folder.filePath(spoilt);
    // The row's name decides how the file is spoilt: replaced by text that only looks like a
    // certificate, exchanged for another key, or made unreadable.
    if (QTest::currentDataTag() == QLatin1String("certificate not one")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n");
    } else if (QTest::currentDataTag() == QLatin1String("key of another certificate")) {
        // Removed first because QFile::copy does not write over an existing file.
        QVERIFY(QFile::remove(target));
        // The shared server's key is valid by itself but belongs to that server's certificate.
        QVERIFY(QFile::copy(server->dataDirectory() + QLatin1String("/server.key"), target));
    } else {
        // An empty set of permissions: not even the owner may read the file.
        QVERIFY(QFile::setPermissions(target, {}));
    }
    // The contents after the spoiling and before the start. A file that cannot be opened is left
    // out, so only the others are compared later.
    QMap<QString, QByteArray> before;
    for (const QString &name : QDir(folder.path()).entryList(QDir::Files)) {
        if (name == QLatin1String("tallowmere-server.lock"))
            continue; // the number of its last holder
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            before.insert(name, file.readAll());
    }

    // Root reads anything: the service then runs as nobody, the folder made its own.
    const bool root = ::geteuid() == 0;
    QProcess start;
    start.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments {QStringLiteral("--port"),    QStringLiteral("0"),
                           QStringLiteral("--data"),    folder.path(),
                           QStringLiteral("--records"), QStringLiteral("20")};
    if (root) {
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("run as root without setpriv");
        // 65534 is the usual id of nobody. The list leaves out ".." but keeps ".", so the folder
        // itself changes hands along with its files.
        for (const QString &name : QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotDot))
            QVERIFY(::chown(QFile::encodeName(folder.filePath(name)).constData(), 65534, 65534)
                    == 0);
        // setpriv gives up the user, the group and the supplementary groups, then runs the server
        // with the same arguments as in the other branch.
        start.start(QStringLiteral("setpriv"),
                    QStringList {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                 QStringLiteral("--clear-groups"), ServerProcess::executable()}
                        + arguments);
    } else {
        start.start(ServerProcess::executable(), arguments);
    }
    QVERIFY(start.waitForFinished(30000));
    const QString output = QString::fromUtf8(start.readAll());
    QCOMPARE(start.exitCode(), 1);
    // Filled in only where there is a placeholder, since arg() without one prints a warning.
    if (reason.contains(QLatin1String("%1")))
        reason = reason.arg(folder.path());
    QVERIFY2(output.contains(reason), qPrintable(output));
    // A new database would have overwritten what is there, so not even the beginning of one may be
    // announced.
    QVERIFY2(!output.contains(QLatin1String("Generating")), qPrintable(output));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        QFile file(folder.filePath(it.key()));
        // Only the spoilt file may refuse to open here; the others have to be readable and hold
        // the same bytes as before.
        QVERIFY(file.open(QIODevice::ReadOnly) || it.key() == spoilt);
        if (file.isOpen())
            QVERIFY2(file.readAll() == it.value(), qPrintable(it.key()));
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

// Supplies main() and runs the slots. The include after it brings in the meta-object code, which a
// Q_OBJECT class declared in a .cpp file needs.
QTEST_MAIN(ServerTest)
#include "tst_server.moc"
