#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The real local service (tallowmere-server) run for a test, with a data set of its own.
class ServerProcess
{
public:
    struct Options
    {
        int port = 0; // 0: any free port
        QString address = QStringLiteral("127.0.0.1");
        int records = 300;
        int seed = 7;
        QString dataDirectory; // empty: a temporary folder of its own
        QStringList arguments; // further options
    };

    explicit ServerProcess(const Options &options);
    ~ServerProcess();

    static bool isBuilt(); // false in a build without the server
    static QString executable();

    bool isRunning() const { return listeningPort > 0; }
    int port() const { return listeningPort; }
    QString hostAndPort() const;
    QByteArray baseUrl() const;
    QString certificatePath() const;
    QString dataDirectory() const { return dataPath; }
    QString output() const { return log; }
    void stop();
    int exitCode() const { return process.exitCode(); }
    qint64 processId() const { return process.processId(); }

    // Makes the process trust this server's self-signed certificate.
    void trustCertificate() const;

private:
    QProcess process;
    QTemporaryDir data;
    QString dataPath;
    QString address;
    QString log;
    int listeningPort = 0;
};
