#pragma once

#include <QString>

#include <functional>

class QObject;

// The proxy password in the desktop's credential store (Secret Service, Credential Manager,
// Keychain), in one entry of the application's own. Never kept anywhere else.
struct PasswordResult
{
    bool ok = false;
    QString password;
    QString error; // the store's message when not ok
};

enum class PasswordOperation { Read, Write, Delete };
using PasswordCallback = std::function<void(const PasswordResult &)>;

// Starts one operation on the store and returns at once; done is called when the store has
// answered, however long that takes, unless context is gone by then. The store's library is
// loaded the first time; where it cannot be, done is called at once with the reason.
void startPasswordOperation(PasswordOperation operation, const QString &password,
                            QObject *context, const PasswordCallback &done);

// Each call waits for the store in a local event loop, at most passwordStoreTimeoutMs(), so a
// store that never answers cannot hang the program.
PasswordResult readStoredPassword();
// An empty password removes the entry.
PasswordResult writeStoredPassword(const QString &password);

// Stores password (an empty one removes the entry) without waiting: done gets the store's
// answer, however long its own prompt waits for the user (up to a limit, for a store that
// never answers at all), unless context is gone by then. A password the store refuses is kept
// for this run: readProxyPassword gives it until the program ends or the store takes one.
void storeProxyPassword(const QString &password, QObject *context, const PasswordCallback &done);

// The proxy password as the program uses it: one kept for this run, else from the store, or a
// plain "Network/password"
// value of older settings, which is moved into the store (and out of the settings file once
// the store has it). Empty when the store cannot be read.
QString readProxyPassword(QString *error = nullptr);

// Whether older settings still hold the password in the clear.
bool hasPlainPassword();

int passwordStoreTimeoutMs();
void setPasswordStoreTimeoutMs(int ms);
// How long storeProxyPassword waits for a store that does not answer at all (five minutes).
void setPasswordStoreAnswerLimitMs(int ms);
