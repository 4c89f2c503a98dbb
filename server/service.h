#pragma once

#include <QString>

#include <memory>

// The HTTPS service: the search API under /c/S/<offset>, the photo host under /media/, the
// record pages under /criminal/<path name>/ and the about pages. Blocking: listen() returns
// when stop() is called.
class Service
{
public:
    struct Limits
    {
        // Open connections at most; when they are that many, the oldest one without a
        // handshake yet makes room for a new one.
        int maxConnections = 4096;
        // What the drawn pictures kept on disk may take; past it, pictures are drawn for
        // each request.
        qint64 mediaCacheBytes = qint64(1) << 30;
    };

    Service(const QString &databasePath, const QString &mediaCacheDir, const QString &certPath,
            const QString &keyPath, const Limits &limits);
    ~Service();

    bool isValid() const;
    // Reads what searches need from the database (the list of names) ahead of the first one.
    bool load(QString *problem);
    int workerCount() const;
    int bind(const QString &address, int port); // the bound port, or -1
    void listen();
    void stop();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Records per page of the search API.
inline constexpr int pageSize = 20;
