#include "networksettings.h"

#include <QSettings>
#include <QStandardPaths>

namespace {

const QString networkGroup = QStringLiteral("Network");
const QString cacheGroup = QStringLiteral("Cache");

} // namespace

ProxySettings readProxySettings(QSettings &settings)
{
    ProxySettings proxy;
    settings.beginGroup(networkGroup);
    proxy.useProxy = settings.value(QStringLiteral("use_proxy"), -1).toInt();
    proxy.type = settings.value(QStringLiteral("type"), -1).toInt();
    proxy.hostname = settings.value(QStringLiteral("hostname")).toString();
    proxy.port = settings.value(QStringLiteral("port"), -1).toInt();
    proxy.username = settings.value(QStringLiteral("username")).toString();
    settings.endGroup();
    return proxy;
}

void writeProxySettings(QSettings &settings, const ProxySettings &proxy)
{
    settings.beginGroup(networkGroup);
    settings.setValue(QStringLiteral("use_proxy"), proxy.useProxy);
    settings.setValue(QStringLiteral("type"), proxy.type);
    settings.setValue(QStringLiteral("hostname"), proxy.hostname);
    settings.setValue(QStringLiteral("port"), proxy.port);
    settings.setValue(QStringLiteral("username"), proxy.username);
    settings.endGroup();
}

int readNetworkTimeout(QSettings &settings)
{
    bool ok = false;
    const int seconds
        = settings.value(networkGroup + QLatin1String("/timeout"), kDefaultTimeout).toInt(&ok);
    return ok && seconds >= 0 && seconds <= kMaxTimeout ? seconds : kDefaultTimeout;
}

void writeNetworkTimeout(QSettings &settings, int seconds)
{
    settings.setValue(networkGroup + QLatin1String("/timeout"), seconds);
}

CacheSettings readCacheSettings(QSettings &settings)
{
    CacheSettings cache;
    settings.beginGroup(cacheGroup);
    cache.useCache = settings.value(QStringLiteral("use_cache"), -1).toInt();
    cache.directory = settings.value(QStringLiteral("directory")).toString();
    cache.cacheSize = settings.value(QStringLiteral("cache_size"), 10).toInt();
    cache.preferCache = settings.value(QStringLiteral("prefer_cache"), 0).toInt();
    settings.endGroup();
    return cache;
}

void writeCacheSettings(QSettings &settings, const CacheSettings &cache)
{
    settings.beginGroup(cacheGroup);
    settings.setValue(QStringLiteral("use_cache"), cache.useCache);
    settings.setValue(QStringLiteral("directory"), cache.directory);
    settings.setValue(QStringLiteral("cache_size"), cache.cacheSize);
    settings.setValue(QStringLiteral("prefer_cache"), cache.preferCache);
    settings.endGroup();
}

bool isUsableProxy(const ProxySettings &proxy)
{
    return proxy.useProxy == 1 && (proxy.type == 0 || proxy.type == 1) && !proxy.hostname.isEmpty()
        && proxy.port >= 1 && proxy.port <= 65535;
}

QNetworkProxy proxyFor(const ProxySettings &proxy, const QString &password)
{
    if (!isUsableProxy(proxy))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(proxy.type == 0 ? QNetworkProxy::HttpProxy : QNetworkProxy::Socks5Proxy,
                         proxy.hostname, quint16(proxy.port), proxy.username, password);
}

int portFromText(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok)
        return 0;
    return int(qBound(qlonglong(0), value, qlonglong(65535)));
}

QString defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}
