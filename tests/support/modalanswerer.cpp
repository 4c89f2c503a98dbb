#include "modalanswerer.h"

#include "applicationidentity.h"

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
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

ModalAnswerer::ModalAnswerer(const QString &expectedTitle, Answer answer, int timeoutMs) :
    expectedTitle(expectedTitle), answer(std::move(answer)), remainingMs(timeoutMs)
{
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
    remainingMs -= timer.interval();
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
        if (modal->windowTitle() == expectedTitle || expectedTitle == QLatin1String("*")) {
            timer.stop();
            seenTitle = modal->windowTitle();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                seenText = box->text();
            done = true;
            answer(modal);
            return;
        }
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
    return pred();
}

bool waitForReplies(const QNetworkAccessManager *manager, int timeoutMs)
{
    return waitUntil(
        [manager] {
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
    defaultHandler = qInstallMessageHandler(quietHandler);
    Q_INIT_RESOURCE(resources);
    QStandardPaths::setTestModeEnabled(true);
    setApplicationIdentity();

    // Settings of this run only, never the user's.
    static QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings().clear();
}
