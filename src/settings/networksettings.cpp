/*
 * Moves the proxy, timeout and cache groups between the settings and plain structs, and turns a
 * ProxySettings into the QNetworkProxy that transfers can use. The proxy and cache readers hand
 * values over as stored, so a bad proxy is sorted out later, by isUsableProxy() on behalf of
 * proxyFor(). The timeout is the exception and is checked while it is read. Nothing is cached
 * here: a read goes to the settings each time.
 */
#include "networksettings.h"

#include "appsettings.h"

#include <QStandardPaths>

ProxySettings readProxySettings()
{
    ProxySettings proxy;
    proxy.useProxy = readSetting(SettingsKey::NetworkUseProxy).toInt();
    // toInt() gives 0 for text that is no number, so a garbled type counts as HTTP, while a
    // garbled port becomes 0 and makes the proxy unusable.
    proxy.type = readSetting(SettingsKey::NetworkType).toInt();
    proxy.hostname = readSetting(SettingsKey::NetworkHostname).toString();
    proxy.port = readSetting(SettingsKey::NetworkPort).toInt();
    proxy.username = readSetting(SettingsKey::NetworkUsername).toString();
    return proxy;
}

void writeProxySettings(const ProxySettings &proxy)
{
    writeSetting(SettingsKey::NetworkUseProxy, proxy.useProxy);
    writeSetting(SettingsKey::NetworkType, proxy.type);
    writeSetting(SettingsKey::NetworkHostname, proxy.hostname);
    writeSetting(SettingsKey::NetworkPort, proxy.port);
    writeSetting(SettingsKey::NetworkUsername, proxy.username);
}

int readNetworkTimeout()
{
    bool ok = false;
    const int seconds = readSetting(SettingsKey::NetworkTimeout).toInt(&ok);
    // Without ok, text such as "abc" would read as 0 and switch the timeout off. As it is, "abc"
    // and 601 both give 30, while a stored 0 stays 0.
    return ok && seconds >= 0 && seconds <= kMaxTimeout ? seconds : kDefaultTimeout;
}

void writeNetworkTimeout(int seconds)
{
    writeSetting(SettingsKey::NetworkTimeout, seconds);
}

CacheSettings readCacheSettings()
{
    CacheSettings cache;
    cache.useCache = readSetting(SettingsKey::CacheUse).toInt();
    cache.directory = readSetting(SettingsKey::CacheDirectory).toString();
    cache.cacheSize = readSetting(SettingsKey::CacheSize).toInt();
    cache.preferCache = readSetting(SettingsKey::CachePrefer).toInt();
    return cache;
}

void writeCacheSettings(const CacheSettings &cache)
{
    writeSetting(SettingsKey::CacheUse, cache.useCache);
    writeSetting(SettingsKey::CacheDirectory, cache.directory);
    writeSetting(SettingsKey::CacheSize, cache.cacheSize);
    writeSetting(SettingsKey::CachePrefer, cache.preferCache);
}

QString settleCacheDirectory()
{
    QString directory = readSetting(SettingsKey::CacheDirectory).toString();
    if (directory.isEmpty()) {
        directory = defaultCacheDirectory();
        // Storing the default pins the folder, so later calls return this path even if the default
        // location changes.
        writeSetting(SettingsKey::CacheDirectory, directory);
    }
    return directory;
}

bool isUsableProxy(const ProxySettings &proxy)
{
    // The port range also keeps the quint16 cast in proxyFor() lossless: 65536 would wrap to 0.
    return proxy.useProxy == 1 && (proxy.type == 0 || proxy.type == 1) && !proxy.hostname.isEmpty()
        && proxy.port >= 1 && proxy.port <= 65535;
}

QNetworkProxy proxyFor(const ProxySettings &proxy, const QString &password)
{
    // NoProxy has to be named: a default-constructed QNetworkProxy would fall back to the
    // application's proxy instead of connecting directly.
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
    // The value is parsed as 64 bits so that numbers beyond int are clamped too: "5000000000"
    // gives 65535 and "-5" gives 0.
    return int(qBound(qlonglong(0), value, qlonglong(65535)));
}

QString defaultCacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}
