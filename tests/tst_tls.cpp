#include "dataloader.h"
#include "httpsserver.h"
#include "mainwindow.h"
#include "modalanswerer.h"

#include <QComboBox>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QtTest>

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

private:
    DataLoader::Error fetch(const HttpsServer &server);
    static HttpsServer::Options withCertificate(const QByteArray &name);
    QNetworkAccessManager *manager() const { return window->findChild<QNetworkAccessManager *>(); }
    MainWindow *window = nullptr;
};

void TlsTest::initTestCase()
{
    initTestEnvironment();
    HttpsServer::trustTestCa();
}

void TlsTest::init()
{
    window = new MainWindow;
}

void TlsTest::cleanup()
{
    delete window;
    window = nullptr;
}

HttpsServer::Options TlsTest::withCertificate(const QByteArray &name)
{
    HttpsServer::Options options;
    options.certificate = name;
    return options;
}

DataLoader::Error TlsTest::fetch(const HttpsServer &server)
{
    DataLoader::Error result = DataLoader::UnknownError;
    bool done = false;
    DataLoader loader(manager());
    loader.server = server.hostAndPort();
    connect(&loader, &DataLoader::dataAvailable, this,
            [&](const QList<Criminal> &, int, DataLoader::Error code) {
                result = code;
                done = true;
            });
    manager()->clearConnectionCache();
    loader.fetchNext();
    waitUntil([&] { return done; }, 20000);
    return result;
}

void TlsTest::defaults()
{
    const QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QCOMPARE(config.protocol(), QSsl::TlsV1_2);
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableEmptyFragments));
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableSessionTickets));
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableSessionPersistence));
    QCOMPARE(config.peerVerifyMode(), QSslSocket::AutoVerifyPeer);
}

void TlsTest::promptListsEveryError()
{
    HttpsServer server(withCertificate("mismatch"));
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server.setRoute("/c/S/0", route);
    QString details;
    ModalAnswerer answer(QStringLiteral("Untrusted Certificate"), [&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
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
    probe.setPeerVerifyMode(QSslSocket::VerifyNone);
    probe.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(probe.waitForEncrypted(10000));
    const QSslCertificate shown = probe.peerCertificate();
    probe.abort();
    const QString fingerprint
        = QString::fromLatin1(shown.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    QVERIFY2(details.contains(QLatin1String("SHA-256 fingerprint: ") + fingerprint),
             qPrintable(details));
    QVERIFY(details.contains(QLatin1String("Subject: ")
                             + shown.subjectInfo(QSslCertificate::CommonName).value(0)));
    QVERIFY(details.contains(QLatin1String("Issuer: ")
                             + shown.issuerInfo(QSslCertificate::CommonName).value(0)));
    QVERIFY(details.contains(
        QLatin1String("Valid from ") + shown.effectiveDate().toUTC().toString(Qt::ISODate)
        + QLatin1String(" to ") + shown.expiryDate().toUTC().toString(Qt::ISODate)));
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
        ModalAnswerer none(QStringLiteral("Untrusted Certificate"),
                           ModalAnswerer::pressMessageBoxButton(QMessageBox::No), 2000);
        QCOMPARE(fetch(server), DataLoader::NoError); // the same certificate: no question
        QVERIFY(!none.answered());
    }
    QCOMPARE(server.requestCount(), 2);

    HttpsServer other(withCertificate("other"));
    other.setRoute("/c/S/0", route);
    ModalAnswerer again(QStringLiteral("Untrusted Certificate"),
                        ModalAnswerer::pressMessageBoxButton(QMessageBox::No));
    QCOMPARE(fetch(other), DataLoader::SslHandshakeFailed);
    QVERIFY(again.answered());

    // A new run asks again: nothing was stored.
    delete window;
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
    options.onlyTls11 = true;
    HttpsServer server(options);
    HttpsServer::Route route;
    route.body = "[0,[]]";
    server.setRoute("/c/S/0", route);
    ModalAnswerer none(QStringLiteral("Untrusted Certificate"),
                       ModalAnswerer::pressMessageBoxButton(QMessageBox::Yes), 3000);
    QCOMPARE(fetch(server), DataLoader::SslHandshakeFailed);
    QVERIFY(!none.answered());
    QVERIFY(none.otherTitles.isEmpty());
    QCOMPARE(server.requestCount(), 0);
}

void TlsTest::refusedCertificateExplained()
{
    HttpsServer server(withCertificate("untrusted"));
    auto *servers = window->findChild<QComboBox *>(QStringLiteral("serverComboBox"));
    servers->addItem(server.hostAndPort());
    servers->setCurrentIndex(servers->count() - 1);
    ModalAnswerer refuse(QStringLiteral("Untrusted Certificate"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::No));
    ModalAnswerer failed(QStringLiteral("Operation Failed"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok), 20000);
    window->findChild<QPushButton *>(QStringLiteral("searchButton"))->click();
    QVERIFY(refuse.answered());
    QVERIFY(failed.answered());
    QCOMPARE(failed.seenText,
             QStringLiteral("The server's certificate was refused, so no connection was made."));
}

QTEST_MAIN(TlsTest)
#include "tst_tls.moc"
