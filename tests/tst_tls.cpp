/*
 * Checks how the main window's network manager treats servers whose certificates cannot be
 * verified: which failures lead to a question, what the answer does to the waiting request, and
 * how far a Yes reaches. Most cases start a server with a chosen certificate, set up a
 * ModalAnswerer for the prompt and then call fetch() or loadPicture(), which run the event loop
 * until a result is in. The answerer has to exist before the request starts, since the prompt
 * opens while the request is still waiting.
 */
#include "dataloader.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "replyguard.h"
#include "testcertificates.h"
#include "testimages.h"
#include "testnetwork.h"
#include "thumbnailprovider.h"

#include <algorithm>

#include <QComboBox>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtTest>

using CertificateSubject = QList<QPair<QByteArray, QString>>;

// Servers whose certificates the test CA does not vouch for.
class TlsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void defaults();
    void promptListsEveryError();
    void yesRemembersForTheRun();
    void refusals_data();
    void refusals();
    void oldTlsFailsWithoutPrompt();
    void refusedCertificateExplained();
    void forgedNamesStayNames_data();
    void forgedNamesStayNames();
    void promptOutlastsTheReply_data();
    void promptOutlastsTheReply();
    void yesHoldsForHostAndPort_data();
    void yesHoldsForHostAndPort();
    void picturesNeverAsk_data();
    void picturesNeverAsk();

private:
    DataLoader::Error fetch(const HttpsServer &server);
    DataLoader::Error fetch(const QString &hostAndPort);
    bool loadPicture(const QByteArray &url);
    static HttpsServer::Options withCertificate(const QByteArray &name);
    // Asks the current window each time, because yesRemembersForTheRun() replaces the window in
    // the middle of a case.
    QNetworkAccessManager *manager() const { return window->networkManager(); }
    // The test CA's server; the others here are on loopback, whose names their certificates
    // carry.
    std::unique_ptr<TestNetwork> network;
    // Owned by the test: made in init() and deleted in cleanup(), with no parent to do it.
    MainWindow *window = nullptr;
};

void TlsTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
}

void TlsTest::init()
{
    network->reset();
    // Runs before each data row, too. Accepted certificates last as long as the window, so a new
    // one keeps a Yes in one row from answering the question of the next.
    window = new MainWindow;
}

void TlsTest::cleanup()
{
    delete window;
    window = nullptr;
}

// Takes the name of one of the test certificates or, as in forgedNamesStayNames(), the path of a
// certificate file without its .pem ending.
HttpsServer::Options TlsTest::withCertificate(const QByteArray &name)
{
    HttpsServer::Options options;
    options.certificate = name;
    return options;
}

DataLoader::Error TlsTest::fetch(const HttpsServer &server)
{
    return fetch(server.hostAndPort());
}

// Asks for one page through the window's manager and turns the loader's signal into a return
// value. If no signal comes within 20 seconds, the result is still UnknownError, so a request that
// hangs fails the caller's comparison instead of blocking the run.
DataLoader::Error TlsTest::fetch(const QString &hostAndPort)
{
    DataLoader::Error result = DataLoader::UnknownError;
    bool done = false;
    // Declared after result and done, so it is destroyed before them: the lambda below holds both
    // by reference and must not be called once they are gone.
    DataLoader loader(manager());
    loader.server = hostAndPort;
    connect(&loader, &DataLoader::dataAvailable, this,
            [&](const QList<Criminal> &, int, DataLoader::Error code) {
                result = code;
                done = true;
            });
    // A connection kept open by an earlier fetch would be used again without a handshake. The
    // certificate would then not be looked at, and the cases that expect a question, or expect
    // none, would prove nothing.
    manager()->clearConnectionCache();
    loader.fetchNext();
    waitUntil([&] { return done; }, 20000);
    return result;
}

void TlsTest::defaults()
{
    // Set up once the window has been painted (or before the first request).
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_COMPARE(QSslConfiguration::defaultConfiguration().protocol(), QSsl::TlsV1_2);
    const QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QCOMPARE(config.protocol(), QSsl::TlsV1_2);
    // These options are named for what they switch off, so false means that empty fragments,
    // session tickets and session persistence are all in use.
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableEmptyFragments));
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableSessionTickets));
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableSessionPersistence));
    // For a client socket this mode means that the server's certificate is verified.
    QCOMPARE(config.peerVerifyMode(), QSslSocket::AutoVerifyPeer);
}

