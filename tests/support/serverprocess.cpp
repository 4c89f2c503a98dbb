/*
 * Starts the service executable for a test and learns its port from what it prints. The
 * constructor blocks until the listening line appears, the process ends or 60 seconds pass;
 * without that line the port stays 0, which isRunning() reports as false. The certificate path
 * lies in the data folder, so trust it only after a successful start.
 */
#include "serverprocess.h"

#include "modalanswerer.h"

#include <QRegularExpression>
#include <QSslConfiguration>

ServerProcess::ServerProcess(const Options &options) :
    dataPath(options.dataDirectory.isEmpty() ? data.path() : options.dataDirectory),
    address(options.address)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TALLOWMERE_SERVER_EXECUTABLE),
                  QStringList {QStringLiteral("--port"), QString::number(options.port),
                               QStringLiteral("--bind"), options.address, QStringLiteral("--data"),
                               dataPath, QStringLiteral("--records"),
                               QString::number(options.records), QStringLiteral("--seed"),
                               QString::number(options.seed)}
                      + options.arguments);
    if (!process.waitForStarted(10000))
        return;
    const QRegularExpression listening(QStringLiteral("Listening on https://[^:]+:(\\d+)/"));
    waitUntil(
        [&] {
            // The line may arrive in pieces, so the match runs over everything read so far. Output
            // is read only during this wait.
            log += QString::fromUtf8(process.readAll());
            const QRegularExpressionMatch match = listening.match(log);
            if (match.hasMatch())
                listeningPort = match.captured(1).toInt();
            return listeningPort > 0 || process.state() == QProcess::NotRunning;
        },
        60000);
}

bool ServerProcess::isBuilt()
{
    return qstrlen(TALLOWMERE_SERVER_EXECUTABLE) > 0;
}

QString ServerProcess::executable()
{
    return QStringLiteral(TALLOWMERE_SERVER_EXECUTABLE);
}

ServerProcess::~ServerProcess()
{
    stop();
}

void ServerProcess::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }
    // Makes isRunning() false; hostAndPort() and baseUrl() give port 0 from here on.
    listeningPort = 0;
}

QString ServerProcess::hostAndPort() const
{
    return QStringLiteral("%1:%2").arg(address).arg(listeningPort);
}

QByteArray ServerProcess::baseUrl() const
{
    return "https://" + hostAndPort().toUtf8();
}

QString ServerProcess::certificatePath() const
{
    return dataPath + QLatin1String("/server.pem");
}

void ServerProcess::trustCertificate() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Extends the default configuration, so it has to be done before the connections that need it
    // are set up.
    config.addCaCertificates(certificatePath());
    QSslConfiguration::setDefaultConfiguration(config);
}
