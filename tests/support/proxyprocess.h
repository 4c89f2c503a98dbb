#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real proxy on a loopback port, run for one test: tinyproxy (HTTP, CONNECT) or microsocks
// (SOCKS5 with user name and password). isRunning() is false when the program is missing.
class ProxyProcess
{
public:
    enum Kind { Http, Socks5 };
    ProxyProcess(Kind kind, const QString &user = QString(), const QString &password = QString());
    ~ProxyProcess();

    bool isRunning() const { return running; }
    int port() const { return listenPort; }
    QString log() const; // what the proxy wrote about its connections
    void stop();

private:
    QProcess process;
    QTemporaryDir dir;
    int listenPort = 0;
    bool running = false;
    Kind kind;
};