void TlsTest::promptListsEveryError()
{
    // This certificate fails in two ways at once, being self-signed and made out to another host,
    // so the prompt has two errors to list.
    HttpsServer server(withCertificate("mismatch"));
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server.setRoute("/c/S/0", route);
    QString details;
    ModalAnswerer answer(QStringLiteral("Untrusted Certificate"), [&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        // The texts can hold names taken from the server's certificate. As plain text, a tag in
        // such a name is displayed as it is and not rendered.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        details = box->detailedText();
        ModalAnswerer::pressMessageBoxButton(QMessageBox::No)(dialog);
    });
    QCOMPARE(fetch(server), DataLoader::SslHandshakeFailed);
    QVERIFY(answer.answered());
    const QString prefix = QStringLiteral("The certificate of 127.0.0.1 cannot be trusted:\n\n");
    const QString suffix = QStringLiteral("\n\nDo you wish to continue?");
    QVERIFY2(answer.seenText.startsWith(prefix) && answer.seenText.endsWith(suffix),
             qPrintable(answer.seenText));
    // With the fixed beginning and end cut off, what remains is one line for each error.
    const QStringList lines
        = answer.seenText.mid(prefix.size(), answer.seenText.size() - prefix.size() - suffix.size())
              .split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    for (const QString &line : lines)
        QVERIFY(line.startsWith(QStringLiteral("\u2022 ")));
    QVERIFY(lines.join(QLatin1Char(' ')).contains(QLatin1String("self-signed")));
    QVERIFY(lines.join(QLatin1Char(' ')).contains(QLatin1String("host name")));

    // The certificate the server showed, as the details name it.
    QSslSocket probe;
    // The probe is only there to read the certificate. If it verified the server, it would stop at
    // the same two errors and waitForEncrypted() would fail.
    probe.setPeerVerifyMode(QSslSocket::VerifyNone);
    probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(probe.waitForEncrypted(10000));
    const QSslCertificate shown = probe.peerCertificate();
    probe.abort();
    // SHA-256 gives 32 bytes, written as 64 hex digits with 31 colons between the pairs: 95
    // characters.
    const QString fingerprint
        = QString::fromLatin1(shown.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    QVERIFY2(details.contains(QLatin1String("SHA-256 fingerprint: ") + fingerprint),
             qPrintable(details));
    QVERIFY(details.contains(QLatin1String("Subject: ")
                             + shown.subjectInfo(QSslCertificate::CommonName).value(0)));
    QVERIFY(details.contains(QLatin1String("Issuer: ")
                             + shown.issuerInfo(QSslCertificate::CommonName).value(0)));
    // Both dates are compared in UTC, so the time zone of the machine does not matter.
    QVERIFY(details.contains(
        QLatin1String("Valid from ") + shown.effectiveDate().toUTC().toString(Qt::ISODate)
        + QLatin1String(" to ") + shown.expiryDate().toUTC().toString(Qt::ISODate)));
    // The handshake was given up before the page was asked for. The probe did connect, but it sent
    // no request, so it does not count here.
    QCOMPARE(server.requestCount(), 0);
}

void TlsTest::yesRemembersForTheRun()
{
    HttpsServer server(withCertificate("untrusted"));
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server.setRoute("/c/S/0", route);
    {
        ModalAnswerer yes(QStringLiteral("Untrusted Certificate"),
                          ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes));
        QCOMPARE(fetch(server), DataLoader::NoError);
        QVERIFY(yes.answered());
    }
    {
        // Set to press No, so a question that came after all would show twice: as an answered
        // dialog and as a failed fetch.
        ModalAnswerer none(QStringLiteral("Untrusted Certificate"),
                           ModalAnswerer::pressMessageBoxButton(QMessageBox::No), 2000);
        QCOMPARE(fetch(server), DataLoader::NoError); // the same certificate: no question
        QVERIFY(!none.answered());
    }
    QCOMPARE(server.requestCount(), 2);

    // Differs from the first server in its port as well as its certificate;
    // yesHoldsForHostAndPort() tells the two apart.
    HttpsServer other(withCertificate("other"));
    other.setRoute("/c/S/0", route);
    ModalAnswerer again(QStringLiteral("Untrusted Certificate"),
                        ModalAnswerer::pressMessageBoxButton(QMessageBox::No));
    QCOMPARE(fetch(other), DataLoader::SslHandshakeFailed);
    QVERIFY(again.answered());

    // A new run asks again: nothing was stored.
    delete window;
    // The server and its certificate stay the same, so the question can come back only because the
    // answer went with the old window.
    window = new MainWindow;
    ModalAnswerer fresh(QStringLiteral("Untrusted Certificate"),
                        ModalAnswerer::pressMessageBoxButton(QMessageBox::No));
    QCOMPARE(fetch(server), DataLoader::SslHandshakeFailed);
    QVERIFY(fresh.answered());
}

