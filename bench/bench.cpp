// The client's benchmarks, each a ratio against a baseline measured in the same run:
//   parse     reply parsing per record / QJsonDocument::fromJson of the same bytes
//   paint     painting the result table while scrolling 2,000 rows with thumbnails, per
//             viewport / the same table over a QStandardItemModel with the same final data
//   startup   (two processes) start-up to the first event-loop turn / a bare main window
//   memory    resident memory per 1,000 records shown / the size of their JSON
//   stall     the longest GUI-thread stall while 20 thumbnails arrive / one 16 ms frame
#include "criminaldatamodel.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "resultdialog.h"
#include "searchreply.h"
#include "testimages.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

static void initResourceBundle()
{
    Q_INIT_RESOURCE(resources);
}

namespace {

QElapsedTimer sinceMain;

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void report(const char *name, double candidate, double baseline, const char *unit, double target)
{
    const double ratio = baseline > 0 ? candidate / baseline : 0;
    std::printf("%-8s %10.3f %s vs baseline %10.3f %s  ratio %.2f (target %s %.2f) %s\n", name,
                candidate, unit, baseline, unit, ratio, "at most", target,
                ratio <= target ? "met" : "MISSED");
    std::fflush(stdout);
}

QByteArray replyBody(int count, int photos, int firstId = 1)
{
    QByteArray body = "[" + QByteArray::number(count) + ",[";
    for (int i = 0; i < count; ++i) {
        const QByteArray id = QByteArray::number(firstId + i);
        if (i)
            body += ',';
        body += "[" + id + ",\"kovalenko-ivan-" + id
            + "\",\"Коваленко Иван Петрович\","
              "\"Kovalenko Ivan Petrovich\",\"Украина\",\"г. Киев, ул. Садовая, 12, кв. 5\","
              "\"+380 44 123-45-67, +380 67 765-43-21\",\"<p>Подозревается в мошенничестве в "
              "особо крупном размере.</p><p>Неоднократно менял место жительства. Может "
              "использовать поддельные документы.</p><table><tr><td bgcolor=\\\"ffcc00\\\">Рост"
              "</td><td>180 см</td></tr></table>\",\"<p>Дополнительно</p>\",[";
        for (int k = 0; k < photos; ++k)
            body += (k ? "," : "") + QByteArray("[\"uploads/2015/03/kovalenko-") + id + '-'
                + QByteArray::number(k) + ".jpg\",\"image/jpeg\"]";
        body += "]]";
    }
    return body + "]]";
}

long residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * sysconf(_SC_PAGESIZE);
}

int parse()
{
    const QByteArray body = replyBody(1000, 3);
    QVector<double> candidate, baseline;
    for (int round = 0; round < 40; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QJsonDocument document = QJsonDocument::fromJson(body);
        baseline << clock.nsecsElapsed() / 1000.0 / 1000;
        clock.restart();
        const SearchPage page = parseSearchReply(body, 0);
        candidate << clock.nsecsElapsed() / 1000.0 / 1000;
        if (page.records.size() != 1000 || document.isNull())
            return 1;
    }
    report("parse", median(candidate), median(baseline), "us/record", 1.6);
    return 0;
}

// Scrolls a table through its rows and returns the median time of one viewport's paint.
double scrollThrough(QTableView *table)
{
    QScrollBar *bar = table->verticalScrollBar();
    const int step = qMax(1, table->viewport()->height());
    QVector<double> times;
    for (int pass = 0; pass < 2; ++pass) { // the first pass warms the caches
        times.clear();
        for (int y = 0; y <= bar->maximum(); y += step) {
            bar->setValue(y);
            QElapsedTimer clock;
            clock.start();
            table->viewport()->repaint();
            times << clock.nsecsElapsed() / 1e6;
        }
    }
    return median(times);
}

int paint()
{
    const SearchPage page = parseSearchReply(replyBody(2000, 1), 0);
    QList<QPixmap> thumbnails;
    for (int i = 0; i < 16; ++i) {
        QPixmap pixmap(150, 150);
        pixmap.fill(QColor::fromHsv(i * 22, 120, 200));
        thumbnails << pixmap;
    }
    QNetworkAccessManager manager;
    ImageLoader loader(&manager);
    auto *model = new CriminalDataModel(new DataLoader(&manager));
    model->setCriminals(page.records, page.records.size());
    for (int row = 0; row < model->rowCount(); ++row)
        model->setPhoto(row, thumbnails.at(row % thumbnails.size()));
    ResultDialog dialog(model, &loader);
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

    const double candidate = scrollThrough(table);
    const double baseline = scrollThrough(&reference);
    report("paint", candidate, baseline, "ms/viewport", 1.2);
    return 0;
}

