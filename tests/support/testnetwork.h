#pragma once

#include "httpsserver.h"

#include <QByteArray>

#include <memory>

class QNetworkAccessManager;
class QObject;

// The network of a client test, set up once per run: the test environment, the test CA trusted,
// one local HTTPS test server (on TALLOWMERE_TEST_HOST inside a namespace, else loopback) and
// the manager the test's loaders use. reset() gives each case an empty server and a manager
// without connections from the case before.
class TestNetwork
{
    Q_DISABLE_COPY(TestNetwork)

public:
    // The manager (a plain QNetworkAccessManager when null) becomes a child of owner, the test,
    // so that it outlives whatever the test made with it.
    explicit TestNetwork(QObject *owner, QNetworkAccessManager *manager = nullptr);
    ~TestNetwork();

    HttpsServer *server() const { return httpsServer.get(); }
    QNetworkAccessManager *manager() const { return networkManager; }
    QByteArray host() const { return testHost; }

    enum Connections { DropConnections, KeepConnections };
    // No routes, no logged requests, no transfer time-out, and unless kept, no open
    // connections. Qt 6 sends a case's first requests a second time now and then when the
    // connections were dropped just before: cases that count requests keep them.
    void reset(Connections connections = DropConnections);

private:
    QByteArray testHost;
    std::unique_ptr<HttpsServer> httpsServer;
    QNetworkAccessManager *networkManager;
};
