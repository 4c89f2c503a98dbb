/*
 * Checks that search replies in JSON bytes turn into pages of records, and that the compact forms
 * those records are kept in give back the same texts and addresses. Most tests feed a body to
 * parseSearchReply and look at the resulting SearchPage; others build AddressText, PhotoAddresses,
 * CompactText or DerivedText directly and compare them with plain QUrl or QString results. The
 * last test uses parseSearchReplyThroughDocument as a yardstick and requires the same page from
 * both readings. Rows come from the _data functions, and the tests share no state, so their order
 * does not matter.
 */
#include "searchreply.h"
#include "tallowmereconfig.h"

#include <QtTest>

#include <memory>

// Qt Test runs the private slots as tests. Where a slot with the same name plus _data exists, it
// is called first, and the test then runs once for each row it added. Renaming one of such a pair
// without the other breaks that link.
class SearchReplyTest : public QObject
{
    Q_OBJECT

private slots:
    void total_data();
    void total();
    void records_data();
    void records();
    void photos_data();
    void photos();
    void pageUrlEncodesSpace();
    void invalidBody_data();
    void invalidBody();
    void loneSurrogatesReplaced_data();
    void loneSurrogatesReplaced();
    void photoAddressesMatchFullParse_data();
    void photoAddressesMatchFullParse();
    void photoAddressesEdited();
    // Qt Test finds rows only by the test's own name, so this forwards to the photo rows to put
    // the same awkward paths through page addresses.
    void pageAddressMatchesFullParse_data() { photoAddressesMatchFullParse_data(); }
    void pageAddressMatchesFullParse();
    void compactTextKeepsText_data();
    void compactTextKeepsText();
    void compactTextFromBrokenUtf8_data();
    void compactTextFromBrokenUtf8();
    void derivedTextRoundTrips_data();
    void derivedTextRoundTrips();
    void directReadingMatchesDocument_data();
    void directReadingMatchesDocument();
};

// The values are wrapped in QByteArray and written as 0u because Qt Test checks each value against
// the type of its column; a bare literal would arrive as another type and abort the run.
void SearchReplyTest::total_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<uint>("offset");
    QTest::addColumn<int>("expected");
    QTest::newRow("negative") << QByteArray("[-5,[]]") << 0u << 0;
    QTest::newRow("zero") << QByteArray("[0,[]]") << 0u << 0;
    QTest::newRow("string") << QByteArray("[\"7\",[]]") << 0u << 0;
    QTest::newRow("missing") << QByteArray("[]") << 0u << 0;
    // A body that is an object rather than an array still counts as a valid page, with total 0,
    // because only text that fails to parse makes a page invalid.
    QTest::newRow("object") << QByteArray("{\"total\":5}") << 0u << 0;
    QTest::newRow("positive") << QByteArray("[120,[]]") << 0u << 120;
    QTest::newRow("fraction") << QByteArray("[7.5,[]]") << 0u << 0;
    // 1e12 is a whole number but does not fit an int, so it reads as 0, just as the fraction 7.5
    // does, and is not cut down to some other count.
    QTest::newRow("beyond int") << QByteArray("[1e12,[]]") << 0u << 0;
    // With an offset other than 0 the total is -1 whatever the body says: the 120 here is ignored,
    // and the next row has no number at all.
    QTest::newRow("further page") << QByteArray("[120,[]]") << 20u << -1;
    QTest::newRow("further page, no total") << QByteArray("[]") << 35u << -1;
}

void SearchReplyTest::total()
{
    QFETCH(QByteArray, body);
    QFETCH(uint, offset);
    QFETCH(int, expected);
    const SearchPage page = parseSearchReply(body, offset);
    QVERIFY(page.valid);
    QCOMPARE(page.total, expected);
}

