// The client's benchmarks against the local service (bench/run starts it and names it in
// BENCH_SERVICE, its certificate in BENCH_CERT). Each prints its figure over several runs as
// min / median / max, the baseline measured in the same run where it has one, and its goal; a
// missed goal is reported, not failed:
//   parse         reply parsing of real service pages / QJsonDocument::fromJson of the bytes
//   paint         painting the result table per row scrolled, 2,000 rows with thumbnails /
//                 the same table over a QStandardItemModel with the same data
//   scroll        scrolling 10,000 rows row by row, then on to 50,000 a screen at a time:
//                 resident memory at 10,000 and its growth to 50,000, and requests per distinct
//                 thumbnail; then filtering the 50,000 rows by a word and back / the same proxy
//                 over a plain item model with the same texts
//   first-screen  search to the first screen painted with its thumbnails / a plain fetch of
//                 the same page and pictures, warm (the process has searched before)
//   first-screen-cold, first-screen-cold-baseline: the same as the first search of a fresh
//                 program (its window painted, nothing searched yet), once each (bench/run runs
//                 them in turn and judges them together)
//   stall         the longest GUI stall from the click that opens a details dialog of 200 photos
//   details       memory after opening and closing 100 details dialogs
//   dossier       the longest GUI stall while 20 records with their photos are written as a PDF
//                 dossier, and the time per record
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "dossierwriter.h"
#include "imageloader.h"
#include "modalanswerer.h"
#include "mainwindow.h"
#include "replyguard.h"
#include "resultdialog.h"
#include "searchreply.h"
#include "tallowmereconfig.h"
#include "thumbnailcache.h"
#include "thumbnailprovider.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfWriter>
#include <QScrollBar>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QSslConfiguration>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

constexpr double mib = 1024.0 * 1024.0;
constexpr int photoColumn = 0; // the table's first column

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// "min / median / max" of the values.
QByteArray spread(QVector<double> values, int decimals = 3)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return "no values";
    return QByteArray::number(values.first(), 'f', decimals) + " / "
        + QByteArray::number(values.at(values.size() / 2), 'f', decimals) + " / "
        + QByteArray::number(values.last(), 'f', decimals);
}

void line(const char *name, const QByteArray &figure, bool met, const char *goal)
{
    std::printf("%-13s %s  (goal %s) %s\n", name, figure.constData(), goal, met ? "met" : "MISSED");
    std::fflush(stdout);
}

// The ratio of the medians; both spreads printed beside it.
void ratio(const char *name, const QVector<double> &candidate, const QVector<double> &baseline,
           const char *unit, double goal)
{
    const double b = median(baseline);
    const double r = b > 0 ? median(candidate) / b : 0;
    const QByteArray figure = spread(candidate) + ' ' + unit + " vs baseline " + spread(baseline)
        + ' ' + unit + " (min / median / max)  ratio " + QByteArray::number(r, 'f', 2);
    const QByteArray goalText = "at most " + QByteArray::number(goal, 'f', 2);
    line(name, figure, r <= goal, goalText.constData());
}

// What the process holds now, as the system counts it.
long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * sysconf(_SC_PAGESIZE);
}

// Runs the event loop until pred() holds: woken by each event, never sleeping in between, so
// what is timed is the program's latency, not the waiting's.
bool runUntil(const std::function<bool()> &pred, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return pred();
}

QString service()
{
    return QString::fromLocal8Bit(qgetenv("BENCH_SERVICE"));
}

void trustService()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QString::fromLocal8Bit(qgetenv("BENCH_CERT")));
    QSslConfiguration::setDefaultConfiguration(config);
}

// Sends what goes to the deployment's photo host to the local service instead, and counts
// the thumbnails asked for. The count is kept by a 64-bit hash of each address: holding the
// addresses themselves would keep their texts alive, tens of bytes each, and the resident size
// measured would be the count's as much as the program's.
class ServiceManager : public QNetworkAccessManager
{
public:
    QHash<quint64, int> thumbnailRequests;

