#include "mainwindow.h"
#include "modalanswerer.h"
#include "serverprocess.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QtTest>

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
};

struct Record
{
    int id = 0;
    QString slug, name, translit, country, address, phone, text;
    QJsonArray photos;
};

QStringList tokens(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

} // namespace

// The local service as a client sees it, over HTTPS.
class ServerTest : public QObject
{
    Q_OBJECT

private slots:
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

private:
    Answer get(const QByteArray &pathAndQuery);
    QList<int> allIds(const QByteArray &query, int *total = nullptr);

    ServerProcess *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
    QList<Record> everyone;
};

void ServerTest::initTestCase()
{
    initTestEnvironment();
    if (!ServerProcess::isBuilt())
        QSKIP("built without the server");
    ServerProcess::Options options;
    options.records = 400;
    server = new ServerProcess(options);
    QVERIFY2(server->isRunning(), qPrintable(server->output()));
    server->trustCertificate();
    manager = new QNetworkAccessManager(this);
    // The redirects are the answers under test (Qt 6's manager would follow them).
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    // The whole data set, page by page, for the filters to be checked against.
    for (int offset = 0;; offset += 20) {
        const Answer answer = get("/c/S/" + QByteArray::number(offset));
        QCOMPARE(answer.status, 200);
        const QJsonArray page = QJsonDocument::fromJson(answer.body).array().at(1).toArray();
        for (const QJsonValue &value : page) {
            const QJsonArray r = value.toArray();
            Record record {
                r.at(0).toInt(),    r.at(1).toString(),
                r.at(2).toString(), r.at(3).toString(),
                r.at(4).toString(), r.at(5).toString(),
                r.at(6).toString(), r.at(7).toString() + QLatin1Char(' ') + r.at(8).toString(),
                r.at(9).toArray()};
            record.text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
            everyone.append(record);
        }
        if (page.size() < 20)
            break;
    }
    QCOMPARE(everyone.size(), 400);
}

void ServerTest::cleanupTestCase()
{
    delete server;
}

Answer ServerTest::get(const QByteArray &pathAndQuery)
{
    QNetworkReply *reply
        = manager->get(QNetworkRequest(QUrl::fromEncoded(server->baseUrl() + pathAndQuery)));
    waitUntil([&] { return reply->isFinished(); }, 30000);
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.location = reply->rawHeader("Location");
    reply->deleteLater();
    return answer;
}

QList<int> ServerTest::allIds(const QByteArray &query, int *total)
{
    QList<int> ids;
    for (int offset = 0;; offset += 20) {
        const Answer answer = get("/c/S/" + QByteArray::number(offset) + '?' + query);
        const QJsonArray top = QJsonDocument::fromJson(answer.body).array();
        if (total && offset == 0)
            *total = top.at(0).toInt();
        const QJsonArray page = top.at(1).toArray();
        for (const QJsonValue &value : page)
            ids << value.toArray().at(0).toInt();
        if (page.size() < 20 || offset > 1000)
            break;
    }
    return ids;
}

void ServerTest::replyShape()
{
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
        QVERIFY(record.at(0).isDouble());
        for (int i = 1; i < 9; ++i)
            QVERIFY(record.at(i).isString());
        for (const QJsonValue &photo : record.at(9).toArray()) {
            QCOMPARE(photo.toArray().size(), 2);
            QVERIFY(photo.toArray().at(1).toString().contains(QLatin1Char('/')));
        }
    }
    // Names in Cyrillic with a Latin transliteration; several phone numbers in places.
    const QJsonArray first = page.at(0).toArray();
    QVERIFY(first.at(2).toString().contains(
        QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04ff}]"))));
    QVERIFY(first.at(3).toString().contains(QRegularExpression(QStringLiteral("^[A-Za-z' -]+$"))));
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
    QVERIFY(std::is_sorted(ids.begin(), ids.end())); // a stable order
    const QJsonArray beyond = QJsonDocument::fromJson(get("/c/S/400").body).array().at(1).toArray();
    QVERIFY(beyond.isEmpty());
    QCOMPARE(QJsonDocument::fromJson(get("/c/S/390").body).array().at(1).toArray().size(), 10);
}

