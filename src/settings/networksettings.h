#pragma once

#include <QNetworkProxy>
#include <QString>

class QSettings;

// The "Network" group, less the password, which lives in the credential store.
struct ProxySettings
{
    int useProxy = -1;
    int type = -1; // 0: HTTP, 1: SOCKS5
    QString hostname;
    int port = -1;
    QString username;
};

// "Network/timeout": seconds without progress before a transfer is given up, 0 for none;
// anything unreadable or out of 0..600 means the default.
inline constexpr int kDefaultTimeout = 30;
inline constexpr int kMaxTimeout = 600;
int readNetworkTimeout(QSettings &settings);
void writeNetworkTimeout(QSettings &settings, int seconds);

// The "Cache" group.
struct CacheSettings
{
    int useCache = -1;
    QString directory;
    int cacheSize = 10; // MiB
    int preferCache = 0;
};

ProxySettings readProxySettings(QSettings &settings);
void writeProxySettings(QSettings &settings, const ProxySettings &proxy);
CacheSettings readCacheSettings(QSettings &settings);
void writeCacheSettings(QSettings &settings, const CacheSettings &cache);

// The proxy the settings ask for: only a complete one (use_proxy 1, type 0 or 1, a host, a
// port in 1..65535) is used; anything else means no proxy.
QNetworkProxy proxyFor(const ProxySettings &proxy, const QString &password);
bool isUsableProxy(const ProxySettings &proxy);

// The port field's text as stored: a decimal number (else 0) clamped to 0..65535.
int portFromText(const QString &text);

// Where the cache goes when the user has not chosen: the per-user cache location.
QString defaultCacheDirectory();

inline constexpr qint64 bytesPerMiB = 1048576;