int startup(bool program)
{
    if (program) {
        QCoreApplication::setApplicationName(QStringLiteral("Tallowmere"));
        QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere Research Center"));
    }
    int argc = 1;
    char name[] = "bench";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    initResourceBundle();
    QMainWindow *window = nullptr;
    Ui::MainWindow *form = nullptr;
    if (program) {
        window = new MainWindow;
    } else {
        window = new QMainWindow;
        form = new Ui::MainWindow;
        form->setupUi(window);
    }
    window->show();
    QTimer::singleShot(0, &app, [] {
        std::printf("%.3f\n", sinceMain.nsecsElapsed() / 1e6);
        QCoreApplication::quit();
    });
    const int result = app.exec();
    delete window;
    delete form;
    return result;
}

// What the window costs with `count` records, all rows shown once (texts shaped and cached).
long residentWith(int count, QNetworkAccessManager *manager, ImageLoader *loader, qint64 *jsonBytes)
{
    QByteArray body = replyBody(count, 0);
    *jsonBytes = body.size();
    SearchPage page = parseSearchReply(body, 0);
    body.clear();
    body.squeeze();
    auto *model = new CriminalDataModel(new DataLoader(manager));
    model->setCriminals(page.records, page.total);
    page = SearchPage();
    ResultDialog dialog(model, loader);
    dialog.resize(1000, 800);
    dialog.show();
    scrollThrough(dialog.findChild<QTableView *>());
    malloc_trim(0);
    return residentBytes();
}

int memory()
{
    QNetworkAccessManager manager;
    ImageLoader loader(&manager);
    qint64 oneJson = 0, manyJson = 0;
    // The same window with one record first: what stays is the window, not the records.
    residentWith(1, &manager, &loader, &oneJson);
    const long one = residentWith(1, &manager, &loader, &oneJson);
    const long many = residentWith(1001, &manager, &loader, &manyJson);
    report("memory", double(many - one) / 1024, double(manyJson - oneJson) / 1024,
           "KiB/1000 records", 2.5);
    return 0;
}

int stall()
{
    HttpsServer::trustTestCa();
    HttpsServer server;
    HttpsServer::Route picture;
    picture.body = pngOf(QColor(40, 90, 140));
    picture.contentType = "image/png";
    server.setRoute("/media/", picture);
    QNetworkAccessManager manager;
    ImageLoader loader(&manager);
    QVector<double> worst;
    for (int round = 0; round < 10; ++round) {
        QList<Criminal> records;
        for (int i = 0; i < 20; ++i) {
            Criminal c;
            c.id = i;
            const QUrl url(QString::fromLatin1(server.baseUrl() + "/media/"
                                               + QByteArray::number(round) + '-'
                                               + QByteArray::number(i) + "-150x150.png"));
            c.photoUrls << url << url;
            records << c;
        }
        auto *model = new CriminalDataModel(new DataLoader(&manager));
        model->setCriminals(records, records.size());
        auto *dialog = new ResultDialog(model, &loader);
        dialog->resize(1000, 3200); // all 20 rows painted at once
        int delivered = 0;
        QObject::connect(&loader, &ImageLoader::imageLoaded, dialog, [&] { ++delivered; });
        QElapsedTimer gap;
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = qMax(longest, gap.nsecsElapsed());
            gap.restart();
        });
        dialog->show();
        // The window's first paint asks for the thumbnails; the stall that counts is theirs.
        QCoreApplication::processEvents();
        gap.start();
        probe.start();
        waitUntil([&] { return delivered >= 20; }, 20000);
        probe.stop();
        worst << longest / 1e6;
        delete dialog;
        manager.clearConnectionCache();
    }
    report("stall", median(worst), 16.0, "ms", 1.0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    sinceMain.start();
    const QByteArray what = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (what == "startup-program")
        return startup(true);
    if (what == "startup-baseline")
        return startup(false);
    QApplication app(argc, argv);
    initTestEnvironment();
    if (what == "parse")
        return parse();
    if (what == "paint")
        return paint();
    if (what == "memory")
        return memory();
    if (what == "stall")
        return stall();
    std::fprintf(stderr, "usage: %s parse|paint|memory|stall|startup-program|startup-baseline\n",
                 argv[0]);
    return 2;
}