// A record is read by position: in the last row "b" at index 2 is the name, "f" at index 6 the
// phone, and index 9 holds the photos. An element that is absent or of the wrong type leaves an
// empty value or id 0 and does not drop the record.
void SearchReplyTest::records_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("pagePath");
    QTest::newRow("full") << QByteArray(
        R"([1,[[42,"ivanov-ivan","Иванов Иван","Ivanov Ivan",)"
        R"("Украина","Киев, ул. Садовая, 1","+380 44 123","<p>d</p>","s",[]]]])")
                          << 1 << 42 << QStringLiteral("Иванов Иван")
                          << QStringLiteral("+380 44 123")
                          << QStringLiteral("/criminal/ivanov-ivan/");
    QTest::newRow("short record") << QByteArray(R"([1,[[7,"p","n"]]])") << 1 << 7
                                  << QStringLiteral("n") << QString()
                                  << QStringLiteral("/criminal/p/");
    // The 5 stands where a record belongs and still yields one record, so positions in the reply
    // are kept. Its page name is empty, which gives the path /criminal// with nothing between the
    // slashes.
    QTest::newRow("record not an array") << QByteArray("[1,[5]]") << 1 << 0 << QString()
                                         << QString() << QStringLiteral("/criminal//");
    QTest::newRow("wrong types") << QByteArray(R"([1,[["9",5,[],{},1,2,3,4,5,"x"]]])") << 1 << 0
                                 << QString() << QString() << QStringLiteral("/criminal//");
    QTest::newRow("fractional id") << QByteArray(R"([1,[[3.5]]])") << 1 << 0 << QString()
                                   << QString() << QStringLiteral("/criminal//");
    QTest::newRow("records not an array")
        << QByteArray(R"([1,{"a":1}])") << 0 << 0 << QString() << QString() << QString();
    QTest::newRow("extra elements ignored")
        << QByteArray(R"([1,[[1,"a","b","c","d","e","f","g","h",[],"x","y"]],9])") << 1 << 1
        << QStringLiteral("b") << QStringLiteral("f") << QStringLiteral("/criminal/a/");
}

void SearchReplyTest::records()
{
    QFETCH(QByteArray, body);
    QFETCH(int, count);
    const SearchPage page = parseSearchReply(body, 0);
    QVERIFY(page.valid);
    QCOMPARE(page.records.size(), count);
    // The list is empty in the row whose second element is an object, and first() may not be
    // called on an empty list.
    if (count == 0)
        return;
    const Criminal &record = page.records.first();
    QTEST(record.id, "id");
    QTEST(record.name, "name");
    // QTEST fetches the column as the type of the value it is given, so the compact phone text has
    // to become a QString to match the QString column.
    QTEST(record.phone.toString(), "phone");
    QFETCH(QString, pagePath);
    QCOMPARE(record.pageUrl.scheme(), QStringLiteral("https"));
    QCOMPARE(record.pageUrl.authority(), QLatin1String(kServiceDomain));
    QCOMPARE(record.pageUrl.path(), pagePath);
    // Parsing leaves the plain description unset; a null here tells "not derived yet" from a
    // description that came out empty.
    QVERIFY(record.plainDescription.isNull());
}

// An image yields two addresses, the thumbnail first and the full size second. The media type must
// begin with "image/" in lower case, and an entry without one is dropped.
void SearchReplyTest::photos_data()
{
    QTest::addColumn<QByteArray>("photos");
    QTest::addColumn<QStringList>("expected"); // relative to the photo base address
    QTest::newRow("png") << QByteArray(R"([["up/2015/03/photo.png","image/png"]])")
                         << QStringList {"up/2015/03/photo-150x150.png", "up/2015/03/photo.png"};
    QTest::newRow("video skipped") << QByteArray(R"([["a.mp4","video/mp4"]])") << QStringList();
    QTest::newRow("capital Image skipped")
        << QByteArray(R"([["a.jpg","Image/jpeg"]])") << QStringList();
    QTest::newRow("no media type") << QByteArray(R"([["a.jpg"]])") << QStringList();
    QTest::newRow("photo not an array") << QByteArray(R"(["a.jpg"])") << QStringList();
    QTest::newRow("empty list") << QByteArray("[]") << QStringList();
    // The size suffix goes before a dot wherever in the path it stands, even in a folder's name:
    // a.b/c becomes a-150x150.b/c.
    QTest::newRow("dot in folder")
        << QByteArray(R"([["a.b/c","image/jpeg"]])") << QStringList {"a-150x150.b/c", "a.b/c"};
    // With no dot there is no place for the suffix, so the thumbnail address equals the full one,
    // and the photo still takes two places in the list.
    QTest::newRow("no dot") << QByteArray(R"([["photo","image/jpeg"]])")
                            << QStringList {"photo", "photo"};
    QTest::newRow("leading slash")
        << QByteArray(R"([["/x.jpg","image/jpeg"]])") << QStringList {"/x-150x150.jpg", "/x.jpg"};
    QTest::newRow("order kept around a non-image") << QByteArray(
        R"([["1.jpg","image/jpeg"],["2.jpg","image/gif"],["v.ogv","video/ogg"],["3.png","image/png"]])")
                                                   << QStringList {"1-150x150.jpg", "1.jpg",
                                                                   "2-150x150.jpg", "2.jpg",
                                                                   "3-150x150.png", "3.png"};
}