    int requestsOfThumbnails() const
    {
        int sum = 0;
        for (int count : thumbnailRequests)
            sum += count;
        return sum;
    }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        static const QUrl photoHost {QLatin1String(kPhotoBaseUrl)};
        QNetworkRequest own = request;
        QUrl url = request.url();
        if (url.path().contains(QLatin1String("-150x150"))) {
            const QByteArray text = url.toEncoded();
            ++thumbnailRequests[std::hash<std::string>()(text.toStdString())];
        }
        if (url.host() == photoHost.host() && url.port() == photoHost.port()) {
            const QUrl local(QLatin1String("https://") + service());
            url.setHost(local.host());
            url.setPort(local.port());
            own.setUrl(url);
        }
        return QNetworkAccessManager::createRequest(op, own, data);
    }
};

QUrl pageUrl(int offset)
{
    return QUrl(QStringLiteral("https://%1/c/S/%2?n=&c=&a=&p=&d=").arg(service()).arg(offset));
}

QByteArray fetch(QNetworkAccessManager &manager, const QUrl &url)
{
    QNetworkReply *reply = manager.get(QNetworkRequest(url));
    runUntil([reply] { return reply->isFinished(); });
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError)
        std::fprintf(stderr, "%s: %s\n", qPrintable(url.toString()),
                     qPrintable(reply->errorString()));
    delete reply;
    return body;
}

// Fetches every address at once and waits for all of them.
void fetchAll(QNetworkAccessManager &manager, const QList<QUrl> &urls)
{
    QList<QNetworkReply *> replies;
    for (const QUrl &url : urls)
        replies << manager.get(QNetworkRequest(url));
    runUntil(
        [&] {
            return std::all_of(replies.cbegin(), replies.cend(),
                               [](QNetworkReply *r) { return r->isFinished(); });
        },
        120000);
    qDeleteAll(replies);
}

QList<QByteArray> servicePages(QNetworkAccessManager &manager, int count)
{
    QList<QByteArray> pages;
    for (int i = 0; i < count; ++i)
        pages << fetch(manager, pageUrl(i * 20));
    return pages;
}

// A record whose photos the service has (not the ones it sends elsewhere or breaks on purpose).
bool photosAreReal(const Criminal &record)
{
    for (const QUrl &url : record.photoUrls)
        if (!url.path().contains(QLatin1String("/media/uploads/")))
            return false;
    return !record.photoUrls.isEmpty();
}

// The first page, as the main window gets it, in a result window of its own.
ResultDialog *openResults(ServiceManager *manager, ThumbnailProvider *thumbnails)
{
    auto *dataLoader = new DataLoader(manager);
    dataLoader->server = service();
    QList<Criminal> first;
    int total = 0;
    bool arrived = false;
    QObject::connect(dataLoader, &DataLoader::dataAvailable, dataLoader,
                     [&](const QList<Criminal> &data, int t) {
                         if (!arrived) {
                             first = data;
                             total = t;
                             arrived = true;
                         }
                     });
    dataLoader->fetchNext();
    runUntil([&] { return arrived; });
    QObject::disconnect(dataLoader, &DataLoader::dataAvailable, dataLoader, nullptr);
    auto *model = new CriminalDataModel(dataLoader);
    model->setCriminals(first, total);
    auto *dialog = new ResultDialog(model, thumbnails);
    dialog->showWhenFirstScreenReady();
    return dialog;
}

CriminalDataModel *modelOf(ResultDialog *dialog)
{
    return dialog->findChild<CriminalDataModel *>();
}

// Rows of the table that are on screen now.
QPair<int, int> shownRows(QTableView *table)
{
    const int first = qMax(0, table->rowAt(0));
    int last = table->rowAt(table->viewport()->height() - 1);
    if (last < 0)
        last = table->model()->rowCount() - 1;
    return {first, last};
}

// Whether every shown row has its thumbnail (or its failure mark). Asks the view, whatever
// model stands between it and the records.
bool screenHasThumbnails(QTableView *table)
{
    const QPair<int, int> rows = shownRows(table);
    for (int row = rows.first; row <= rows.second; ++row) {
        const QVariant state = table->model()
                                   ->index(row, photoColumn)
                                   .data(CriminalDataModel::ThumbnailStateRole);
        // A failed picture shows its mark: the row is as done as it gets.
        if (state == CriminalDataModel::ThumbnailNotAsked
            || state == CriminalDataModel::ThumbnailLoading)
            return false;
    }
    return true;
}