void TlsTest::refusals_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("No") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("closed") << 2;
}

void TlsTest::refusals()
{
    QFETCH(int, how);
    HttpsServer server(withCertificate("untrusted"));
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server.setRoute("/c/S/0", route);
    // Two attempts, since a refusal, unlike a Yes, holds for one request only: the second must ask
    // again and not fail silently.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ModalAnswerer refuse(QStringLiteral("Untrusted Certificate"), [how](QWidget *box) {
            if (how == 0)
                ModalAnswerer::pressMessageBoxButton(QMessageBox::No)(box);
            else if (how == 1)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->close();
        });
        QCOMPARE(fetch(server), DataLoader::SslHandshakeFailed);
        QVERIFY2(refuse.answered(), "each attempt asks again");
    }
    QCOMPARE(server.requestCount(), 0);
}

void TlsTest::oldTlsFailsWithoutPrompt()
{
    HttpsServer::Options options;
    // The defaults ask for TLS 1.2 and nothing else, so the two sides share no version and the
    // handshake ends before there is a certificate to ask about. A Yes could not help here, which
    // is why no question may come.
    options.onlyTls11 = true;
    HttpsServer server(options);
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server.setRoute("/c/S/0", route);
    ModalAnswerer none(QStringLiteral("Untrusted Certificate"),
                       ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes), 3000);
    QCOMPARE(fetch(server), DataLoader::SslHandshakeFailed);
    QVERIFY(!none.answered());
    // No dialog of another title may have turned up either.
    QVERIFY(none.otherTitles.isEmpty());
    QCOMPARE(server.requestCount(), 0);
}

void TlsTest::refusedCertificateExplained()
{
    HttpsServer server(withCertificate("untrusted"));
    // This case goes through the window's own search and not fetch(), because it is the window
    // that puts the error code into words.
    auto *servers = window->findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server.hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
    ModalAnswerer refuse(QStringLiteral("Untrusted Certificate"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::No));
    // One click leads to both dialogs, the question and then the report of the failure, so both
    // answerers are in place before it.
    ModalAnswerer failed(QStringLiteral("Operation Failed"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok), 20000);
    window->findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(refuse.answered());
    QVERIFY(failed.answered());
    QCOMPARE(failed.seenText,
             QStringLiteral("The server's certificate was refused, so no connection was made."));
}

void TlsTest::forgedNamesStayNames_data()
{
    using Subject = CertificateSubject;
    QTest::addColumn<CertificateSubject>("subject");
    QTest::addColumn<QString>("shown"); // in the details, as the user reads it
    // Looks like the line the details really have: 95 characters is the length of a SHA-256
    // fingerprint with its colons.
    const QString forged = QStringLiteral("SHA-256 fingerprint: ") + QString(95, QLatin1Char('A'));
    // Unescaped, the line break would put the forged fingerprint on a line of its own, and the
    // 9000 blanks would push what follows out of sight. left(20) ends at the colon after
    // "fingerprint", as a long name may be cut somewhere behind it.
    QTest::newRow("forged fingerprint line and blanks")
        << Subject {{"CN", QStringLiteral("x\n") + forged + QString(9000, QLatin1Char(' '))},
                    {"O", QStringLiteral("Org")}}
        << QStringLiteral("Subject: x\\u000A") + forged.left(20);
    // U+202E makes the text after it run from right to left, so "gpj.exe" would be read as
    // "exe.jpg". Written out as an escape, it no longer has that effect.
    QTest::newRow("right-to-left override")
        << Subject {{"CN", QStringLiteral("localhost")}, {"O", QStringLiteral("Bank\u202Egpj.exe")}}
        << QStringLiteral("Subject: Bank\\u202Egpj.exe");
    // Two format characters, a line separator and a control character, which the loop over the
    // details in forgedNamesStayNames() must not meet in raw form.
    QTest::newRow("isolates, marks and separators")
        << Subject {{"CN", QStringLiteral("a\u2067b\u200Fc\u2028d\r")}}
        << QStringLiteral("Subject: a\\u2067b\\u200Fc\\u2028d\\u000D");
    Subject many;
    for (int i = 0; i < 12; ++i)
        many.append({"CN", QString(3000, QLatin1Char('a' + i))});
    // Twelve names of 3000 characters make 36,000, far over the 8 KiB the details may have. Four
    // are shown and the other 12 - 4 = 8 are only counted.
    QTest::newRow("many long names") << many << QStringLiteral("(8 more)");
}