void SearchReplyTest::photos()
{
    QFETCH(QByteArray, photos);
    QFETCH(QStringList, expected);
    // The id, the page name and seven empty texts fill indexes 0 to 8, which puts the photo list
    // at index 9, where the parser looks for it.
    const QByteArray body = R"([1,[[1,"p","","","","","","","",)" + photos + "]]]";
    const SearchPage page = parseSearchReply(body, 0);
    QVERIFY(page.valid);
    QCOMPARE(page.records.size(), 1);
    const Criminal &record = page.records.first();
    QStringList urls;
    for (const QUrl &url : record.photoUrls)
        urls << url.toString();
    QStringList wanted;
    for (const QString &path : expected)
        wanted << QLatin1String(kPhotoBaseUrl) + path;
    QCOMPARE(urls, wanted);
}

void SearchReplyTest::pageUrlEncodesSpace()
{
    const SearchPage page = parseSearchReply(R"([1,[[1,"ivanov ivan"]]])", 0);
    QCOMPARE(page.records.size(), 1);
    QVERIFY(page.records.first().pageUrl.isValid());
    // The encoded form is checked because a plain toString() may show the space decoded and so
    // would not tell whether it was escaped.
    QVERIFY(page.records.first().pageUrl.toEncoded().endsWith("/criminal/ivanov%20ivan/"));
}

void SearchReplyTest::invalidBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("html") << QByteArray("<html><body>Moved</body></html>");
    QTest::newRow("truncated") << QByteArray("[1,[[1,\"a\"");
    QTest::newRow("invalid utf-8 outside strings") << QByteArray("[1,\xff]");
    // The body ends on the backslash itself, so a reader that steps over the escaped character
    // without checking the length would go past the end.
    QTest::newRow("cut after a backslash") << QByteArray("[1,[[1,\"a\\");
}

void SearchReplyTest::invalidBody()
{
    QFETCH(QByteArray, body);
    // In a block of its own size, without the terminating zero a QByteArray keeps: the sanitizer
    // build sees any read past the end.
    const std::unique_ptr<char[]> exact(new char[size_t(qMax(1, body.size()))]);
    std::copy(body.cbegin(), body.cend(), exact.get());
    // fromRawData makes no copy, so the parser reads the exact block itself. The block therefore
    // has to outlive the call, which the unique_ptr above ensures.
    const SearchPage page = parseSearchReply(QByteArray::fromRawData(exact.get(), body.size()), 0);
    QVERIFY(!page.valid);
    QVERIFY(!page.error.isEmpty());
    QVERIFY(page.records.isEmpty());
    QCOMPARE(page.total, 0);
}

// A surrogate escape with no partner becomes one U+FFFD, while a proper pair stays one character.
void SearchReplyTest::loneSurrogatesReplaced_data()
{
    QTest::addColumn<QByteArray>("escaped"); // as the JSON text spells it
    QTest::addColumn<QString>("expected");
    QTest::newRow("lone high") << QByteArray("a\\ud800b") << QStringLiteral("a\uFFFDb");
    QTest::newRow("lone low") << QByteArray("\\udc00") << QStringLiteral("\uFFFD");
    QTest::newRow("high at the end") << QByteArray("x\\ud83d") << QStringLiteral("x\uFFFD");
    // The first high surrogate is followed by another high one, so it alone is replaced; the
    // second must still be free to pair with the low one after it. A reader that consumed both
    // highs at once would lose the emoji.
    QTest::newRow("two highs, then a pair")
        << QByteArray("\\ud83d\\ud83d\\ude00") << QStringLiteral("\uFFFD\U0001F600");
    QTest::newRow("reversed pair") << QByteArray("\\ude00\\ud83d")
                                   << QStringLiteral("\uFFFD\uFFFD");
    QTest::newRow("pair kept") << QByteArray("\\ud83d\\ude00") << QStringLiteral("\U0001F600");
}

void SearchReplyTest::loneSurrogatesReplaced()
{
    QFETCH(QByteArray, escaped);
    QFETCH(QString, expected);
    const QByteArray s = '"' + escaped + '"';
    // The same escaped string fills the seven text fields and also part of a photo's file name,
    // because texts and addresses are kept in different types and each has to do the replacement.
    const SearchPage page = parseSearchReply(
        "[1,[[1,\"p\"," + s + "," + s + "," + s + "," + s + "," + s + "," + s + "," + s
            + ",[[\"f" + escaped + ".jpg\",\"image/jpeg\"]]]]]",
        0);
    QVERIFY(page.valid);
    QCOMPARE(page.records.size(), 1);
    const Criminal &c = page.records.first();
    for (const QString &text : QStringList {c.name, c.transliteratedName, c.country, c.address,
                                            c.phone, c.description, c.supplementaryDescription})
        QCOMPARE(text, expected);
    QCOMPARE(c.photoUrls.size(), 2);
    // Index 1 is the full-size address. Percent-encoding makes the replacement visible: for the
    // "lone high" row the address must contain a%EF%BF%BDb.
    QVERIFY2(c.photoUrls.at(1).toString(QUrl::FullyEncoded).contains(QString::fromLatin1(QUrl::toPercentEncoding(expected))),
             qPrintable(c.photoUrls.at(1).toString(QUrl::FullyEncoded)));
}

