// The watch list's background check against the local service (bench/run starts it and names it
// in BENCH_SERVICE, its certificate in BENCH_CERT): 20 watched searches of 200 hits each, checked
// two at a time into a real SQLite file, against the same pages fetched two at a time by plain
// loaders with no store. Prints the time of a first check (every record new to the file) and of
// a repeat check (nothing new), the longest GUI stall meanwhile, and the baseline; a missed goal
// is reported, not failed.
#include "dataloader.h"
#include "modalanswerer.h"
#include "watchchecker.h"
#include "watchstore.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int searches = 20;
constexpr int hits = 200;

// Countries with more than 200 of the service's 12,000 records each.
const char *const countries[searches] = {
    "Украина", "Россия", "Австрия", "Азербайджан", "Армения", "Беларусь", "Бразилия",
    "Великобритания", "Германия", "Греция", "Грузия", "Израиль", "Испания", "Италия",
    "Казахстан", "Китай", "Кыргызстан", "Латвия", "Молдова", "Сербия"};

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

QByteArray spread(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return QByteArray::number(values.first(), 'f', 1) + " / "
        + QByteArray::number(median(values), 'f', 1) + " / "
        + QByteArray::number(values.last(), 'f', 1);
}

bool runUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(50);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return pred();
}

// The longest time between two turns of the event loop while it runs.
class StallProbe
{
public:
    StallProbe()
    {
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [this] {
            longest = qMax(longest, gap.nsecsElapsed());
            gap.restart();
        });
        gap.start();
        probe.start();
    }
    double longestMs() const { return longest / 1e6; }

private:
    QTimer probe;
    QElapsedTimer gap;
    qint64 longest = 0;
};

struct Round
{
    double ms = 0;
    double stallMs = 0;
    bool ok = false;
};

Round check(WatchStore &store, const QString &server)
{
    QNetworkAccessManager manager;
    WatchChecker checker(&manager, &store);
    checker.server = server;
    checker.maxHits = hits;
    int failed = 0;
    QObject::connect(&checker, &WatchChecker::searchFailed, [&] { ++failed; });
    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    checker.checkAll();
    const bool done = runUntil([&] { return !checker.isChecking(); }, 120000);
    return {clock.nsecsElapsed() / 1e6, probe.longestMs(), done && failed == 0};
}

// The same pages, two searches at a time, through plain loaders that keep nothing.
Round baseline(const QString &server)
{
    QNetworkAccessManager manager;
    int next = 0, running = 0, failed = 0;
    std::vector<std::unique_ptr<DataLoader>> loaders;
    std::function<void()> start = [&] {
        while (running < 2 && next < searches) {
            auto loader = std::make_unique<DataLoader>(&manager);
            loader->country = QString::fromUtf8(countries[next++]);
            loader->server = server;
            DataLoader *raw = loader.get();
            QObject::connect(raw, &DataLoader::dataAvailable,
                             [&, raw](const QList<Criminal> &data, int, DataLoader::Error code) {
                                 if (code == DataLoader::NoError && !data.isEmpty()
                                     && raw->offset < unsigned(hits)) {
                                     raw->fetchNext();
                                     return;
                                 }
                                 failed += code != DataLoader::NoError;
                                 --running;
                                 QTimer::singleShot(0, start);
                             });
            ++running;
            loaders.push_back(std::move(loader));
            raw->fetchNext();
        }
    };
    StallProbe probe;
    QElapsedTimer clock;
    clock.start();
    start();
    const bool done = runUntil([&] { return running == 0 && next == searches; }, 120000);
    return {clock.nsecsElapsed() / 1e6, probe.longestMs(), done && failed == 0};
}

void report(const char *name, const QVector<double> &ms, const QVector<double> &stall,
            const QVector<double> &base, const QVector<double> &baseStall)
{
    const double m = median(ms);
    const double worstStall = *std::max_element(stall.begin(), stall.end());
    const bool met = m < 2000 && worstStall <= 16;
    std::printf("%-13s %s ms (min / median / max) vs baseline %s ms  ratio %.2f; longest GUI "
                "stall %s ms, the baseline's %.1f  (goal under 2000 ms, no stall over 16 ms) %s\n",
                name, spread(ms).constData(), spread(base).constData(),
                median(base) > 0 ? m / median(base) : 0.0, spread(stall).constData(),
                *std::max_element(baseStall.begin(), baseStall.end()), met ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    initTestEnvironment();
    const QString server = QString::fromLocal8Bit(qgetenv("BENCH_SERVICE"));
    if (server.isEmpty()) {
        std::fprintf(stderr, "BENCH_SERVICE is not set: bench/run starts the local service\n");
        return 2;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QString::fromLocal8Bit(qgetenv("BENCH_CERT")));
    QSslConfiguration::setDefaultConfiguration(config);

    QVector<double> first, firstStall, repeat, repeatStall, base, baseStall;
    baseline(server); // warms the service's pages and this process's TLS
    for (int round = 0; round < 7; ++round) {
        QTemporaryDir dir;
        WatchStore store;
        if (store.open(dir.filePath(QStringLiteral("watchlist.sqlite"))).state
            != WatchStore::OpenState::Opened)
            return 1;
        for (const char *country : countries)
            store.addSearch(QString::fromUtf8(country), {{}, QString::fromUtf8(country), {}, {}, {}});
        const Round b = baseline(server);
        const Round f = check(store, server);
        const Round r = check(store, server);
        if (!b.ok || !f.ok || !r.ok) {
            std::fprintf(stderr, "a check failed\n");
            return 1;
        }
        base << b.ms;
        baseStall << b.stallMs;
        first << f.ms;
        firstStall << f.stallMs;
        repeat << r.ms;
        repeatStall << r.stallMs;
    }
    report("watch-first", first, firstStall, base, baseStall);
    report("watch-repeat", repeat, repeatStall, base, baseStall);
    return 0;
}