void TlsTest::forgedNamesStayNames()
{
    // The alias is needed for this macro: the comma inside QPair<QByteArray, QString> would split
    // its arguments.
    QFETCH(CertificateSubject, subject);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("forged"));
    QVERIFY(writeSelfSignedCertificate(base, subject));
    QFile pemFile(base + QLatin1String(".pem"));
    QVERIFY(pemFile.open(QIODevice::ReadOnly));
    // Read back from the file, so that the expected fingerprint does not depend on what the prompt
    // shows.
    const QSslCertificate real(pemFile.readAll());
    QVERIFY(!real.isNull());
    HttpsServer server(withCertificate(base.toLocal8Bit()));
    QVERIFY(server.isListening());
    QString details;
    ModalAnswerer answer(QStringLiteral("Untrusted Certificate"), [&](QWidget *dialog) {
        details = qobject_cast<QMessageBox *>(dialog)->detailedText();
        ModalAnswerer::pressMessageBoxButton(QMessageBox::No)(dialog);
    });
    QCOMPARE(fetch(server), DataLoader::SslHandshakeFailed);
    QVERIFY(answer.answered());

    // A raw line break in a name would add a line here, which the fixed positions, the character
    // check and the count of fingerprint lines below would notice.
    const QStringList lines = details.split(QLatin1Char('\n'));
    QVERIFY(lines.size() > 3);
    // The server, the fingerprint and the dates are looked for at fixed places from the top, so no
    // name, however long, can push them down.
    QCOMPARE(lines.at(0), QStringLiteral("Server: 127.0.0.1:%1").arg(server.port()));
    QCOMPARE(
        lines.at(2),
        QLatin1String("SHA-256 fingerprint: ")
            + QString::fromLatin1(real.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
    QVERIFY(lines.at(3).startsWith(QLatin1String("Valid from ")));
    QVERIFY2(details.contains(shown), qPrintable(details.left(600)));
    QVERIFY(details.size() < 8 * 1024);
    for (const QString &line : lines) {
        // The limit is per line, so a single long name cannot stretch the details sideways either.
        QVERIFY2(line.size() <= 200, qPrintable(line.left(80)));
        for (const QChar c : line) {
            const QChar::Category category = c.category();
            QVERIFY2(category != QChar::Other_Control && category != QChar::Other_Format
                         && category != QChar::Separator_Line
                         && category != QChar::Separator_Paragraph,
                     qPrintable(QString::number(c.unicode(), 16)));
        }
    }
    // Whatever the names say, the one true fingerprint line is the certificate's own.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^SHA-256 fingerprint"))).size(), 1);
}

// Loads one picture through the window's image loader. The result is true only if the callback
// came within 20 seconds with a picture that is not null; a refused connection and a time-out both
// give false.
bool TlsTest::loadPicture(const QByteArray &url)
{
    auto *loader = window->thumbnailProvider()->imageLoader();
    bool done = false;
    bool loaded = false;
    const QUrl asked(QString::fromLatin1(url));
    // As in fetch(), a kept connection would skip the handshake that is being tested.
    manager()->clearConnectionCache();
    const ImageRequest request = loader->loadImage(asked, QSize(), QNetworkRequest::NormalPriority,
                                                   [&](const QPixmap &image, const QByteArray &) {
                                                       done = true;
                                                       loaded = !image.isNull();
                                                   });
    waitUntil([&] { return done; }, 20000);
    return done && loaded;
}

void TlsTest::promptOutlastsTheReply_data()
{
    QTest::addColumn<bool>("endReply"); // else read for longer than the time-out
    QTest::addColumn<bool>("yes");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("requests");
    QTest::newRow("past the time-out, Yes") << false << true << int(DataLoader::NoError) << 1;
    QTest::newRow("past the time-out, No")
        << false << false << int(DataLoader::SslHandshakeFailed) << 0;
    // The aborted reply never got past its handshake and cannot deliver the page any more. After a
    // Yes the page therefore has to come from a new request, the one the server counts.
    QTest::newRow("reply ended meanwhile, Yes") << true << true << int(DataLoader::NoError) << 1;
    QTest::newRow("reply ended meanwhile, No")
        << true << false << int(DataLoader::SslHandshakeFailed) << 0;
}

void TlsTest::promptOutlastsTheReply()
{
    QFETCH(bool, endReply);
    QFETCH(bool, yes);
    QFETCH(int, expected);
    QFETCH(int, requests);
    HttpsServer server(withCertificate("untrusted"));
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server.setRoute("/c/S/0", route);
    constexpr int timeoutMs = 800; // room for a loaded machine once the answer is given
    // Has to come before fetch(), since the manager gives its time-out to the requests it starts
    // from then on.
    manager()->setTransferTimeout(timeoutMs);
    // Filled while the prompt is open and checked after fetch(). A QVERIFY in the lambda would
    // return from it before the button is pressed.
    QStringList failures;
    // A QPointer turns null when its object is deleted, so it can tell whether a reply was freed
    // without touching freed memory.
    QList<QPointer<QNetworkReply>> ended;
    ModalAnswerer answer(QStringLiteral("Untrusted Certificate"), [&](QWidget *box) {
        // Taken before the probe below adds a reply of its own, so the list holds just the one
        // that waits under the prompt.
        const QList<QNetworkReply *> replies = manager()->findChildren<QNetworkReply *>();
        if (endReply) {
            for (QNetworkReply *reply : replies) {
                ended << reply;
                reply->abort();
            }
            // Its guard goes, but the reply stays until the prompt's signal has returned: the
            // toolkit reads it again then.
            if (!waitUntil([&] {
                    return std::none_of(replies.cbegin(), replies.cend(), ReplyGuard::of);
                }))
                failures << QStringLiteral("the ended reply is still guarded");
            // Carries out pending deleteLater() calls now and does not wait for the loop to get to
            // them, so a reply given up too early shows as null in the next check.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (std::any_of(ended.cbegin(), ended.cend(), [](const auto &r) { return r.isNull(); }))
                failures << QStringLiteral("the reply was freed inside its own signal");
        } else {
            // A page sent now to a server that drips without end meets its deadline meanwhile:
            // the held reply's time-outs, were they running, would have struck by then.
            HttpsServer::Route drip;
            drip.body = QByteArray(1000, ' ');
            // 800 / 8 gives pauses of 100 ms. Qt's transfer time-out strikes only when nothing has
            // moved for the full 800 ms, so the drip keeps it quiet and the deadline for the whole
            // page has to end the probe.
            drip.dripMs = timeoutMs / 8;
            // The test CA's server is trusted, so the probe does not raise a second prompt under
            // the open one.
            network->server()->setRoute("/c/S/0", drip);
            DataLoader probe(manager());
            probe.server = network->server()->hostAndPort();
            DataLoader::Error probed = DataLoader::UnknownError;
            // Hides the outer list of the same name. That list stays empty in this branch, so the
            // all_of at the end of the case holds at once.
            bool ended = false;
            connect(&probe, &DataLoader::dataAvailable, &probe,
                    [&](const QList<Criminal> &, int, DataLoader::Error code) {
                        probed = code;
                        ended = true;
                    });
            probe.fetchNext();
            waitUntil([&] { return ended; }, 20000);
            if (probed != DataLoader::Timeout)
                failures << QStringLiteral("the dripping page did not time out");
            if (replies.size() != 1 || replies.first()->isFinished())
                failures << QStringLiteral("the time-out ended the reply under the prompt");
        }
        ModalAnswerer::pressMessageBoxButton(yes ? QMessageBox::Yes : QMessageBox::No)(box);
    });
    QCOMPARE(int(fetch(server)), expected);
    QVERIFY(answer.answered());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(server.requestCount(), requests);
    // ... and is freed once it has.
    QTRY_VERIFY(std::all_of(ended.cbegin(), ended.cend(), [](const auto &r) { return r.isNull(); }));
}

void TlsTest::yesHoldsForHostAndPort_data()
{
    QTest::addColumn<bool>("sameCertificate");
    QTest::addColumn<bool>("otherName");
    QTest::addColumn<bool>("otherPort");
    QTest::addColumn<bool>("asks");
    QTest::newRow("same host, port and certificate") << true << false << false << false;
    // Both names lead to the same server, and its certificate carries both, so the name in the
    // address is all that differs.
    QTest::newRow("another name of the same server") << true << true << false << true;
    QTest::newRow("another port, the same certificate") << true << false << true << true;
    QTest::newRow("another certificate on the same port") << false << false << false << true;
}

void TlsTest::yesHoldsForHostAndPort()
{
    QFETCH(bool, sameCertificate);
    QFETCH(bool, otherName);
    QFETCH(bool, otherPort);
    QFETCH(bool, asks);
    HttpsServer::Route route;
    route.body = "[0,[]]";
    auto first = std::make_unique<HttpsServer>(withCertificate("untrusted"));
    first->setRoute("/c/S/0", route);
    // Kept apart from the server, which is gone by the time the port is needed again.
    const int port = first->port();
    {
        ModalAnswerer yes(QStringLiteral("Untrusted Certificate"),
                          ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes));
        QCOMPARE(fetch(*first), DataLoader::NoError);
        QVERIFY(yes.answered());
    }
    HttpsServer::Options options = withCertificate(sameCertificate ? "untrusted" : "other");
    if (!sameCertificate) {
        // The first server must give up the port before the second can listen on it.
        first.reset();
        options.port = port;
    }
    HttpsServer second(options);
    QVERIFY(second.isListening());
    second.setRoute("/c/S/0", route);
    // The first server is asked unless it is gone or the row wants another port. In the first two
    // rows the second server listens but is not used; in the last, first is null and the second
    // answers on the old port.
    const HttpsServer &asked = first && !otherPort ? *first : second;
    const QString host = otherName ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1");
    ModalAnswerer again(QStringLiteral("Untrusted Certificate"),
                        ModalAnswerer::pressMessageBoxButton(QMessageBox::No), 3000);
    // Built by hand because hostAndPort() would not give the other name. fetch() drops kept
    // connections, so even the unchanged server goes through a new handshake.
    const DataLoader::Error result = fetch(host + QLatin1Char(':') + QString::number(asked.port()));
    QCOMPARE(again.answered(), asks);
    QCOMPARE(result, asks ? DataLoader::SslHandshakeFailed : DataLoader::NoError);
    if (asks)
        QVERIFY2(again.seenText.contains(host), qPrintable(again.seenText));
}