void ServerTest::filters_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<int>("kind"); // what the local check applies
    QTest::newRow("name, Cyrillic, other case")
        << QUrl::toPercentEncoding(QStringLiteral("иванов")).prepend("n=") << 0;
    QTest::newRow("name, transliteration") << QByteArray("n=KOVALENKO") << 0;
    QTest::newRow("name, literal percent") << QByteArray("n=%25") << 0;
    QTest::newRow("country, exact")
        << QUrl::toPercentEncoding(QStringLiteral("Украина")).prepend("c=") << 1;
    QTest::newRow("country, not a prefix")
        << QUrl::toPercentEncoding(QStringLiteral("Укр")).prepend("c=") << 1;
    QTest::newRow("address") << QUrl::toPercentEncoding(QStringLiteral("садовая")).prepend("a=")
                             << 2;
    QTest::newRow("phone, digits only") << QByteArray("p=%2B380%20(44)") << 3;
    QTest::newRow("description, words")
        << QUrl::toPercentEncoding(QStringLiteral("Контрабанде")).prepend("d=") << 4;
    QTest::newRow("description, two words")
        << QUrl::toPercentEncoding(QStringLiteral("шрам руке")).prepend("d=") << 4;
    QTest::newRow("description, operators are words") << QByteArray("d=NOT%20OR%20%22") << 4;
    QTest::newRow("items combine") << QUrl::toPercentEncoding(QStringLiteral("ов")).prepend("n=")
            + "&c=" + QUrl::toPercentEncoding(QStringLiteral("Россия"))
                                   << 5;
}

void ServerTest::filters()
{
    QFETCH(QByteArray, query);
    QFETCH(int, kind);
    QString value = QUrl::fromPercentEncoding(query.mid(query.indexOf('=') + 1));
    QList<int> expected;
    for (const Record &r : qAsConst(everyone)) {
        bool match = false;
        switch (kind) {
        case 0:
            match = r.name.toLower().contains(value.toLower())
                || r.translit.toLower().contains(value.toLower());
            break;
        case 1:
            match = r.country == value;
            break;
        case 2:
            match = r.address.toLower().contains(value.toLower());
            break;
        case 3: {
            QString digits = r.phone;
            digits.remove(QRegularExpression(QStringLiteral("[^0-9,]")));
            match = digits.contains(QStringLiteral("38044"));
            break;
        }
        case 4: {
            const QStringList words = tokens(r.text);
            match = true;
            for (const QString &word : tokens(value))
                match = match && words.contains(word);
            break;
        }
        case 5:
            match = (r.name.toLower().contains(QStringLiteral("ов"))
                     || r.translit.toLower().contains(QStringLiteral("ов")))
                && r.country == QStringLiteral("Россия");
            break;
        }
        if (match)
            expected << r.id;
    }
    int total = -1;
    QCOMPARE(allIds(query, &total), expected);
    QCOMPARE(total, expected.size());
    if (kind != 1 || value.size() > 3)
        QVERIFY2(!expected.isEmpty() || query == "n=%25" || query.startsWith("d=NOT"),
                 "the data set should hold matches");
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
    QCOMPARE(answer.body, QByteArray("[0,[]]"));
}

void ServerTest::pictures()
{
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
        const QString thumbnail = path.left(dot) + QLatin1String("-150x150") + path.mid(dot);
        const Answer small = get("/media/" + thumbnail.toUtf8());
        QCOMPARE(small.status, 200);
        QCOMPARE(QImage::fromData(small.body).size(), QSize(150, 150));
        const Answer full = get("/media/" + path.toUtf8());
        QCOMPARE(full.status, 200);
        QVERIFY(QImage::fromData(full.body).width() > 150);
        QCOMPARE(full.contentType,
                 path == png ? QByteArray("image/png") : QByteArray("image/jpeg"));
        QCOMPARE(get("/media/" + path.toUtf8()).body, full.body); // drawn once, the same again
    }
}

