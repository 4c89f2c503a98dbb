/*
 * Starts the HTTPS server or, with --add-records, only adds records to a data folder's database
 * and exits. When serving, main goes from the options to the folder, its lock, the certificate,
 * the database, the Service and the signal handlers. The order matters: certificate and database
 * are touched only once the lock is held, and the database is checked or generated before the
 * Service gets its path. Adding records branches off ahead of the lock, so it works beside a
 * running service. Errors are printed to stderr and end the process with 1, except a failed load,
 * after which the server still listens.
 */
#include "certificate.h"
#include "dataset.h"
#include "service.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The one link between the signal handlers and the Service on main's stack. It is set only while
// that object is alive and null otherwise, which makes a signal outside that time do nothing.
Service *running = nullptr;

void stopRunning(int)
{
    if (running)
        running->stop();
}

// One service per data folder: a second one would regenerate or read the database while the
// first writes it. A record lock on the lock file goes with the process, however it ends, and
// the kernel names its holder. (Nothing else in this process may open and close that file:
// closing any descriptor of it would drop the lock.)
bool lockDataFolder(const QString &folder, QString *error)
{
    // encodeName gives the path in the encoding the file system calls expect; messages turn it
    // back with decodeName.
    const QByteArray path = QFile::encodeName(folder + QLatin1String("/tallowmere-server.lock"));
    // Opened for writing because a write lock needs a writable descriptor. The file is not
    // truncated here: until the lock is won, it still holds the number of the process that has it.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1: %2")
                     .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    for (;;) {
        // Empty braces zero the structure, so l_start and l_len are 0, and a length of 0 locks the
        // whole file. It is built afresh each round because F_GETLK overwrites it.
        struct flock lock
        {
        };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // F_SETLK returns at once instead of waiting, so a second server can report the conflict
        // rather than hang.
        if (::fcntl(fd, F_SETLK, &lock) == 0)
            break;
        // POSIX lets a lock held elsewhere be reported as either of these two codes. Other errors
        // would not go away by trying again, so they end the attempt.
        if (errno != EACCES && errno != EAGAIN) {
            *error
                = QStringLiteral("cannot lock %1: %2")
                      .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        // F_GETLK replaces the request with the lock that stands in its way, including the
        // holder's process id, or sets F_UNLCK when there is none. The holder may end between the
        // two calls, and then the lock is tried again instead of naming a process that is gone.
        if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK)
            continue; // the holder has just gone
        *error = QStringLiteral("another tallowmere-server (process %1) is using the data folder "
                                "%2; stop it first or give this one a folder of its own (--data)")
                     .arg(qint64(lock.l_pid))
                     .arg(folder);
        ::close(fd);
        return false;
    }
    // For whoever looks at the file; the lock itself is what counts.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    // Emptied first, since a shorter number would leave old digits behind: 678 written over 12345
    // would read as 678 and then a line with 5.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
        // The lock holds without the number in it.
    }
    return true; // fd stays open while the process runs
}