void TlsTest::picturesNeverAsk_data()
{
    QTest::addColumn<bool>("acceptFirst"); // Yes for the picture server's page first
    QTest::addColumn<bool>("redirected"); // from a trusted server to the untrusted one
    QTest::addColumn<bool>("loads");
    QTest::newRow("untrusted host") << false << false << false;
    QTest::newRow("redirected to an untrusted host") << false << true << false;
    QTest::newRow("host the user accepted") << true << false << true;
    // In all four rows the picture loads just when the user has accepted its host: a redirect from
    // a trusted server neither lends trust nor takes it away.
    QTest::newRow("redirected to a host the user accepted") << true << true << true;
}

void TlsTest::picturesNeverAsk()
{
    QFETCH(bool, acceptFirst);
    QFETCH(bool, redirected);
    QFETCH(bool, loads);
    HttpsServer untrusted(withCertificate("untrusted"));
    HttpsServer::Route route;
    route.body = "[0,[]]";
    untrusted.setRoute("/c/S/0", route);
    untrusted.setRoute("/media/a.png", HttpsServer::Route::picture(pngOf(Qt::red)));
    HttpsServer &trusted = *network->server();
    trusted.setRoute("/media/a.png",
                     HttpsServer::Route::redirect(untrusted.baseUrl() + "/media/a.png"));
    // The exception is made by fetching a page, since a picture request raises no question that
    // could be answered.
    if (acceptFirst) {
        ModalAnswerer yes(QStringLiteral("Untrusted Certificate"),
                          ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes));
        QCOMPARE(fetch(untrusted), DataLoader::NoError);
        QVERIFY(yes.answered());
    }
    // The title stands for any dialog, so an error message would be noticed as well as the
    // certificate question. Pressing Yes would also let a refused picture load, which the
    // comparison below would catch.
    ModalAnswerer none(QStringLiteral("*"), ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes),
                       1000);
    QCOMPARE(loadPicture((redirected ? trusted.baseUrl() : untrusted.baseUrl()) + "/media/a.png"),
             loads);
    QVERIFY2(!none.answered(), qPrintable(none.seenTitle));
    // Only picture requests count: where the host was accepted first, the server has also served
    // the page. A refused picture gives 0, as the connection ends before its request is sent.
    const int pictureRequests = int(
        std::count_if(untrusted.requests().cbegin(), untrusted.requests().cend(),
                      [](const HttpsServer::Request &r) { return r.path == "/media/a.png"; }));
    QCOMPARE(pictureRequests, loads ? 1 : 0);
}

QTEST_MAIN(TlsTest)
#include "tst_tls.moc"