void ServerTest::redirectsAndFailures()
{
    QMap<QString, QString> byPrefix;
    for (const Record &r : qAsConst(everyone))
        for (const QJsonValue &photo : r.photos) {
            const QString path = photo.toArray().at(0).toString();
            for (const char *prefix :
                 {"moved/", "broken/", "garbage/", "uploads/video/", "uploads/raw/"})
                if (path.startsWith(QLatin1String(prefix)))
                    byPrefix.insert(QLatin1String(prefix), path);
        }
    QCOMPARE(byPrefix.size(), 5);

    const QString moved = byPrefix.value(QStringLiteral("moved/"));
    const Answer redirect = get("/media/" + moved.toUtf8());
    QCOMPARE(redirect.status, 302);
    QCOMPARE(redirect.location, "/media/" + moved.mid(6).toUtf8());
    QCOMPARE(QImage::fromData(get(redirect.location).body).isNull(), false);

    QCOMPARE(get("/media/" + byPrefix.value(QStringLiteral("broken/")).toUtf8()).status, 404);
    const Answer garbage = get("/media/" + byPrefix.value(QStringLiteral("garbage/")).toUtf8());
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

void ServerTest::badInput_data()
{
    QTest::addColumn<QByteArray>("pathAndQuery");
    QTest::addColumn<int>("status");
    QTest::newRow("offset not a number") << QByteArray("/c/S/abc") << 400;
    QTest::newRow("negative offset") << QByteArray("/c/S/-1") << 400;
    QTest::newRow("fractional offset") << QByteArray("/c/S/1.5") << 400;
    QTest::newRow("huge offset") << QByteArray("/c/S/99999999999999999999") << 400;
    QTest::newRow("empty offset") << QByteArray("/c/S/") << 400;
    QTest::newRow("2 KB value") << "/c/S/0?n=" + QByteArray(2000, 'a') << 400;
    QTest::newRow("10 KB value") << "/c/S/0?n=" + QByteArray(10240, 'a') << 414;
    QTest::newRow("invalid UTF-8") << QByteArray("/c/S/0?n=%FF%FE") << 400;
    QTest::newRow("truncated UTF-8") << QByteArray("/c/S/0?d=%D0") << 400;
    QTest::newRow("overlong UTF-8") << QByteArray("/c/S/0?a=%C0%AF") << 400;
    QTest::newRow("UTF-8 surrogate") << QByteArray("/c/S/0?a=%ED%A0%80") << 400;
    QTest::newRow("UTF-8 beyond U+10FFFF") << QByteArray("/c/S/0?a=%F4%90%80%80") << 400;
    QTest::newRow("4-byte UTF-8") << QByteArray("/c/S/0?a=%F0%9F%98%80") << 200;
    QTest::newRow("byte order mark") << QByteArray("/c/S/0?a=%EF%BB%BFx") << 200;
}

void ServerTest::badInput()
{
    QFETCH(QByteArray, pathAndQuery);
    const Answer answer = get(pathAndQuery);
    QTEST(answer.status, "status");
    if (answer.status == 400)
        QVERIFY2(answer.body.size() > 10 && !answer.body.startsWith('['), answer.body.constData());
    QCOMPARE(get("/c/S/0").status, 200); // and the server is still there
}

void ServerTest::pages()
{
    const Record &someone = everyone.at(3);
    const Answer page = get("/criminal/" + someone.slug.toUtf8() + '/');
    QCOMPARE(page.status, 200);
    QVERIFY(QString::fromUtf8(page.body).contains(someone.name.toHtmlEscaped()));
    QCOMPARE(get("/criminal/nobody-0/").status, 404);
    for (const char *path :
         {"/", "/about/", "/legal-basis/", "/crimes/", "/contacts/", "/complaints/"})
        QCOMPARE(get(path).status, 200);
}

QTEST_MAIN(ServerTest)
#include "tst_server.moc"