void SearchReplyTest::photoAddressesMatchFullParse_data()
{
    QTest::addColumn<QString>("path");
    int row = 0;
    // The paths are chosen for what QUrl treats specially: percent signs that begin no escape, ?
    // and # that open a query or fragment, dot segments, blanks, control characters and letters
    // outside ASCII. The empty path leaves the bare base address. Rows are numbered because such
    // paths make poor row names.
    for (const char *path : {"uploads/2015/03/photo.jpg", "", "/leading.jpg", "a b.jpg", "100%",
                             "%41%zz%", "Иванов.jpg", "a?b.jpg", "a#b.png", "../up/./x.gif",
                             "😀.png", "tab\tnew\nline.jpg"})
        QTest::addRow("path %d", row++) << QString::fromUtf8(path);
}

// Kept as text, made into a QUrl on demand: the same addresses as parsing base and path whole.
void SearchReplyTest::photoAddressesMatchFullParse()
{
    QFETCH(QString, path);
    const QString base = QLatin1String(kPhotoBaseUrl);
    PhotoAddresses photos, fromBytes;
    photos.appendServicePhoto(path);
    const QByteArray utf8 = path.toUtf8();
    // The overload for raw UTF-8 must build the same entry as the one for QString, which the
    // comparison after the loop checks for the two lists as wholes.
    fromBytes.appendServicePhoto(utf8.constData(), utf8.size());
    const QUrl thumbnail(base + thumbnailPath(path), QUrl::TolerantMode);
    const QUrl full(base + path, QUrl::TolerantMode);
    for (const PhotoAddresses &held : {photos, fromBytes}) {
        QCOMPARE(held.size(), 2);
        QCOMPARE(held.at(0), thumbnail);
        QCOMPARE(held.at(1), full);
        QCOMPARE(held.at(1).toString(QUrl::FullyEncoded), full.toString(QUrl::FullyEncoded));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(held.toList(), (QList<QUrl> {thumbnail, full}));
    }
    QCOMPARE(fromBytes, photos);
}

// A page kept as its name: the same address as its whole text read tolerantly.
void SearchReplyTest::pageAddressMatchesFullParse()
{
    QFETCH(QString, path);
    const QString text = QStringLiteral("https://") + QLatin1String(kServiceDomain)
        + QStringLiteral("/criminal/") + path + QLatin1Char('/');
    const QByteArray utf8 = path.toUtf8();
    // Both ways of making a page address, from a QString and from UTF-8 bytes, must also equal an
    // AddressText made from the whole text, so equality cannot depend on which form is held.
    for (const AddressText &page : {AddressText::servicePage(path),
                                    AddressText::servicePage(utf8.constData(), utf8.size())}) {
        QCOMPARE(page.toUrl(), QUrl(text, QUrl::TolerantMode));
        QCOMPARE(page.toString(QUrl::FullyEncoded),
                 QUrl(text, QUrl::TolerantMode).toString(QUrl::FullyEncoded));
        QVERIFY(!page.isEmpty());
        QCOMPARE(page, AddressText::fromText(text));
    }
}

