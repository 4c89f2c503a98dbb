/*
 * Sets up what client tests share, in order: environment, trusted CA, then server; reset() clears
 * it between cases.
 */
#include "testnetwork.h"

#include "modalanswerer.h"

#include <QNetworkAccessManager>

TestNetwork::TestNetwork(QObject *owner, QNetworkAccessManager *manager) :
    testHost(qgetenv("TALLOWMERE_TEST_HOST")),
    networkManager(manager ? manager : new QNetworkAccessManager)
{
    networkManager->setParent(owner);
    initTestEnvironment();
    HttpsServer::trustTestCa();
    if (testHost.isEmpty())
        testHost = "127.0.0.1";
    httpsServer = std::make_unique<HttpsServer>(0, testHost);
}

TestNetwork::~TestNetwork() = default;

void TestNetwork::reset(Connections connections)
{
    // Goes first because it releases held answers; the log is emptied after that.
    httpsServer->clearRoutes();
    httpsServer->clearRequests();
    if (connections == DropConnections)
        networkManager->clearConnectionCache();
    // Zero turns the time-out off.
    networkManager->setTransferTimeout(0);
}