// The first screen's thumbnail addresses, through the view.
QList<QUrl> shownThumbnails(QTableView *table)
{
    QList<QUrl> urls;
    const QPair<int, int> rows = shownRows(table);
    for (int row = rows.first; row <= rows.second; ++row) {
        const QString url = table->model()
                                ->index(row, photoColumn)
                                .data(Qt::ToolTipRole)
                                .toString();
        if (!url.isEmpty())
            urls << QUrl(url);
    }
    return urls;
}

int parse()
{
    QNetworkAccessManager manager;
    const QList<QByteArray> pages = servicePages(manager, 50);
    int records = 0;
    for (const QByteArray &page : pages)
        records += parseSearchReply(page, 1).records.size();
    if (records == 0)
        return 1;
    QVector<double> candidate, baseline;
    for (int round = 0; round < 30; ++round) {
        QElapsedTimer clock;
        clock.start();
        int documents = 0;
        for (const QByteArray &page : pages)
            documents += !QJsonDocument::fromJson(page).isNull();
        baseline << clock.nsecsElapsed() / 1000.0 / records;
        clock.restart();
        int parsed = 0;
        for (const QByteArray &page : pages)
            parsed += parseSearchReply(page, 1).records.size();
        candidate << clock.nsecsElapsed() / 1000.0 / records;
        if (parsed != records || documents != pages.size())
            return 1;
    }
    ratio("parse", candidate, baseline, "us/record", 1.3);
    return 0;
}

// Scrolls a table row by row through every row, a few times; the median time of one step's
// paint in each pass after the first (which warms the caches over a few rows).
QVector<double> scrollThrough(QTableView *table, int passes = 5)
{
    QScrollBar *bar = table->verticalScrollBar();
    QVector<double> medians;
    for (int pass = 0; pass <= passes; ++pass) {
        QVector<double> times;
        const int last = pass ? bar->maximum() : qMin(bar->maximum(), 100);
        for (int value = 0; value <= last; ++value) {
            bar->setValue(value);
            QElapsedTimer clock;
            clock.start();
            table->viewport()->repaint();
            times << clock.nsecsElapsed() / 1e6;
        }
        if (pass)
            medians << median(times);
    }
    return medians;
}

int paint()
{
    QNetworkAccessManager fetcher;
    QList<Criminal> records;
    for (const QByteArray &page : servicePages(fetcher, 100))
        records += parseSearchReply(page, 1).records;
    ServiceManager manager;
    ThumbnailProvider thumbnails(&manager);
    ThumbnailCache *cache = thumbnails.cache();
    cache->setCapacity(512 * 1024 * 1024); // every row's thumbnail held: painting only
    for (int row = 0; row < records.size(); ++row) {
        if (records.at(row).photoUrls.isEmpty())
            continue;
        QPixmap pixmap(150, 150);
        pixmap.fill(QColor::fromHsv(row % 360, 120, 200));
        cache->insert(records.at(row).photoUrls.first(), pixmap);
    }
    auto *model = new CriminalDataModel(new DataLoader(&manager));
    model->setCriminals(records, records.size());
    ResultDialog dialog(model, &thumbnails);
    dialog.resize(1000, 800);
    dialog.show();
    auto *table = dialog.findChild<QTableView *>();
    QCoreApplication::processEvents();

    QStandardItemModel plain(model->rowCount(), model->columnCount());
    for (int row = 0; row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column) {
            auto *item = new QStandardItem;
            for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::DecorationRole)}) {
                const QVariant value = model->index(row, column).data(role);
                if (value.isValid())
                    item->setData(value, role);
            }
            plain.setItem(row, column, item);
        }
    for (int column = 0; column < model->columnCount(); ++column)
        plain.setHeaderData(column, Qt::Horizontal, model->headerData(column, Qt::Horizontal));
    QTableView reference;
    reference.setModel(&plain);
    reference.setGridStyle(Qt::DashLine);
    reference.setSelectionBehavior(QAbstractItemView::SelectRows);
    reference.verticalHeader()->hide();
    reference.verticalHeader()->setDefaultSectionSize(150);
    reference.resize(table->size());
    for (int column = 0; column < model->columnCount(); ++column)
        reference.setColumnWidth(column, table->columnWidth(column));
    reference.show();
    QCoreApplication::processEvents();

    QVector<double> candidate, baseline;
    for (int round = 0; round < 3; ++round) { // interleaved, so both see the same machine
        candidate += scrollThrough(table, 2);
        baseline += scrollThrough(&reference, 2);
    }
    ratio("paint", candidate, baseline, "ms/row", 1.2);
    return 0;
}

