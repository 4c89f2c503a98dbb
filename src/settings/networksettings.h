#pragma once

#include <QNetworkProxy>
#include <QString>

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
int readNetworkTimeout();
void writeNetworkTimeout(int seconds);

// The "Cache" group.
inline constexpr int kDefaultCacheSize = 10; // MiB
struct CacheSettings
{
    int useCache = -1;
    QString directory;
    int cacheSize = kDefaultCacheSize; // MiB
    int preferCache = 0;
};

ProxySettings readProxySettings();
void writeProxySettings(const ProxySettings &proxy);
CacheSettings readCacheSettings();
void writeCacheSettings(const CacheSettings &cache);
// The stored cache folder; an empty one becomes defaultCacheDirectory(), stored as such.
QString settleCacheDirectory();

// The proxy the settings ask for: only a complete one (use_proxy 1, type 0 or 1, a host, a
// port in 1..65535) is used; anything else means no proxy.
QNetworkProxy proxyFor(const ProxySettings &proxy, const QString &password);
bool isUsableProxy(const ProxySettings &proxy);

// The port field's text as stored: a decimal number (else 0) clamped to 0..65535.
int portFromText(const QString &text);

// Where the cache goes when the user has not chosen: the per-user cache location.
QString defaultCacheDirectory();

inline constexpr qint64 bytesPerMiB = 1048576;
