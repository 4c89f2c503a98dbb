/*
 * Runs an external proxy program for a test and waits until it accepts connections. The
 * constructor picks a port, builds the arguments for the chosen kind, starts the process and
 * probes the port; a missing program, a failed start or a port that stays silent leaves running
 * false. Both kinds log to the same file name in the temporary folder, which log() reads back.
 */
#include "proxyprocess.h"

#include "httpsserver.h"
#include "modalanswerer.h"

#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpSocket>

ProxyProcess::ProxyProcess(Kind kind, const QString &user, const QString &password) : kind(kind)
{
    listenPort = unusedPort();
    const QString program = QStandardPaths::findExecutable(
        kind == Http ? QStringLiteral("tinyproxy") : QStringLiteral("microsocks"));
    if (program.isEmpty())
        return;
    QStringList arguments;
    if (kind == Http) {
        const QString config = dir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 100\n"
                                  "LogFile \"%2\"\nLogLevel Connect\nAllow 127.0.0.1\n")
                       .arg(listenPort)
                       .arg(dir.filePath(QStringLiteral("log")))
                       .toUtf8());
        file.close();
        // With -d tinyproxy stays in the foreground, so process is the proxy itself and stop()
        // reaches it.
        arguments << QStringLiteral("-d") << QStringLiteral("-c") << config;
    } else {
        arguments << QStringLiteral("-i") << QStringLiteral("127.0.0.1") << QStringLiteral("-p")
                  << QString::number(listenPort);
        if (!user.isEmpty())
            arguments << QStringLiteral("-u") << user << QStringLiteral("-P") << password;
        process.setStandardOutputFile(dir.filePath(QStringLiteral("log")));
        // Appends because standard output goes to the same file, which must not be truncated a
        // second time.
        process.setStandardErrorFile(dir.filePath(QStringLiteral("log")), QIODevice::Append);
    }
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return;
    // A started process need not be listening yet, so connections are tried, up to 100 ms each,
    // for about 5 seconds.
    running = waitUntil(
        [this] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(listenPort));
            return probe.waitForConnected(100);
        },
        5000);
}

ProxyProcess::~ProxyProcess()
{
    stop();
}

void ProxyProcess::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        // Collects the process after a kill; returns at once if it has already finished.
        process.waitForFinished(1000);
    }
    running = false;
}

QString ProxyProcess::log() const
{
    QFile file(dir.filePath(QStringLiteral("log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
