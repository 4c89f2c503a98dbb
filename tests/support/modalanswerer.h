#pragma once

#include <QDialogButtonBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QNetworkAccessManager;
class QWidget;

// While one lives, modal windows are the test's own business: an answerer's, or a dialog the test
// runs itself. Outside of one, a modal window that runs an event loop of its own would wait for
// somebody to answer it: the safety net that initTestEnvironment() installs fails the test and
// rejects the window instead.
class ExpectModal
{
    Q_DISABLE_COPY(ExpectModal)

public:
    ExpectModal();
    ~ExpectModal();
    static bool active();
};

// Answers a modal dialog from a timer: waits for QApplication::activeModalWidget() to be a
// window with the expected title ("*": any title), records its title and text, then runs the answer
// (by default it presses the button with the given role or standard button). A modal window that
// never shows up leaves seenTitle empty; one still open after the time-out is rejected, so a test
// fails instead of hanging.
class ModalAnswerer : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(QWidget *dialog)>;

    ModalAnswerer(const QString &expectedTitle, Answer answer, int timeoutMs = 10000);
    ~ModalAnswerer() override;

    static Answer press(QDialogButtonBox::StandardButton button);
    static Answer pressMessageBoxButton(int standardButton);

    bool answered() const { return done; }
    QString seenTitle;
    QString seenText; // a message box's text, else empty
    QStringList otherTitles; // modal windows seen meanwhile that did not match

private:
    void poll();

    ExpectModal expecting;
    QString expectedTitle;
    Answer answer;
    QTimer timer;
    int remainingMs;
    bool done = false;
};

// Runs the event loop until pred() holds or the time is up; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 10000);

// Runs the event loop until every reply of manager has finished (so the server has logged and
// answered it), or the time is up; returns whether they all have.
bool waitForReplies(const QNetworkAccessManager *manager, int timeoutMs = 10000);

// Resource bundle, isolated standard paths, the program's identity, the modal safety net.
void initTestEnvironment();