// Filters the loaded rows as the user types a word and takes it back, through the result
// window's filter box; the baseline is the same proxy and view over a plain item model that
// holds the same texts.
int filter(ResultDialog *dialog, QTableView *table)
{
    auto *box = dialog->findChild<QLineEdit *>(QStringLiteral("filterLineEdit"));
    QAbstractItemModel *shown = table->model();
    if (!box || !shown)
        return 1;
    const int rows = shown->rowCount(), columns = shown->columnCount();
    QStandardItemModel plain(rows, columns);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            auto *item = new QStandardItem;
            item->setData(shown->index(row, column).data(CriminalDataModel::SearchTextRole),
                          Qt::DisplayRole);
            plain.setItem(row, column, item);
        }
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&plain);
    proxy.setFilterKeyColumn(-1);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QTableView reference;
    reference.setModel(&proxy);
    reference.verticalHeader()->setDefaultSectionSize(150);
    reference.resize(table->size());
    reference.show();
    QCoreApplication::processEvents();

    const auto pass = [](const std::function<void(const QString &)> &set, QWidget *viewport,
                         const QString &text) {
        QElapsedTimer clock;
        clock.start();
        set(text);
        viewport->repaint();
        set(QString());
        viewport->repaint();
        return clock.nsecsElapsed() / 1e6;
    };
    QVector<double> candidate, baseline;
    for (int round = 0; round < 3; ++round)
        for (const char *word : {"шрам", "Марченко", "+44 5", "zzzz", "ро"}) {
            const QString text = QString::fromUtf8(word);
            candidate << pass([&](const QString &t) { box->setText(t); }, table->viewport(), text);
            baseline << pass([&](const QString &t) { proxy.setFilterFixedString(t); },
                             reference.viewport(), text);
        }
    ratio("filter", candidate, baseline, "ms", 1.2);
    return 0;
}

