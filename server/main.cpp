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

namespace {

Service *running = nullptr;

void stopRunning(int)
{
    if (running)
        running->stop();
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
    const QString certPath = data + QLatin1String("/server.pem");
    const QString keyPath = data + QLatin1String("/server.key");
    if (!ensureCertificate(certPath, keyPath, &error)) {
        std::fprintf(stderr, "certificate: %s\n", qPrintable(error));
        return 1;
    }
    const QString database = data + QLatin1String("/tallowmere.sqlite");
    if (parser.isSet(regenerateOption) || !QFileInfo::exists(database)) {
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
    std::signal(SIGTERM, stopRunning);
    std::signal(SIGINT, stopRunning);
    std::printf("Listening on https://%s:%d/ (certificate %s)\n",
                qPrintable(parser.value(bindOption)), port, qPrintable(certPath));
    std::fflush(stdout);
    service.listen();
    running = nullptr;
    return 0;
}