void SearchReplyTest::photoAddressesEdited()
{
    const QString base = QLatin1String(kPhotoBaseUrl);
    PhotoAddresses service;
    for (const char *path : {"1.jpg", "2.png", "3.gif"})
        service.appendServicePhoto(QLatin1String(path));
    const QUrl other(QStringLiteral("https://elsewhere.test/x.jpg"));

    // The copy is changed while service goes on being used below, so appending to one list must
    // not reach the other.
    PhotoAddresses mixed = service;
    mixed << other;
    QCOMPARE(mixed.size(), 7);
    QCOMPARE(mixed.at(2), QUrl(base + "2-150x150.png"));
    // Three service photos fill indexes 0 to 5, so the single foreign address lands at 6. The next
    // photo then takes 7 for its thumbnail and 8 for the full size, giving nine in all.
    QCOMPARE(mixed.at(6), other);
    mixed.appendServicePhoto(QStringLiteral("4.jpg"));
    QCOMPARE(mixed.size(), 9);
    QCOMPARE(mixed.at(8), QUrl(base + "4.jpg"));

    QCOMPARE(service.mid(2, 2).toList(), (QList<QUrl> {service.at(2), service.at(3)}));
    // Starting at an odd index cuts through a photo's pair: the slice begins with the full-size
    // 1.jpg and goes on with both addresses of 2.png.
    QCOMPARE(service.mid(1, 3).toList(), (QList<QUrl> {service.at(1), service.at(2), service.at(3)}));
    QCOMPARE(service.mid(4).size(), 2);
    // A length beyond the end is clipped to what is left, here one address.
    QCOMPARE(service.mid(5, 100).toList(), QList<QUrl> {service.at(5)});

    // Cutting a list in two and joining the parts must give back an equal list.
    PhotoAddresses joined = service.mid(0, 2);
    joined += service.mid(2);
    QCOMPARE(joined, service);
    QVERIFY(PhotoAddresses(service.toList()) == service); // the same addresses, held as full text
    QVERIFY(mixed != service);

    QStringList seen;
    for (const QUrl &url : service)
        seen << url.fileName();
    QCOMPARE(seen, (QStringList {"1-150x150.jpg", "1.jpg", "2-150x150.png", "2.png",
                                 "3-150x150.gif", "3.gif"}));
}

// The expected sizes show which form is kept. Those of the one-byte form add up as two bytes of
// overhead, one for each ASCII or block letter, and the UTF-8 length plus one for any other
// character. The markup row has 30 characters and so takes 32 bytes, against 34 in UTF-8.
void SearchReplyTest::compactTextKeepsText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kept"); // bytes
    // Null and empty both take no bytes, yet they must stay distinguishable, which the test checks
    // through isNull().
    QTest::newRow("null") << QString() << 0;
    QTest::newRow("empty") << QStringLiteral("") << 0;
    QTest::newRow("markup") << QStringLiteral("<td bgcolor=\"ffcc00\">Рост</td>") << 32;
    QTest::newRow("pair") << QStringLiteral("a\U0001F600b") << 6;
    QTest::newRow("zero inside") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                                 << 3;
    QTest::newRow("quotes and a dash outside the block")
        << QStringLiteral("«Рост» — 180 см") << 24;
    QTest::newRow("first letter past a sign") << QStringLiteral("№ Рост") << 11;
    QTest::newRow("accented Latin") << QStringLiteral("Straße Größe") << 14;
    QTest::newRow("pair in the one-byte form") << QStringLiteral("Рост\U0001F600") << 11;
    // U+047F costs three bytes here, not one: 2 + 3 + 4 for the other letters makes 9, still less
    // than the 10 of UTF-8.
    QTest::newRow("last of the block") << QStringLiteral("\u047FРост") << 9;
    // Three bytes for each of the three characters is plain UTF-8, kept because the other form
    // would be longer.
    QTest::newRow("longer than UTF-8") << QStringLiteral("中文字") << 9;
}

// Either form reads back as the text, and equal texts keep equal bytes however they came.
void SearchReplyTest::compactTextKeepsText()
{
    QFETCH(QString, text);
    QFETCH(int, kept);
    const CompactText compact(text);
    QCOMPARE(compact.toString(), text);
    QCOMPARE(compact.toString().isNull(), text.isNull());
    QCOMPARE(compact.isNull(), text.isNull());
    QCOMPARE(compact.isEmpty(), text.isEmpty());
    // size() counts UTF-16 units and not the bytes held: the "pair" row has size 4 but keeps 6
    // bytes.
    QCOMPARE(compact.size(), text.size());
    QCOMPARE(compact.sizeKept(), kept);
    QVERIFY(compact == text && text == compact && !(compact != text));
    QVERIFY(compact == CompactText::fromUtf8(text.toUtf8()));
    QCOMPARE(CompactText::fromUtf8(text.toUtf8()).isNull(), text.isNull());
    QVERIFY(compact != QStringLiteral("x"));
    // Appending to a copy must leave the original alone, which the last check confirms. It also
    // has to work from a null text, where the result is just the added letter.
    CompactText longer = compact;
    longer += QStringLiteral("ß");
    QCOMPARE(longer.toString(), text + QStringLiteral("ß"));
    QCOMPARE(compact.toString(), text);
}

