#include "certificate.h"
#include "dataset.h"
#include "service.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

Service *running = nullptr;

void stopRunning(int)
{
    if (running)
        running->stop();
}

// One service per data folder: a second one would regenerate or read the database while the
// first writes it. The lock goes with the process, however it ends.
bool lockDataFolder(const QString &folder, QString *error)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1String("/tallowmere-server.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = QStringLiteral("cannot open %1").arg(QFile::decodeName(path));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The holder writes its number just after taking the lock: give it a moment.
        char pid[32] = {};
        ssize_t n = 0;
        for (int tries = 0; tries < 50 && (n = ::pread(fd, pid, sizeof pid - 1, 0)) <= 0; ++tries)
            ::usleep(10000);
        *error = QStringLiteral("another tallowmere-server (process %1) is using the data folder "
                                "%2; stop it first or give this one a folder of its own (--data)")
                     .arg(n > 0 ? QString::fromLatin1(pid).trimmed() : QStringLiteral("?"), folder);
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) < 0) {
        // The lock holds without the number in it.
    }
    return true; // fd stays open while the process runs
}

} // namespace

int main(int argc, char *argv[])
{
    // Pictures are drawn off screen; the server shows no window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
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
    parser.addOptions(
        {portOption, bindOption, dataOption, recordsOption, seedOption, regenerateOption});
    parser.process(app);

    const QString data = parser.value(dataOption);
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
    const DatabaseState state = parser.isSet(regenerateOption) ? DatabaseState::Missing
                                                               : checkDatabase(database, &problem);
    if (state == DatabaseState::Outdated || state == DatabaseState::Damaged)
        std::printf("The database %s cannot be used (%s); generating it anew.\n",
                    qPrintable(database), qPrintable(problem));
    if (state != DatabaseState::Usable) {
        std::printf("Generating %d records...\n", parser.value(recordsOption).toInt());
        std::fflush(stdout);
        if (!createDatabase(database, parser.value(recordsOption).toInt(),
                            parser.value(seedOption).toULongLong(), &error)) {
            std::fprintf(stderr, "database: %s\n", qPrintable(error));
            return 1;
        }
    }

    Service service(database, data + QLatin1String("/media-cache"), certPath, keyPath);
    if (!service.isValid()) {
        std::fprintf(stderr, "cannot set up TLS with %s\n", qPrintable(certPath));
        return 1;
    }
    const int port = service.bind(parser.value(bindOption), parser.value(portOption).toInt());
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on %s:%s\n", qPrintable(parser.value(bindOption)),
                     qPrintable(parser.value(portOption)));
        return 1;
    }
    running = &service;
    std::signal(SIGPIPE, SIG_IGN); // a client gone mid-answer is an error to handle, not an end
    std::signal(SIGTERM, stopRunning);
    std::signal(SIGINT, stopRunning);
    std::printf("Listening on https://%s:%d/ (certificate %s, %d workers)\n",
                qPrintable(parser.value(bindOption)), port, qPrintable(certPath),
                service.workerCount());
    std::fflush(stdout);
    service.listen();
    running = nullptr;
    return 0;
}
