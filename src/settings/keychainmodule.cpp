// The credential store's client library, in a module of its own: the program loads it (and the
// session-bus library it brings) the first time it needs the store, not at start.
#include "passwordstore.h"

#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <qt6keychain/keychain.h>
#else
#include <qt5keychain/keychain.h>
#endif

// Starts one job and returns without waiting; the outcome reaches done later, through the job's
// finished signal. C linkage keeps the exported name unmangled, so it can be looked up by that
// plain string at run time. The operation must be the number of Read, Write or Delete.
extern "C" Q_DECL_EXPORT void tallowmereStartPasswordJob(int operation, const QString &service,
                                                        const QString &key,
                                                        const QString &password,
                                                        QObject *context,
                                                        const PasswordCallback &done)
{
    QKeychain::Job *job = nullptr;
    switch (PasswordOperation(operation)) {
    case PasswordOperation::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case PasswordOperation::Write: {
        auto *write = new QKeychain::WritePasswordJob(service);
        write->setTextData(password);
        job = write;
        break;
    }
    case PasswordOperation::Delete:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    // The job frees itself after finishing, so no pointer to it is kept.
    job->setAutoDelete(true);
    // Without a usable credential store the job fails rather than keeping the password
    // unencrypted.
    job->setInsecureFallback(false);
    job->setKey(key);
    // The lambda holds its own copy of done, as the caller's reference may be gone by then. If
    // context is destroyed first, the connection ends and done is not called.
    QObject::connect(job, &QKeychain::Job::finished, context, [done](QKeychain::Job *j) {
        PasswordResult result;
        const QKeychain::Error error = j->error();
        // A missing entry is no failure: a read then reports ok without setting a password, and a
        // delete has nothing left to do.
        result.ok = error == QKeychain::NoError || error == QKeychain::EntryNotFound;
        if (!result.ok)
            result.error = j->errorString();
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(j);
            read && error == QKeychain::NoError)
            result.password = read->textData();
        done(result);
    });
    job->start();
}