// Checks every argument before the database is touched and returns the exit code for main. It
// takes no lock and does not create the folder.
int addToDataFolder(const QString &folder, const QString &countText, const QString &seedText,
                    const RecordTraits &traits)
{
    bool ok = false;
    const int count = countText.toInt(&ok);
    // Text that is not a number leaves ok false, so "abc" and "0" are refused by the same line.
    if (!ok || count < 1 || count > 10000000) {
        std::fprintf(stderr, "--add-records takes a count from 1 to 10000000\n");
        return 1;
    }
    // Read as unsigned 64 bits: a fraction or a number past that range clears ok.
    const std::uint64_t seed = seedText.toULongLong(&ok);
    if (!ok) {
        std::fprintf(stderr, "--seed takes a whole number\n");
        return 1;
    }
    // The service's name list holds one name a line, with its transliteration after a tab.
    static const QRegularExpression control(QStringLiteral("[\\x{0}-\\x{1f}\\x{7f}]"));
    // A tab or line break in a name would split its entry in that list, so control characters are
    // refused. The length counts UTF-16 units, so a character outside the basic plane counts as
    // two. An empty name passes.
    if (traits.name.contains(control) || traits.name.size() > 1024) {
        std::fprintf(stderr, "--record-name takes one line of at most 1024 characters\n");
        return 1;
    }
    // An empty country passes as "not given"; any other must match an entry exactly, case
    // included.
    if (!traits.country.isEmpty() && !countries().contains(traits.country)) {
        std::fprintf(stderr, "--record-country takes one of: %s\n",
                     qPrintable(countries().join(QLatin1String(", "))));
        return 1;
    }
    const QString database = folder + QLatin1String("/tallowmere.sqlite");
    QString error;
    // Returns the first new id, with zero or less meaning failure. The ids printed below follow
    // from it: 10 records starting at 5001 end at 5001 + 10 - 1 = 5010.
    const qint64 first = addRecords(database, count, seed, traits, &error);
    if (first <= 0) {
        std::fprintf(stderr, "cannot add records: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("Added %d records to %s: ids %lld to %lld\n", count, qPrintable(database),
                static_cast<long long>(first), static_cast<long long>(first + count - 1));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures are drawn off screen; the server shows no window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen in this constructor, so the environment variable has to be set
    // before it.
    QGuiApplication app(argc, argv);
    // Both names become part of AppDataLocation, so they must be set before the default of --data
    // is worked out below. Changing either moves the default data folder.
    QCoreApplication::setApplicationName(QStringLiteral("tallowmere-server"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere Research Center"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local HTTPS service for the Tallowmere client, with a generated, fictional data set."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption bindOption(QStringLiteral("bind"),
                                        QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption dataOption(
        QStringLiteral("data"),
        QStringLiteral("Folder for the database, media cache and certificate."),
        QStringLiteral("folder"),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    const QCommandLineOption recordsOption(QStringLiteral("records"),
                                           QStringLiteral("Records to generate on first run."),
                                           QStringLiteral("count"), QStringLiteral("5000"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
                                        QStringLiteral("Seed of the generated data."),
                                        QStringLiteral("seed"), QStringLiteral("20261218"));
    const QCommandLineOption regenerateOption(QStringLiteral("regenerate"),
                                              QStringLiteral("Generate the data set anew."));
    const QCommandLineOption addOption(
        QStringLiteral("add-records"),
        QStringLiteral("Add this many newly generated records to the data folder's database, "
                       "also while a service serves it, and exit."),
        QStringLiteral("count"));
    const QCommandLineOption nameOption(
        QStringLiteral("record-name"),
        QStringLiteral("With --add-records: the full name the added records share."),
        QStringLiteral("name"));
    const QCommandLineOption countryOption(
        QStringLiteral("record-country"),
        QStringLiteral("With --add-records: the country of the added records, one of the search "
                       "form's."),
        QStringLiteral("country"));
    const QCommandLineOption connectionsOption(
        QStringLiteral("max-connections"),
        QStringLiteral("Open connections at most; when full, the oldest one still without a "
                       "handshake makes room."),
        QStringLiteral("count"), QStringLiteral("4096"));
    const QCommandLineOption mediaOption(
        QStringLiteral("media-cache"),
        QStringLiteral("MiB the drawn pictures kept in the data folder may take."),
        QStringLiteral("MiB"), QStringLiteral("1024"));
    parser.addOptions({portOption, bindOption, dataOption, recordsOption, seedOption,
                       regenerateOption, addOption, nameOption, countryOption, connectionsOption,
                       mediaOption});
    // Ends the process itself after --help or on an unknown option, so the code below sees only
    // options that parsed.
    parser.process(app);

    const QString data = parser.value(dataOption);
    // Comes before the lock because a running service holds it, and adding records must work
    // meanwhile.
    if (parser.isSet(addOption))
        return addToDataFolder(data, parser.value(addOption), parser.value(seedOption),
                               {parser.value(nameOption), parser.value(countryOption)});
    // Also succeeds when the folder exists. It has to come first, as opening the lock file creates
    // the file but not its folder.
    if (!QDir().mkpath(data)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(data));
        return 1;
    }
    QString error;
    if (!lockDataFolder(data, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString certPath = data + QLatin1String("/server.pem");
    const QString keyPath = data + QLatin1String("/server.key");
    if (!ensureCertificate(certPath, keyPath, &error)) {
        std::fprintf(stderr, "certificate: %s\n", qPrintable(error));
        return 1;
    }
    const QString database = data + QLatin1String("/tallowmere.sqlite");
    QString problem;
    // With --regenerate the old database is not even checked, so one that would count as
    // Unreadable does not stop the run.
    const DatabaseState state = parser.isSet(regenerateOption) ? DatabaseState::Missing
                                                               : checkDatabase(database, &problem);
    // Stops here instead of generating, which leaves the existing file as it is; only outdated or
    // damaged ones are replaced without being asked.
    if (state == DatabaseState::Unreadable) {
        std::fprintf(stderr, "database: %s\n", qPrintable(problem));
        return 1;
    }
    if (state == DatabaseState::Outdated || state == DatabaseState::Damaged)
        std::printf("The database %s cannot be used (%s); generating it anew.\n",
                    qPrintable(database), qPrintable(problem));
    if (state != DatabaseState::Usable) {
        std::printf("Generating %d records...\n", parser.value(recordsOption).toInt());
        // Generating may take a while, and output to a pipe or file is buffered, so the line is
        // pushed out first.
        std::fflush(stdout);
        if (!createDatabase(database, parser.value(recordsOption).toInt(),
                            parser.value(seedOption).toULongLong(), &error)) {
            std::fprintf(stderr, "database: %s\n", qPrintable(error));
            return 1;
        }
    }

    Service::Limits limits;
    limits.maxConnections = parser.value(connectionsOption).toInt();
    // The option is in MiB, the limit in bytes: 1024 becomes 1073741824. Parsing to 64 bits keeps
    // the product from overflowing an int at 2048 and above.
    limits.mediaCacheBytes = parser.value(mediaOption).toLongLong() * 1024 * 1024;
    Service service(database, data + QLatin1String("/media-cache"), certPath, keyPath, limits);
    if (!service.isValid()) {
        std::fprintf(stderr, "cannot set up TLS with %s\n", qPrintable(certPath));
        return 1;
    }
    if (!service.load(&problem))
        std::fprintf(stderr, "%s\n", qPrintable(problem)); // answered with 503 until mended
    // Returns the port in use, which matters for --port 0: the line printed below shows the real
    // number, not the 0 asked for.
    const int port = service.bind(parser.value(bindOption), parser.value(portOption).toInt());
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on %s:%s\n", qPrintable(parser.value(bindOption)),
                     qPrintable(parser.value(portOption)));
        return 1;
    }
    // Set before the handlers are installed. Otherwise a signal arriving in between would find
    // null and be lost, as the default action that ends the process is already replaced.
    running = &service;
    std::signal(SIGPIPE, SIG_IGN); // a client gone mid-answer is an error to handle, not an end
    std::signal(SIGTERM, stopRunning);
    std::signal(SIGINT, stopRunning);
    std::printf("Listening on https://%s:%d/ (certificate %s, %d workers)\n",
                qPrintable(parser.value(bindOption)), port, qPrintable(certPath),
                service.workerCount());
    std::fflush(stdout);
    service.listen();
    // The handlers stay installed after listen returns, so the pointer is cleared before service
    // is destroyed; a second Ctrl+C then does nothing.
    running = nullptr;
    return 0;
}
