/*
 * Checks how SRV records become a list of "host" or "host:port" entries and how lookUpApiServers()
 * behaves while it waits, fails or is aborted. The entries tests work on plain lists, whereas the
 * real lookups skip unless an environment variable announces the DNS server. lookUpApiServers()
 * returns only when the lookup is over, running dialogs inside the call, so timers and
 * ModalAnswerer objects must be set up before it.
 */
#include "modalanswerer.h"
#include "progressdialog.h"
#include "serverdiscovery.h"

#include <QDialogButtonBox>
#include <QDnsLookup>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

// Needed for the test columns; Qt then handles QList<ServiceRecord> as well.
Q_DECLARE_METATYPE(ServiceRecord)

// The lookups run against dnsmasq in a network namespace of their own
// (tests/support/in-netns.sh --dns tests/support/srv-records.conf).
class DiscoveryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entries_data();
    void entries();
    void emptyNameLooksNothingUp();
    void lookups_data();
    void lookups();
    void failures_data();
    void failures();
    void escapeAbortsASlowLookup();

private:
    // Only the presence of the variable counts, not its value.
    static bool withDns() { return qEnvironmentVariableIsSet("TALLOWMERE_TEST_DNS"); }
};

void DiscoveryTest::initTestCase()
{
    initTestEnvironment();
}

// Records are given as priority, target and port. The larger priority value comes first, the
// reverse of the usual SRV reading, priority 0 drops the record, and port 443 is left out of the
// entry: {10, target1, 443} and {20, target2, 444} give target2:444, then target1.
void DiscoveryTest::entries_data()
{
    QTest::addColumn<QList<ServiceRecord>>("records");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("priorities and ports")
        << QList<ServiceRecord> {{10, QStringLiteral("target1"), 443}, {20, "target2", 444}}
        << QStringList {"target2:444", "target1"};
    QTest::newRow("priority 0 only")
        << QList<ServiceRecord> {{0, QStringLiteral("off"), 443}} << QStringList();
    QTest::newRow("priority 0 among others")
        << QList<ServiceRecord> {{0, QStringLiteral("off"), 443}, {1, "on", 80}}
        << QStringList {"on:80"};
    QTest::newRow("ports below and above 443")
        << QList<ServiceRecord> {{3, QStringLiteral("low"), 442},
                                 {2, "high", 8443},
                                 {1, "std", 443}}
        << QStringList {"low:442", "high:8443", "std"};
    // The sort must be stable: c leads with 9, and a, b and d keep their order at 5.
    QTest::newRow("equal priorities keep their order")
        << QList<ServiceRecord> {{5, QStringLiteral("a"), 443},
                                 {5, "b", 443},
                                 {9, "c", 1},
                                 {5, "d", 443}}
        << QStringList {"c:1", "a", "b", "d"};
    // 65535 is the largest 16-bit value and would sort last if it were read as a signed number.
    QTest::newRow("largest priority value")
        << QList<ServiceRecord> {{1, QStringLiteral("x"), 443}, {65535, "y", 443}}
        << QStringList {"y", "x"};
    QTest::newRow("none") << QList<ServiceRecord>() << QStringList();
}

void DiscoveryTest::entries()
{
    QFETCH(QList<ServiceRecord>, records);
    QTEST(serverEntries(records), "expected");
}

void DiscoveryTest::emptyNameLooksNothingUp()
{
    QWidget parent;
    ProgressDialog *progress = nullptr;
    // A progress dialog would have run its loop inside the call.
    ModalAnswerer none(QStringLiteral("*"), [](QWidget *w) { w->close(); });
    // An empty name is a normal case that returns an empty list at once, without a window or an
    // error.
    QCOMPARE(lookUpApiServers(QString(), &parent, &progress), QStringList());
    QVERIFY(!none.answered());
}

// The names end in a dot, so the resolver takes them as complete and adds no search domain.
void DiscoveryTest::lookups_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("two priorities")
        << "_two._tcp.test." << QStringList {"target2.test:444", "target1.test"};
    QTest::newRow("priority 0 only") << "_zero._tcp.test." << QStringList();
    QTest::newRow("priority 0 among others") << "_mixed._tcp.test." << QStringList {"on.test"};
    QTest::newRow("equal priorities")
        << "_equal._tcp.test." << QStringList {"e1.test", "e2.test", "e3.test"};
    QTest::newRow("ports") << "_ports._tcp.test." << QStringList {"low.test:442", "high.test:8443"};
}