// Bytes that are not UTF-8 read as U+FFFD in either form, and never as the one-byte form's mark.
void SearchReplyTest::compactTextFromBrokenUtf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("cut sequence before the block's letters")
        << QByteArray("\xc3\xd0\xb4\xd0\xb4\xd0\xb4\xd0\xb4\xd0\xb4\xd0\xb4")
        << QStringLiteral("\uFFFDдддддд");
    // The three bytes that would encode U+D800 are not valid UTF-8 and give three replacement
    // characters, one for each byte.
    QTest::newRow("surrogate written in UTF-8")
        << QByteArray("\xed\xa0\x80" + QString(20, QChar(0x434)).toUtf8())
        << QString(QStringLiteral("\uFFFD\uFFFD\uFFFD") + QString(20, QChar(0x434)));
    QTest::newRow("lone continuation byte") << QByteArray("\x80") << QStringLiteral("\uFFFD");
    QTest::newRow("cut sequence, UTF-8 kept")
        << QByteArray("\xc3\xd0\xb4\xd0\xb4\xd0\xb4\xd0\xb4") << QStringLiteral("\uFFFDдддд");
    // The literal is split after \xc3 because a, b and c are hex digits and would otherwise be
    // read as part of the escape.
    QTest::newRow("the mark first")
        << QByteArray("\xff\xc3" "abc") << QStringLiteral("\uFFFD\uFFFDabc");
}

void SearchReplyTest::compactTextFromBrokenUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const CompactText compact = CompactText::fromUtf8(bytes);
    QCOMPARE(compact.toString(), text);
    QCOMPARE(compact.size(), text.size());
    QVERIFY(compact == CompactText(text));
}

void SearchReplyTest::derivedTextRoundTrips_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("source"); // UTF-8, or not quite
    const QString html = QStringLiteral(
        "<p>Подозревается в контрабанде.</p><p>Неоднократно менял место жительства.</p><table>"
        "<tr><td bgcolor=\"ffcc00\">Рост</td><td>180&nbsp;см</td></tr></table>");
    QTest::newRow("plain text of HTML")
        << QStringLiteral("Подозревается в контрабанде.\nНеоднократно менял место жительства.\n"
                          "Рост\n180\u00a0см")
        << html.toUtf8();
    QTest::newRow("the source itself") << html << html.toUtf8();
    // None of these characters occurs in the source, so no piece of it can be reused. The source
    // spells the no-break space as &nbsp; and does not contain the character itself.
    QTest::newRow("nothing in the source")
        << QStringLiteral("\u00a0x\ny\U0001F600\uFFFF") << html.toUtf8();
    QTest::newRow("no source") << QStringLiteral("abc abc") << QByteArray();
    QTest::newRow("empty") << QStringLiteral("") << html.toUtf8();
    QTest::newRow("pieces out of order")
        << QStringLiteral("жительства. Подозревается в контрабанде. Рост") << html.toUtf8();
    QTest::newRow("repeated piece") << QStringLiteral("РостРостРост") << html.toUtf8();
    // No single stretch of the source holds the whole text: one has the "a" with the emoji,
    // another the emoji with the "b". A joint may therefore fall within the surrogate pair, and
    // its halves must meet again.
    QTest::newRow("pair split by the source")
        << QStringLiteral("a\U0001F600b") << QStringLiteral("xa\U0001F600 \U0001F600b").toUtf8();
    QTest::newRow("one-byte source with pairs and signs")
        << QStringLiteral("Рост\U0001F600 — «см»")
        << QStringLiteral("<p>Рост\U0001F600 — <b>«см»</b></p>").toUtf8();
    QTest::newRow("pairs in a row")
        << QStringLiteral("\U0001F600\U0001F601\U0001F602 x")
        << QStringLiteral("<\U0001F600\U0001F601\U0001F602 x>").toUtf8();
    QTest::newRow("far apart") << QStringLiteral("first last")
                               << (QStringLiteral("first ") + QString(5000, QLatin1Char('x'))
                                   + QStringLiteral("last"))
                                      .toUtf8();
    QTest::newRow("source not quite UTF-8") << QStringLiteral("\uFFFD(abc \uFFFDdef")
                                            << QByteArray("\xff\xc3(abc \xe2\x82"
                                                          "def\xf0\x9f");
    QString noise;
    // The characters run from U+0400 to U+04C7 and repeat every 200, so the text is long, full of
    // repeats, and goes beyond U+047F.
    for (int i = 0; i < 20000; ++i)
        noise += QChar(char16_t(0x400 + i % 200));
    QTest::newRow("long, unlike the source") << noise << html.toUtf8();
    QTest::newRow("long, its own source") << noise << noise.toUtf8();
    QTest::newRow("long source, short text")
        << QStringLiteral("жительства") << (html + noise + html).toUtf8();
}

