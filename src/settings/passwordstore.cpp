/*
 * Reads, writes and deletes the proxy password through a credential store module that is resolved
 * at run time. Every operation passes through startPasswordOperation(); run() wraps it in a local
 * event loop for callers that need the answer at once, while storeProxyPassword() returns
 * immediately and adds a time limit. A password the store did not take stays in keptForRun, which
 * readProxyPassword() consults before anything else. This state is shared by the whole file and
 * has no lock, so the functions belong on one thread.
 */
#include "passwordstore.h"

#include "appsettings.h"
#include "programmodule.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

int timeoutMs = 5000;
int answerLimitMs = 5 * 60 * 1000;
// Optional, because an empty password means something too: after a refused removal it holds an
// empty string, and readProxyPassword() returns that instead of the entry still in the store.
std::optional<QString> keptForRun; // refused by the store

const QString entryKey = QStringLiteral("proxy-password");

QString serviceName()
{
    return QCoreApplication::applicationName();
}

using StartJob = void (*)(int, const QString &, const QString &, const QString &, QObject *,
                          const PasswordCallback &);

StartJob startJob(QString *error)
{
    QString reason;
    // The cast is unchecked, so StartJob must match the signature of the module's exported
    // function exactly.
    const auto start = reinterpret_cast<StartJob>(resolveProgramModule(
        QStringLiteral("tallowmere-keychain"), "tallowmereStartPasswordJob", &reason));
    if (!start && error)
        *error = QCoreApplication::translate("SettingsDialog",
                                             "The credential store cannot be used: %1")
                     .arg(reason);
    return start;
}

// Waits for one operation, but not for ever: one that outlives the wait finishes on its own
// and reports to nobody.
PasswordResult run(PasswordOperation operation, const QString &password = QString())
{
    // The callback shares ownership of both values, so an answer that comes after run() has
    // returned still writes to live memory.
    auto result = std::make_shared<PasswordResult>();
    auto done = std::make_shared<bool>(false);
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    QObject context;
    startPasswordOperation(operation, password, &context,
                           [result, done, waiting](const PasswordResult &answer) {
                               *done = true;
                               *result = answer;
                               if (waiting)
                                   waiting->quit();
                           });
    // Bound to the loop, so the timer does nothing once run() has returned.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // When the module cannot be loaded the callback has already run. A quit() before exec() has no
    // effect, so entering the loop then would waste the whole timeout. User input is held back so
    // that no click starts something else during the wait.
    if (!*done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Tells a timeout apart from an answer that reports a failure.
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

void startPasswordOperation(PasswordOperation operation, const QString &password,
                            QObject *context, const PasswordCallback &done)
{
    PasswordResult failed;
    if (StartJob start = startJob(&failed.error))
        start(int(operation), serviceName(), entryKey, password, context, done);
    else
        done(failed);
}

PasswordResult readStoredPassword()
{
    return run(PasswordOperation::Read);
}

PasswordResult writeStoredPassword(const QString &password)
{
    if (password.isEmpty())
        return run(PasswordOperation::Delete);
    return run(PasswordOperation::Write, password);
}

void storeProxyPassword(const QString &password, QObject *context, const PasswordCallback &done)
{
    // The password is kept or dropped even when the asker has gone meanwhile.
    auto answered = std::make_shared<bool>(false);
    const QPointer<QObject> asker(context);
    // Both the store and the time limit call this, and the first one wins. A later answer neither
    // changes keptForRun nor calls done a second time.
    const auto answer = [answered, asker, password, done](const PasswordResult &result) {
        if (*answered)
            return;
        *answered = true;
        // Success also has to clear what an earlier refusal left behind, or readProxyPassword()
        // would go on returning the outdated password.
        if (result.ok)
            keptForRun.reset();
        else
            keptForRun = password;
        if (asker)
            done(result);
    };
    // A prompt may wait for the user for minutes; a store that never answers at all must not
    // hold the asker for ever.
    QTimer::singleShot(answerLimitMs, QCoreApplication::instance(), [answer] {
        PasswordResult late;
        late.error
            = QCoreApplication::translate("SettingsDialog", "The credential store did not answer.");
        answer(late);
    });
    // The application is the context here, not the asker: the callback is dropped with its
    // context, and keptForRun must be updated even if the dialog has been closed.
    startPasswordOperation(password.isEmpty() ? PasswordOperation::Delete
                                              : PasswordOperation::Write,
                           password, QCoreApplication::instance(), answer);
}

void setPasswordStoreAnswerLimitMs(int ms)
{
    answerLimitMs = ms;
}

bool hasPlainPassword()
{
    return hasSetting(SettingsKey::NetworkPlainPassword);
}

QString readProxyPassword(QString *error)
{
    // This comes first because the store may still hold the older password that this one was meant
    // to replace.
    if (keptForRun)
        return *keptForRun;
    if (hasPlainPassword()) {
        // Older settings kept it in the clear: move it, and drop the plain copy only once the
        // store has confirmed it.
        const QString plain = readSetting(SettingsKey::NetworkPlainPassword).toString();
        // This can block for up to timeoutMs. If it fails, the plain value stays in the settings,
        // so the next call tries the move again; the caller gets the password either way.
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
