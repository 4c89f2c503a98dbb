#include "passwordstore.h"

#include "appsettings.h"

#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <qt6keychain/keychain.h>
#else
#include <qt5keychain/keychain.h>
#endif

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace {

int timeoutMs = 5000;

const QString entryKey = QStringLiteral("proxy-password");

QString serviceName()
{
    return QCoreApplication::applicationName();
}

// Runs a job (which deletes itself when done) and waits for it, but not for ever: a job that
// outlives the wait finishes on its own and reports to nobody.
PasswordResult run(QKeychain::Job *job)
{
    auto result = std::make_shared<PasswordResult>();
    auto done = std::make_shared<bool>(false);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(entryKey);

    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QObject::connect(
        job, &QKeychain::Job::finished, job, [result, done, waiting](QKeychain::Job *j) {
            *done = true;
            const QKeychain::Error error = j->error();
            result->ok = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
            if (!result->ok)
                result->error = j->errorString();
            if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(j);
                read && error == QKeychain::NoError)
                result->password = read->textData();
            if (waiting)
                waiting->quit();
        });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!*done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!*done) {
        PasswordResult late;
        late.error
            = QCoreApplication::translate("SettingsDialog", "The credential store did not answer.");
        return late;
    }
    return *result;
}

} // namespace

int passwordStoreTimeoutMs()
{
    return timeoutMs;
}

void setPasswordStoreTimeoutMs(int ms)
{
    timeoutMs = ms;
}

PasswordResult readStoredPassword()
{
    return run(new QKeychain::ReadPasswordJob(serviceName()));
}

PasswordResult writeStoredPassword(const QString &password)
{
    if (password.isEmpty())
        return run(new QKeychain::DeletePasswordJob(serviceName()));
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setTextData(password);
    return run(job);
}

bool hasPlainPassword()
{
    return hasSetting(SettingsKey::NetworkPlainPassword);
}

QString readProxyPassword(QString *error)
{
    if (hasPlainPassword()) {
        // Older settings kept it in the clear: move it, and drop the plain copy only once the
        // store has confirmed it.
        const QString plain = readSetting(SettingsKey::NetworkPlainPassword).toString();
        const PasswordResult written = writeStoredPassword(plain);
        if (written.ok)
            removeSetting(SettingsKey::NetworkPlainPassword);
        else if (error)
            *error = written.error;
        return plain;
    }
    const PasswordResult read = readStoredPassword();
    if (!read.ok && error)
        *error = read.error;
    return read.password;
}