// Kept as pieces of its source, a text comes back as it was, and stays so when the source's
// owner changes it.
void SearchReplyTest::derivedTextRoundTrips()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, source);
    Criminal owner;
    owner.description = CompactText::fromUtf8(source);
    const DerivedText derived = DerivedText::of(text, owner.description);
    // Done after deriving and before reading back, so a derived text that merely pointed at its
    // owner's description would now read wrong.
    owner.description = QStringLiteral("changed");
    // A text derived from an empty string is empty but not null; only a default-constructed one
    // counts as null.
    QVERIFY(!derived.isNull());
    QCOMPARE(derived.toString(), text);
    QVERIFY(!derived.toString().isNull());
    QVERIFY(DerivedText().isNull());
    QVERIFY(DerivedText().toString().isNull());
}

void SearchReplyTest::directReadingMatchesDocument_data()
{
    QTest::addColumn<QByteArray>("body");
    // Read directly.
    const QByteArray photos = R"([["uploads/2016/05/a-1.jpg","image/jpeg"],["v.mp4","video/mp4"],)"
                              R"(["uploads/raw/a-2","image\/png"],["x.gif","Image/gif"]])";
    const QByteArray record
        = R"([17,"marchenko-1","Марченко Алексей","Marchenko Aleksey","Сербия",)"
          R"("г. Белград, 65","+44 53 794-12-68","<td bgcolor=\"ffcc00\">Рост</td>","",)"
        + photos + "]";
    QTest::newRow("service page") << "[50000,[" + record + "," + record + "]]";
    // The replacement also reaches the comma inside the address text, so that string carries a raw
    // line feed which both readings must treat alike.
    QTest::newRow("blanks between tokens")
        << "\r\n [ 3 ,\t[ " + QByteArray(record).replace(",", " ,\n ") + " ] ] \n";
    QTest::newRow("no records") << QByteArray("[0,[]]");
    QTest::newRow("negative total") << QByteArray("[-12,[]]");
    // Any nine-digit number fits a 32-bit int whatever its sign, so no overflow check is needed up
    // to this length. The ten-digit row below is beyond that limit.
    QTest::newRow("nine digits") << QByteArray(
        R"([999999999,[[-999999999,"","","","","","","","",[]]]])");
    QTest::newRow("minus zero") << QByteArray(R"([-0,[[-0,"","","","","","","","",[]]]])");
    QTest::newRow("escapes") << QByteArray(
        R"([1,[[1,"a\/b\\c","\"\b\f\n\r\t","\u0041\u00e9\u20ac\uFFFF","\u0000",)"
        R"("x\u002fy","","","",[["p\u00e4th\".jpg","\u0069mage/jpeg"],["q.jpg","image\/"]]]]])");
    // Puts the three arguments at indexes 3, 5 and 7, the transliterated name, address and
    // description, which are among the fields later compared as compact texts and not only as
    // strings.
    const auto texts = [](const QByteArray &a, const QByteArray &b, const QByteArray &c) {
        return "[1,[[1,\"p\",\"\",\"" + a + "\",\"\",\"" + b + "\",\"\",\"" + c
            + "\",\"\",[]]]]";
    };
    QTest::newRow("one-byte forms")
        << texts("Straße Größe «x»", R"(<p class=\"a\">«Рост» — 180\u00a0см\n</p>)",
                 "— Рост \\u044f \\u00e9 я\xf0\x9f\x98\x80");
    QTest::newRow("escaped first letter")
        << texts(R"(\u00e9t\u00e9 été)", R"(\u0434ом дом дом)", R"(\u00e9 дом дом дом)");
    QTest::newRow("no shorter than UTF-8")
        << texts("中文字", "я中文字中文字", R"(\"я\" )" "\xf0\x9f\x98\x80\xf0\x9f\x98\x80");
    QTest::newRow("four-byte UTF-8")
        << QByteArray("[1,[[1,\"\xf0\x9f\x98\x80\",\"a\xf4\x8f\xbf\xbf\"]]]");
    // The bytes above ASCII spell U+FFFE and U+FDD0, noncharacters that are still valid UTF-8.
    QTest::newRow("controls and noncharacters")
        << QByteArray("[1,[[1,\"\x01\x1f\x7f\",\"\xef\xbf\xbe\xef\xb7\x90\",\"\",\"\",\"\",\"\","
                      "\"\",\"\",\"\",[]]]]");
    QTest::newRow("short media type")
        << QByteArray(R"([1,[[1,"","","","","","","","",[["a.jpg","image"],["b.jpg",""]]]]])");
    // Left to the general reader, part of the way in or at once.
    QTest::newRow("surrogate escapes") << "[1,[" + record + R"(,[2,"p","\ud83d\ude00 \udc00"]]])";
    // Where a whole record comes first, the direct reader may have stored it before it meets the
    // odd one. Giving up midway must not leave that record in the page a second time, which the
    // comparison of record counts would show.
    QTest::newRow("fraction") << "[1,[" + record + R"(,[7.0,"p","","","","","","","",[]]]])";
    QTest::newRow("exponent") << QByteArray(R"([1e2,[]])");
    QTest::newRow("ten digits") << QByteArray(R"([1234567890,[]])");
    QTest::newRow("leading zero") << QByteArray(R"([01,[]])");
    QTest::newRow("extra field") << "[1,[" + record + R"(,[2,"p","","","","","","","",[],"x"]]])";
    QTest::newRow("null field") << "[1,[" + record + R"(,[2,"p",null,"","","","","","",[]]]])";
    QTest::newRow("three-part photo")
        << QByteArray(R"([1,[[2,"p","","","","","","","",[["a.jpg","image/jpeg",1]]]]])");
    QTest::newRow("unknown escape") << QByteArray(R"([1,[[2,"\x","","","","","","","",[]]]])");
    QTest::newRow("short unicode escape")
        << QByteArray(R"([1,[[2,"\u12","","","","","","","",[]]]])");
    QTest::newRow("byte order mark") << "\xef\xbb\xbf[1,[" + record + "]]";
    QTest::newRow("object around") << "{\"a\":[1,[" + record + "]]}";
    QTest::newRow("third element") << "[1,[" + record + "],2]";
    QTest::newRow("garbage at the end") << "[1,[" + record + "]]x";
    QTest::newRow("truncated") << "[1,[" + record.left(record.size() - 20);
    // These bytes are a two-byte spelling of "/", which UTF-8 forbids. The next two rows hold
    // U+D800 and the value just past U+10FFFF in the same manner.
    QTest::newRow("overlong UTF-8")
        << QByteArray("[1,[[2,\"\xc0\xaf\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",[]]]]");
    QTest::newRow("encoded surrogate")
        << QByteArray("[1,[[2,\"\xed\xa0\x80\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",[]]]]");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("[1,[[2,\"\xf4\x90\x80\x80\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",[]]]]");
    // The lead byte is followed by the closing quote, so a reader that trusts the length it
    // announces would swallow the quote and run into the next field.
    QTest::newRow("cut sequence") << QByteArray(
        "[1,[[2,\"\xd0\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",[]]]]");
}

