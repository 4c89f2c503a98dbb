/*
 * Keeps GUI tests from hanging on modal windows and prepares the process they run in. A counter
 * tells whether modal windows are expected; an event filter on the application reads it and
 * dismisses a window that blocks while the counter is zero, failing the running test. An answerer
 * raises the counter for its lifetime and polls from a timer, so it has to exist before the call
 * that opens the dialog. initTestEnvironment() installs the filter and needs an application object
 * to be there already.
 */
#include "modalanswerer.h"

#include "applicationidentity.h"
#include "programmodule.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace {

// Number of living ExpectModal objects. It is a count and not a flag so that several may overlap
// and end in any order.
int expectingModal = 0;

// A window shown by QDialog::exec() (or any other modal loop) runs the events that follow its
// Show event one event loop deeper than the code that showed it. The program's progress dialog
// asks nothing: it closes when the work ends.
class ModalSafetyNet : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (!widget->isWindow() || !widget->isModal() || ExpectModal::active()
            || widget->inherits("ProgressDialog"))
            return false;
        // Tells a blocking window from one merely shown: shown at level 0 and then run by exec(),
        // the timer below fires at level 1 and the window is dismissed; after a plain show() it
        // fires at level 0 again and the window is left alone.
        const int shownAt = QThread::currentThread()->loopLevel();
        // The window may be gone by the time this runs, hence the QPointer; visibility and
        // expectation are checked again for the same reason.
        QTimer::singleShot(0, this, [window = QPointer<QWidget>(widget), shownAt] {
            if (!window || !window->isVisible() || ExpectModal::active()
                || QThread::currentThread()->loopLevel() <= shownAt)
                return;
            QString text;
            if (auto *box = qobject_cast<QMessageBox *>(window.data()))
                text = QLatin1String(": ") + box->text();
            const QByteArray message = "an unexpected modal window waited for an answer: \""
                + window->windowTitle().toUtf8() + '"' + text.toUtf8();
            // Closing ends the nested loop, so the blocked caller can go on. The message is put
            // together before this because the window may not survive it.
            if (auto *dialog = qobject_cast<QDialog *>(window.data()))
                dialog->reject();
            else
                window->close();
            // Outside a test function there is no test to mark as failed, so the whole process
            // ends with the message.
            if (!QTest::currentTestFunction())
                qFatal("%s", message.constData());
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        });
        return false;
    }
};

} // namespace

ExpectModal::ExpectModal()
{
    ++expectingModal;
}

ExpectModal::~ExpectModal()
{
    --expectingModal;
}

bool ExpectModal::active()
{
    return expectingModal > 0;
}

ModalAnswerer::ModalAnswerer(const QString &expectedTitle, Answer answer, int timeoutMs) :
    expectedTitle(expectedTitle), answer(std::move(answer)), remainingMs(timeoutMs)
{
    // The timer ticks in whatever event loop is running, including the one inside the dialog's
    // exec(), which is how a blocked test still gets its answer.
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer.start();
}

ModalAnswerer::~ModalAnswerer() = default;

ModalAnswerer::Answer ModalAnswerer::press(QDialogButtonBox::StandardButton button)
{
    return [button](QWidget *dialog) {
        for (auto *box : dialog->findChildren<QDialogButtonBox *>()) {
            if (QAbstractButton *b = box->button(button)) {
                // The click may close and destroy the dialog along with the other boxes in the
                // list, so the loop must end here.
                b->click();
                return;
            }
        }
    };
}

ModalAnswerer::Answer ModalAnswerer::pressMessageBoxButton(int standardButton)
{
    return [standardButton](QWidget *dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            if (QAbstractButton *b = box->button(QMessageBox::StandardButton(standardButton)))
                b->click();
        }
    };
}

void ModalAnswerer::poll()
{
    // Time is counted in ticks, not by the clock: 10000 ms at 20 ms each run out on the 500th
    // tick, and a busy event loop stretches the wait.
    remainingMs -= timer.interval();
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
        if (modal->windowTitle() == expectedTitle || expectedTitle == QLatin1String("*")) {
            // Stopped before the answer runs, because the answer may open another event loop in
            // which a further tick would answer a second time. Title and text are also read first,
            // since the answer may destroy the window.
            timer.stop();
            seenTitle = modal->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                seenText = box->text();
            done = true;
            answer(modal);
            return;
        }
        // The same window is met on every tick, so each title is noted once.
        if (!otherTitles.contains(modal->windowTitle()))
            otherTitles.append(modal->windowTitle());
    }
    if (remainingMs <= 0) {
        timer.stop();
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    }
}

bool waitUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QTest::qWait(2);
    // Asked once more so that a condition met during the last wait still counts; pred must
    // therefore bear repeated calls.
    return pred();
}

bool waitForReplies(const QNetworkAccessManager *manager, int timeoutMs)
{
    return waitUntil(
        [manager] {
            // Replies are children of their manager, so deleted ones no longer count. Without any
            // reply the result is true at once: start the requests before waiting.
            const QList<QNetworkReply *> replies = manager->findChildren<QNetworkReply *>();
            return std::all_of(replies.cbegin(), replies.cend(),
                               [](const QNetworkReply *reply) { return reply->isFinished(); });
        },
        timeoutMs);
}

static QtMessageHandler defaultHandler = nullptr;

static void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The offscreen platform says this for every top-level window it shows.
    if (text.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    defaultHandler(type, context, text);
}

void initTestEnvironment()
{
    // Run this once per process: a second call would get quietHandler back as the previous
    // handler, and it would then call itself.
    defaultHandler = qInstallMessageHandler(quietHandler);
    Q_INIT_RESOURCE(resources);
    QStandardPaths::setTestModeEnabled(true);
    setApplicationIdentity();
    setProgramModuleDirectory(QStringLiteral(TALLOWMERE_MODULE_DIR)); // the build's, by vexholm

    // Settings of this run only, never the user's.
    static QTemporaryDir settingsDir;
    // Paths apply only to QSettings objects created afterwards, so they are set before the first
    // one below. The folder is static to last until the process ends.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();

    // Test programs without widgets have a core application only: no qApp cast.
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new ModalSafetyNet(app));
}