int scroll()
{
    constexpr int firstRows = 10000, lastRows = 50000;
    ServiceManager manager;
    ThumbnailProvider thumbnails(&manager);
    ResultDialog *dialog = openResults(&manager, &thumbnails);
    CriminalDataModel *model = modelOf(dialog);
    const auto settled = [&] { return thumbnails.imageLoader()->transfersUnderWay() == 0; };
    auto *table = dialog->findChild<QTableView *>();
    QScrollBar *bar = table->verticalScrollBar();
    runUntil([&] { return dialog->isVisible(); }); // once its first screen is in
    if (!QTest::qWaitForWindowExposed(dialog))
        return 1;

    // Row by row to 10,000, a screen at a time after; at each new screen the user looks at the
    // thumbnails before going on.
    long atFirst = 0;
    int screen = 1;
    for (int value = 0; shownRows(table).second < lastRows - 1;) {
        waitUntil([&] { return bar->maximum() >= value || !model->canFetchMore(QModelIndex()); },
                  60000);
        if (value > bar->maximum())
            break;
        bar->setValue(value);
        table->viewport()->repaint();
        QCoreApplication::processEvents();
        const QPair<int, int> shown = shownRows(table);
        screen = shown.second - shown.first + 1;
        if (value % screen == 0 || value >= firstRows)
            waitUntil([&] { return screenHasThumbnails(table); }, 2000);
        if (!atFirst && shown.second >= firstRows - 1) {
            waitUntil(settled, 120000);
            atFirst = residentBytes();
        }
        value += value >= firstRows ? screen : 1;
    }
    waitUntil(settled, 120000);
    const long atLast = residentBytes();
    const int distinct = manager.thumbnailRequests.size();
    const double perThumbnail = distinct ? double(manager.requestsOfThumbnails()) / distinct : 0;
    const int scrolled = table->model()->rowCount();
    if (scrolled < lastRows) {
        std::fprintf(stderr, "only %d rows came (the service has fewer records)\n", scrolled);
        return 1;
    }

    line("scroll memory",
         QByteArray::number(atFirst / mib, 'f', 1) + " MiB resident after " + QByteArray::number(firstRows)
             + " rows (thumbnail cache " + QByteArray::number(thumbnails.cache()->usedBytes() / mib, 'f', 1)
             + " MiB)",
         atFirst / mib <= 150, "at most 150 MiB");
    line("scroll growth",
         "+" + QByteArray::number((atLast - atFirst) / mib, 'f', 1) + " MiB from "
             + QByteArray::number(firstRows) + " to " + QByteArray::number(scrolled) + " rows",
         (atLast - atFirst) / mib <= 60, "at most +60 MiB");
    line("scroll reqs",
         QByteArray::number(perThumbnail, 'f', 3) + " requests per distinct thumbnail ("
             + QByteArray::number(manager.requestsOfThumbnails()) + " for "
             + QByteArray::number(distinct) + ")",
         perThumbnail <= 1.05, "at most 1.05");
    const int filtered = filter(dialog, table);
    delete dialog;
    return filtered;
}

// Counts as painted with its thumbnails at the first paint of the table that finds every
// shown row's thumbnail there.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QTableView *table) : table(table)
    {
        table->viewport()->installEventFilter(this);
    }
    bool done = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !done && screenHasThumbnails(table))
            done = true;
        return false;
    }

private:
    QTableView *table;
};

// From the search to the first paint of its window that has every shown row's thumbnail.
double searchToFirstScreen(QList<QUrl> *pictures = nullptr)
{
    ServiceManager manager;
    ThumbnailProvider thumbnails(&manager);
    QElapsedTimer clock;
    clock.start();
    ResultDialog *dialog = openResults(&manager, &thumbnails);
    auto *table = dialog->findChild<QTableView *>();
    PaintWatch watch(table);
    runUntil([&] { return watch.done; });
    const double elapsed = clock.nsecsElapsed() / 1e6;
    if (pictures)
        *pictures = shownThumbnails(table);
    delete dialog;
    return elapsed;
}

// The same page and pictures fetched plainly, with a manager of its own.
double plainFetch(const QList<QUrl> &pictures)
{
    ServiceManager manager;
    QElapsedTimer clock;
    clock.start();
    fetch(manager, pageUrl(0));
    fetchAll(manager, pictures);
    return clock.nsecsElapsed() / 1e6;
}

// The first screen's thumbnail addresses, from a window of a process of its own: what a cold
// plain fetch asks for without searching first.
QList<QUrl> firstScreenPictures()
{
    QList<QUrl> pictures;
    QFile list(QString::fromLocal8Bit(qgetenv("BENCH_PICTURES")));
    if (list.open(QIODevice::ReadOnly))
        for (const QByteArray &url : list.readAll().split('\n'))
            if (!url.isEmpty())
                pictures << QUrl(QString::fromUtf8(url));
    return pictures;
}