// The direct reading and the general one give the same page, to null and empty texts.
void SearchReplyTest::directReadingMatchesDocument()
{
    QFETCH(QByteArray, body);
    // The offset decides whether the total is read from the body or set to -1, so both cases are
    // compared.
    for (const unsigned int offset : {0u, 20u}) {
        const SearchPage direct = parseSearchReply(body, offset);
        const SearchPage general = parseSearchReplyThroughDocument(body, offset);
        QCOMPARE(direct.valid, general.valid);
        QCOMPARE(direct.error, general.error);
        QCOMPARE(direct.total, general.total);
        // Checked before the loop because QCOMPARE leaves the test on a mismatch, which keeps the
        // indexes below valid for both lists.
        QCOMPARE(direct.records.size(), general.records.size());
        for (int i = 0; i < direct.records.size(); ++i) {
            const Criminal &a = direct.records.at(i);
            const Criminal &b = general.records.at(i);
            QCOMPARE(a.id, b.id);
            QCOMPARE(a.pageUrl.toString(QUrl::FullyEncoded),
                     b.pageUrl.toString(QUrl::FullyEncoded));
            const QStringList textsA {
                a.name,        a.transliteratedName,      a.country, a.address, a.phone,
                a.description, a.supplementaryDescription};
            const QStringList textsB {
                b.name,        b.transliteratedName,      b.country, b.address, b.phone,
                b.description, b.supplementaryDescription};
            QCOMPARE(textsA, textsB);
            // QString treats null and empty as equal, so the list comparison above cannot tell
            // them apart and nullness needs its own check.
            for (int k = 0; k < textsA.size(); ++k)
                QCOMPARE(textsA.at(k).isNull(), textsB.at(k).isNull());
            // and in the same bytes
            QVERIFY(a.transliteratedName == b.transliteratedName && a.address == b.address
                    && a.phone == b.phone && a.description == b.description
                    && a.supplementaryDescription == b.supplementaryDescription);
            QCOMPARE(a.photoUrls.size(), b.photoUrls.size());
            for (int k = 0; k < a.photoUrls.size(); ++k)
                QCOMPARE(a.photoUrls.textAt(k), b.photoUrls.textAt(k));
        }
    }
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file has to be
// included because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(SearchReplyTest)
#include "tst_searchreply.moc"
