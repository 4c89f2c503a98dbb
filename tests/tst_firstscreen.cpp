/*
 * Checks when ResultDialog::showWhenFirstScreenReady() lets the window appear, given a limit in
 * milliseconds and thumbnails that arrive quickly, slowly or beforehand. A case sets its picture
 * routes on the local server, builds a dialog through windowOver() and compares what is visible
 * with the states the ThumbnailProvider reports. The dialog uses the provider made in init(), so
 * cleanup() deletes the dialog before the next init() replaces that provider.
 */
#include "criminaldatamodel.h"
#include "dataloader.h"
#include "modalanswerer.h"
#include "resultdialog.h"
#include "testimages.h"
#include "testnetwork.h"
#include "thumbnailprovider.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTableView>
#include <QtTest>

#include <memory>

// Notes where the first screen's thumbnails stood when the table was first painted.
class FirstPaintProbe : public QObject
{
public:
    FirstPaintProbe(QWidget *viewport, ThumbnailProvider *thumbnails, QList<QUrl> urls) :
        thumbnails(thumbnails), urls(std::move(urls))
    {
        viewport->installEventFilter(this);
    }
    bool painted = false;
    QList<ThumbnailProvider::State> states;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A filter sees the event before the viewport does, so these are the states the first
        // painting starts from. Later paints are ignored, as they would append further states to
        // the list.
        if (event->type() == QEvent::Paint && !painted) {
            painted = true;
            for (const QUrl &url : qAsConst(urls))
                states << thumbnails->state(url);
        }
        // False passes the event on; true would swallow it and the table would stay blank.
        return false;
    }

private:
    ThumbnailProvider *thumbnails;
    QList<QUrl> urls;
};

// The result window's first paint waits a little for the thumbnails of its first screen.
class FirstScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // The QPointer is null if the dialog is already gone or was never made, and deleting null does
    // nothing.
    void cleanup() { delete dialog; }
    void firstPaintHasThumbnails();
    void slowThumbnailDoesNotHoldTheWindow();
    void heldThumbnailsShowAtOnce();

private:
    // A window over count records, photo i at /photo/i.png (route set by the case).
    ResultDialog *windowOver(int count);
    QUrl photo(int i) const
    {
        return QUrl(QString::fromLatin1(network->server()->baseUrl() + "/photo/")
                    + QString::number(i) + QStringLiteral(".png"));
    }

    std::unique_ptr<TestNetwork> network;
    ThumbnailProvider *thumbnails = nullptr;
    QPointer<ResultDialog> dialog;
};

void FirstScreenTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    QVERIFY(network->server()->isListening());
}

void FirstScreenTest::init()
{
    network->reset();
    // A provider kept from the last case could still hold its pictures as Loaded under the same
    // addresses.
    delete thumbnails;
    thumbnails = new ThumbnailProvider(network->manager(), this);
}

ResultDialog *FirstScreenTest::windowOver(int count)
{
    QList<Criminal> records;
    for (int i = 0; i < count; ++i) {
        Criminal record;
        record.id = i + 1;
        record.name = QStringLiteral("Person %1").arg(i + 1);
        record.photoUrls << photo(i);
        records << record;
    }
    auto *loader = new DataLoader(network->manager());
    loader->server = network->server()->hostAndPort();
    auto *model = new CriminalDataModel(loader);
    // The total equals the number of records, so no further page is left to fetch.
    model->setCriminals(records, count);
    dialog = new ResultDialog(model, thumbnails);
    return dialog;
}

void FirstScreenTest::firstPaintHasThumbnails()
{
    network->server()->setRoute("/photo/", HttpsServer::Route::picture(pngOf(Qt::darkGreen)));
    ResultDialog *window = windowOver(3);
    // Installed before the window is shown, or the first paint could be missed.
    FirstPaintProbe probe(window->findChild<QTableView *>()->viewport(), thumbnails,
                          {photo(0), photo(1), photo(2)});
    window->showWhenFirstScreenReady(60000); // a loaded machine must not decide the case
    QTRY_VERIFY(probe.painted);
    QCOMPARE(probe.states, (QList<ThumbnailProvider::State> {ThumbnailProvider::Loaded,
                                                              ThumbnailProvider::Loaded,
                                                              ThumbnailProvider::Loaded}));
}

void FirstScreenTest::slowThumbnailDoesNotHoldTheWindow()
{
    network->server()->setRoute("/photo/", HttpsServer::Route::picture(pngOf(Qt::darkGreen)));
    HttpsServer::Route drip = HttpsServer::Route::picture(pngOf(Qt::darkRed));
    // The picture trickles in over far more than the 20 ms limit.
    drip.dripMs = 1000;
    network->server()->setRoute("/photo/1.png", drip);
    ResultDialog *window = windowOver(2);
    window->showWhenFirstScreenReady(20);
    QTRY_VERIFY(window->isVisible());
    // Still Loading: the window came because the limit ran out, not because the picture arrived.
    QCOMPARE(thumbnails->state(photo(1)), ThumbnailProvider::Loading);
}

void FirstScreenTest::heldThumbnailsShowAtOnce()
{
    network->server()->setRoute("/photo/", HttpsServer::Route::picture(pngOf(Qt::darkGreen)));
    thumbnails->thumbnail(photo(0));
    QTRY_COMPARE(thumbnails->state(photo(0)), ThumbnailProvider::Loaded);
    ResultDialog *window = windowOver(1);
    window->showWhenFirstScreenReady(60000);
    // No retrying check here: the window must be visible when the call returns, without a turn of
    // the event loop.
    QVERIFY(window->isVisible());
}

QTEST_MAIN(FirstScreenTest)
#include "tst_firstscreen.moc"
