// Listens where the build's own addresses point (the photo host, the fallback API server, the
// service's domain) and reports every connection made there: tests that should never reach
// those addresses run beside it. Prints "ready" once listening; stops on SIGTERM or at the end
// of its standard input.
#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <csignal>
#include <cstdio>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { _exit(0); });
    QList<QTcpServer *> servers;
    for (const QString &address : app.arguments().mid(1)) {
        const QUrl url(address.contains(QLatin1String("://")) ? address
                                                              : QLatin1String("https://") + address);
        const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
        QList<QHostAddress> hosts = QHostInfo::fromName(url.host()).addresses();
        if (url.host() == QLatin1String("localhost"))
            hosts << QHostAddress(QHostAddress::LocalHost) << QHostAddress(QHostAddress::LocalHostIPv6);
        for (const QHostAddress &host : hosts) {
            // Only loopback is reachable inside the namespace this runs in.
            if (!host.isLoopback())
                continue;
            auto *server = new QTcpServer(&app);
            if (!server->listen(host, quint16(port))) {
                delete server;
                continue;
            }
            const QString where = url.host() + QLatin1Char(':') + QString::number(port) + QLatin1String(" (")
                + host.toString() + QLatin1Char(')');
            QObject::connect(server, &QTcpServer::newConnection, server, [server, where] {
                while (QTcpSocket *socket = server->nextPendingConnection()) {
                    std::printf("contact %s from port %u\n", qPrintable(where),
                                unsigned(socket->peerPort()));
                    std::fflush(stdout);
                    socket->abort();
                    socket->deleteLater();
                }
            });
            servers << server;
        }
    }
    if (servers.isEmpty()) {
        std::printf("nothing to listen on\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0)
            return;
        for (QTcpServer *server : servers)
            server->waitForNewConnection(0); // the connections still in the backlog
        app.quit();
    });
    return app.exec();
}