int firstScreen(const QByteArray &what)
{
    if (what == "first-screen-cold") {
        // As the user meets it: the program has started and painted its window (its fonts
        // and TLS set up), and nothing has been searched yet.
        MainWindow window;
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return 1;
        QCoreApplication::processEvents();
        QList<QUrl> pictures;
        std::printf("%.3f\n", searchToFirstScreen(&pictures));
        QFile list(QString::fromLocal8Bit(qgetenv("BENCH_PICTURES")));
        if (list.open(QIODevice::WriteOnly))
            for (const QUrl &url : pictures)
                list.write(url.toEncoded() + '\n');
        return 0;
    }
    if (what == "first-screen-cold-baseline") {
        const QList<QUrl> pictures = firstScreenPictures();
        if (pictures.isEmpty())
            return 1;
        ensureTlsDefaults(); // the TLS library loaded, as in the program by then
        std::printf("%.3f\n", plainFetch(pictures));
        return 0;
    }
    QVector<double> candidate, baseline;
    QList<QUrl> pictures;
    searchToFirstScreen(&pictures); // the warm figure: this process has searched before
    for (int round = 0; round < 9; ++round) {
        candidate << searchToFirstScreen();
        baseline << plainFetch(pictures);
    }
    ratio("first-screen", candidate, baseline, "ms", 1.15);
    return 0;
}

// A record with the given number of the service's own photos, gathered from its records.
Criminal recordWithPhotos(int photos)
{
    QNetworkAccessManager manager;
    Criminal record;
    record.id = 1;
    record.name = QStringLiteral("Many photos");
    for (int offset = 0; record.photoUrls.size() < 2 * photos; offset += 20) {
        const SearchPage page = parseSearchReply(fetch(manager, pageUrl(offset)), 1);
        if (page.records.isEmpty())
            break;
        for (const Criminal &c : page.records)
            if (photosAreReal(c))
                record.photoUrls += c.photoUrls;
    }
    record.photoUrls = record.photoUrls.mid(0, 2 * photos);
    return record;
}

int stall()
{
    const Criminal record = recordWithPhotos(200);
    {
        ServiceManager warm; // the service draws each picture once
        fetchAll(warm, record.photoUrls);
    }
    QVector<double> worst;
    for (int round = 0; round < 7; ++round) {
        ServiceManager manager;
        ThumbnailProvider thumbnails(&manager);
        int delivered = 0;
        QObject::connect(&thumbnails, &ThumbnailProvider::thumbnailChanged, [&] { ++delivered; });
        std::vector<ImageRequest> photos;
        Criminal shown = record;
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = qMax(longest, gap.nsecsElapsed());
            gap.restart();
        });
        // The probe runs from the click: the dialog is built in the turn of the loop that
        // handles it, as a double click on a row does.
        CriminalDetailsDialog *dialog = nullptr;
        // The strip asks for the thumbnails; the full-size photos are what a viewer paging
        // through all of them asks for, a few at a time.
        QTimer viewer;
        viewer.setInterval(0);
        int nextPhoto = 1;
        QObject::connect(&viewer, &QTimer::timeout, [&] {
            for (int k = 0; k < 4 && nextPhoto < shown.photoUrls.size(); ++k, nextPhoto += 2)
                photos.push_back(thumbnails.imageLoader()->loadImage(
                    shown.photoUrls.at(nextPhoto), QSize(), QNetworkRequest::LowPriority,
                    [&](const QPixmap &, const QByteArray &) { ++delivered; }));
            if (nextPhoto >= shown.photoUrls.size())
                viewer.stop();
        });
        QTimer::singleShot(0, [&] {
            dialog = new CriminalDetailsDialog(&shown, &thumbnails);
            dialog->show();
            viewer.start();
        });
        gap.start();
        probe.start();
        runUntil([&] { return dialog && delivered >= record.photoUrls.size(); }, 120000);
        probe.stop();
        worst << longest / 1e6;
        delete dialog;
    }
    const double figure = median(worst);
    line("stall",
         QByteArray::number(figure, 'f', 1) + " ms (min / median / max " + spread(worst, 1)
             + ") longest GUI stall from the click that opens a details dialog of "
             + QByteArray::number(record.photoUrls.size() / 2) + " photos",
         figure < 16, "under 16 ms");
    return 0;
}