void DiscoveryTest::lookups()
{
    // Checked for each row, since QTest calls the function once per row.
    if (!withDns())
        QSKIP("needs the DNS server of tests/support/in-netns.sh --dns");
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QWidget parent;
    ProgressDialog *progress = nullptr;
    QString title;
    bool buttonsHidden = false;
    bool watched = false;
    // Peek at the dialog while it waits (it may be gone before the first look).
    QTimer peek;
    // With an interval of 0 the timer fires whenever the loop inside the call is idle. The lookup
    // fills in progress through the pointer passed to it; watched limits the look to the first
    // time it is set.
    connect(&peek, &QTimer::timeout, this, [&] {
        if (progress && !watched) {
            watched = true;
            title = progress->windowTitle();
            buttonsHidden = progress->findChild<QDialogButtonBox *>()->isHidden();
        }
    });
    peek.start(0);
    // Presses OK on an unexpected error box, which would otherwise block the call; answered() then
    // reports it.
    ModalAnswerer error(QStringLiteral("Error"),
                        ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok), 3000);
    QStringList got = lookUpApiServers(name, &parent, &progress);
    // The pointer must be null again after the call, so nobody keeps a dead dialog.
    QVERIFY(!progress);
    // A DNS server may return equal records in any order, so only the set is compared.
    if (QTest::currentDataTag() == QByteArray("equal priorities"))
        got.sort();
    QCOMPARE(got, expected);
    QVERIFY(!error.answered()); // no message for a lookup that worked
    // A fast answer can leave nothing to see, so the dialog is checked only if it was caught.
    if (watched) {
        QCOMPARE(title, QStringLiteral("Checking API servers…"));
        QVERIFY(buttonsHidden);
    }
}

void DiscoveryTest::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("name not found") << "_missing._tcp.test.";
    QTest::newRow("no answer") << "nodata.test.";
}

void DiscoveryTest::failures()
{
    if (!withDns())
        QSKIP("needs the DNS server of tests/support/in-netns.sh --dns");
    QFETCH(QString, name);
    QWidget parent; // not shown: the box comes before the main window
    ProgressDialog *progress = nullptr;
    bool parentHidden = false;
    ModalAnswerer error(QStringLiteral("Error"), [&](QWidget *box) {
        // The box must belong to the parent even while that is hidden.
        parentHidden = !parent.isVisible() && box->parentWidget() == &parent;
        ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok)(box);
    });
    QCOMPARE(lookUpApiServers(name, &parent, &progress), QStringList());
    QVERIFY(error.answered());
    QVERIFY(parentHidden);
    // The prefix is 19 characters long, so a longer text means that a reason follows it.
    QVERIFY2(error.seenText.startsWith(QLatin1String("DNS lookup failed: "))
                 && error.seenText.size() > 19,
             qPrintable(error.seenText));
}

// Proves that Escape ends the lookup itself. A second lookup of the same silent zone runs
// alongside without being aborted; while it is unfinished, the resolver has not yet given up.
void DiscoveryTest::escapeAbortsASlowLookup()
{
    if (!withDns())
        QSKIP("needs the DNS server of tests/support/in-netns.sh --dns");
    QUdpSocket silent; // takes the forwarded queries and never answers
    QVERIFY(silent.bind(QHostAddress::LocalHost, 5353));
    // A lookup that nobody aborts: it ends only when the resolver gives up.
    QDnsLookup witness(QDnsLookup::SRV, QStringLiteral("_witness._tcp.slow.test."));
    // Started first, so that it is already waiting when the dialog opens.
    witness.lookup();
    QWidget parent;
    ProgressDialog *progress = nullptr;
    bool pressedWhileAsking = false;
    ModalAnswerer escape(QStringLiteral("Checking API servers…"), [&](QWidget *dialog) {
        bool asked = false;
        // Escape must not come before the query is out. The witness sends datagrams to this socket
        // too, so all pending ones are drained and only one containing _api counts.
        waitUntil([&] {
            while (silent.hasPendingDatagrams())
                asked |= silent.receiveDatagram().data().contains("_api");
            return asked;
        });
        pressedWhileAsking = asked && !witness.isFinished();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Set in the handler, while the box is open; after the call it would be too late to tell.
    bool boxBeforeResolverGaveUp = false;
    ModalAnswerer error(QStringLiteral("Error"), [&](QWidget *box) {
        boxBeforeResolverGaveUp = !witness.isFinished();
        ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok)(box);
    });
    QCOMPARE(lookUpApiServers(QStringLiteral("_api._tcp.slow.test."), &parent, &progress),
             QStringList());
    QVERIFY(escape.answered());
    QVERIFY(pressedWhileAsking);
    QVERIFY(error.answered());
    QVERIFY(boxBeforeResolverGaveUp); // the box comes with Escape, not when the resolver gives up
    QVERIFY(error.seenText.startsWith(QLatin1String("DNS lookup failed: ")));
}

QTEST_MAIN(DiscoveryTest)
#include "tst_discovery.moc"