int details()
{
    ServiceManager manager;
    ThumbnailProvider thumbnails(&manager);
    QList<Criminal> records;
    for (const QByteArray &page : servicePages(manager, 40))
        for (const Criminal &c : parseSearchReply(page, 1).records)
            if (photosAreReal(c))
                records << c;
    const auto openAndClose = [&](Criminal *record) {
        auto *dialog = new CriminalDetailsDialog(record, &thumbnails);
        dialog->show();
        auto *strip = dialog->findChild<QListWidget *>(QStringLiteral("photosListWidget"));
        waitUntil(
            [&] {
                for (int k = 0; k < strip->count(); ++k)
                    if (!strip->item(k)->data(Qt::DecorationRole).isValid())
                        return false;
                return true;
            },
            10000);
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    // What the first few leave (the pool's decoding threads, the connections) is no dialog's.
    constexpr int warmUp = 5;
    for (int i = 0; i < warmUp; ++i)
        openAndClose(&records[records.size() - 1 - i]);
    const long before = residentBytes();
    const qint64 cacheBefore = thumbnails.cache()->usedBytes();
    const int dialogs = qMin(100, records.size() - warmUp);
    for (int i = 0; i < dialogs; ++i)
        openAndClose(&records[i]);
    const double grown = (residentBytes() - before) / mib;
    const double cached = (thumbnails.cache()->usedBytes() - cacheBefore) / mib;
    line("details",
         QByteArray::number(grown - cached, 'f', 1) + " MiB kept after opening and closing "
             + QByteArray::number(dialogs) + " details dialogs (resident +"
             + QByteArray::number(grown, 'f', 1) + " MiB, of which the bounded thumbnail cache +"
             + QByteArray::number(cached, 'f', 1) + " MiB)",
         grown - cached <= 10, "at most +10 MiB");
    return 0;
}

int dossier()
{
    QList<Criminal> records;
    {
        ServiceManager manager;
        for (const QByteArray &page : servicePages(manager, 10))
            for (const Criminal &c : parseSearchReply(page, 1).records)
                if (photosAreReal(c) && records.size() < 20)
                    records << c;
        // The service draws each picture once: not part of the figure.
        QList<QUrl> fullSize;
        for (const Criminal &c : qAsConst(records))
            for (int i = 1; i < c.photoUrls.size(); i += 2)
                fullSize << c.photoUrls.at(i);
        fetchAll(manager, fullSize);
    }
    int photos = 0;
    for (const Criminal &c : qAsConst(records))
        photos += c.photoUrls.size() / 2;
    QVector<double> worst;
    QVector<double> perRecord;
    for (int round = 0; round < 5; ++round) {
        ServiceManager manager;
        ImageLoader loader(&manager);
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        QPdfWriter pdf(&bytes);
        pdf.setResolution(300);
        DossierWriter writer(records, &loader);
        bool finished = false;
        QObject::connect(&writer, &DossierWriter::finished, [&] { finished = true; });
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = qMax(longest, gap.nsecsElapsed());
            gap.restart();
        });
        QElapsedTimer all;
        all.start();
        gap.start();
        probe.start();
        writer.start(&pdf);
        runUntil([&] { return finished; }, 120000);
        probe.stop();
        worst << longest / 1e6;
        perRecord << all.nsecsElapsed() / 1e6 / records.size();
    }
    const double figure = median(worst);
    line("dossier",
         QByteArray::number(figure, 'f', 1) + " ms (min / median / max " + spread(worst, 1)
             + ") longest GUI stall while " + QByteArray::number(records.size())
             + " records with " + QByteArray::number(photos)
             + " photos are written as a PDF dossier; "
             + QByteArray::number(median(perRecord), 'f', 1) + " ms a record",
         figure < 16, "under 16 ms");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    QApplication app(argc, argv);
    initTestEnvironment();
    if (service().isEmpty()) {
        std::fprintf(stderr, "BENCH_SERVICE is not set: bench/run starts the local service\n");
        return 2;
    }
    trustService();
    if (what == "parse")
        return parse();
    if (what == "paint")
        return paint();
    if (what == "scroll")
        return scroll();
    if (what.startsWith("first-screen"))
        return firstScreen(what);
    if (what == "stall")
        return stall();
    if (what == "details")
        return details();
    if (what == "dossier")
        return dossier();
    std::fprintf(stderr,
                 "usage: %s parse|paint|scroll|first-screen|first-screen-cold|"
                 "first-screen-cold-baseline|stall|details|dossier\n",
                 argv[0]);
    return 2;
}
