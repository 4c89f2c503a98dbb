/*
 * Triggers the main window's menu actions and the About dialog's links by object name and checks
 * what comes out: a process started, a URL handed to the desktop services, text on the clipboard
 * or a modal dialog. A shell script stands in for the maintenance tool and logs how it was
 * started; cleanup() removes script and log, so the next test begins without a tool. Mail links
 * end in one catcher whose list of URLs carries over between tests unless a test clears it. A
 * ModalAnswerer is set up before the step that shows a dialog, since it has to be ready when the
 * dialog appears.
 */
#include "aboutdialog.h"
#include "linklabel.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "tallowmereconfig.h"
#include "tallowmereversion.h"
#include "urlcatcher.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// Runs from a folder of its own, so that the maintenance tool it puts beside itself is seen
// by no other test.
class MenuActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void updateNeedsTheTool();
    void updateStartsTheTool();
    void mailLinks();
    void linkNobodyOpens_data();
    void linkNobodyOpens();
    void aboutBox();
    void aboutClosing_data();
    void aboutClosing();

private:
    // Gives null when no action has that object name, and the tests use the result at once, so
    // these names have to follow the window's.
    QAction *action(MainWindow &window, const char *name)
    {
        return window.findChild<QAction *>(QLatin1String(name));
    }
    // The script in updateStartsTheTool() finds the same file through its own $0.
    QString runsLog() const
    {
        return QCoreApplication::applicationDirPath() + QLatin1String("/runs.log");
    }
    UrlCatcher catcher {{"mailto"}};
};

void MenuActionsTest::initTestCase()
{
    initTestEnvironment();
    // A tool left by a run that was cut short would make updateNeedsTheTool() find the action
    // enabled.
    QFile::remove(maintenanceToolPath());
}

// Runs after each test and each data row, failed ones too. Removing a file that isn't there only
// returns false, so tests that made neither file need no check.
void MenuActionsTest::cleanup()
{
    QFile::remove(maintenanceToolPath());
    QFile::remove(runsLog());
}

// The action's state is settled when the window is built: a tool that appears later doesn't switch
// it on.
void MenuActionsTest::updateNeedsTheTool()
{
    QVERIFY(maintenanceToolPath().endsWith(QLatin1String("/MaintenanceTool")));
    MainWindow window;
    window.show();
    QVERIFY(!action(window, "actionUpdateTallowmere")->isEnabled());
    // Not enabled later either: once the file system has told of the new tool, and any other
    // watcher has had its turn, the action is still off.
    QFileSystemWatcher folder({QFileInfo(maintenanceToolPath()).absolutePath()});
    QSignalSpy told(&folder, &QFileSystemWatcher::directoryChanged);
    QFile tool(maintenanceToolPath());
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.close();
    // Runs the event loop, which the watcher needs to deliver its signal, and fails after five
    // seconds without one.
    QVERIFY(told.wait());
    QCoreApplication::processEvents();
    QVERIFY(!action(window, "actionUpdateTallowmere")->isEnabled());
}

void MenuActionsTest::updateStartsTheTool()
{
    QFile tool(maintenanceToolPath());
    QVERIFY(tool.open(QIODevice::WriteOnly));
    // Each run appends one line, the working directory and then the arguments. The log lands
    // beside the script whatever the working directory is.
    tool.write("#!/bin/sh\necho \"$(pwd) $*\" >> \"$(dirname \"$0\")/runs.log\"\n");
    tool.close();
    // Without the owner's execute bit the script could not be started as a program.
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Built only now, because the window looks for the tool on construction.
    MainWindow window;
    QAction *update = action(window, "actionUpdateTallowmere");
    QVERIFY(update->isEnabled());
    update->trigger();
    update->trigger();
    const QString expected = QCoreApplication::applicationDirPath() + QLatin1String(" --updater\n");
    // Gives an empty string while there is no log yet, so polling can begin before the script has
    // run.
    const auto logged = [this] {
        QFile log(runsLog());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    // The script runs in its own process and may write after trigger() has returned. Counting
    // newlines means that a half-written line is not taken for a run.
    QVERIFY(waitUntil([&] { return logged().count(QLatin1Char('\n')) == 2; }));
    // Both lines are the same, so it doesn't matter which of the two processes writes first.
    QCOMPARE(logged(), expected + expected);
    QVERIFY(window.isEnabled()); // nothing waits, nothing quits
}

void MenuActionsTest::mailLinks()
{
    MainWindow window;
    action(window, "actionReportCriminal")->trigger();
    action(window, "actionSendComplaint")->trigger();
    // Relies on an empty list at the start, which holds because no earlier test opens a mail link.
    QCOMPARE(catcher.opened.size(), 2);
    QCOMPARE(catcher.opened[0].toString(),
             QLatin1String("mailto:") + QLatin1String(kReportMailAddress));
    QCOMPARE(catcher.opened[1].toString(),
             QLatin1String("mailto:") + QLatin1String(kComplaintMailAddress));
    // The comparison above would also pass if the constant itself held a query, such as a subject;
    // this rules that out.
    QVERIFY(!catcher.opened[0].hasQuery());
}

void MenuActionsTest::linkNobodyOpens_data()
{
    QTest::addColumn<QString>("where"); // an action's name, or an About label's
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("address");
    // Ends in a slash, so a path such as "about/" can be appended directly.
    const QString home = QStringLiteral("https://%1/").arg(QLatin1String(kServiceDomain));
    QTest::newRow("Report a Criminal") << QStringLiteral("actionReportCriminal")
                                       << QStringLiteral("mailto")
                                       << QString::fromLatin1(kReportMailAddress);
    QTest::newRow("Send a Complaint") << QStringLiteral("actionSendComplaint")
                                      << QStringLiteral("mailto")
                                      << QString::fromLatin1(kComplaintMailAddress);
    QTest::newRow("About's home link") << QStringLiteral("urlLabel") << QStringLiteral("https")
                                       << home;
    QTest::newRow("About's read-more link")
        << QStringLiteral("aboutLink") << QStringLiteral("https")
        << home + QLatin1String("about/");
}

void MenuActionsTest::linkNobodyOpens()
{
    QFETCH(QString, where);
    QFETCH(QString, scheme);
    QFETCH(QString, address);
    // No handler for the scheme: the platform's own opens nothing here.
    QDesktopServices::unsetUrlHandler(scheme);
    // List and clipboard outlive a row; an address left by the row before could hide a failure in
    // this one.
    catcher.opened.clear();
    QApplication::clipboard()->clear();
    QString copyText;
    ModalAnswerer answer(QStringLiteral("Link Not Opened"), [&](QWidget *dialog) {
        // copyText stays empty unless a button with exactly this text, ampersand included, was
        // found, so the check below also proves that the button exists.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("&Copy")) {
                copyText = button->text();
                button->click();
            }
        }
    });
    if (where.startsWith(QLatin1String("action"))) {
        MainWindow window;
        action(window, where.toLatin1().constData())->trigger();
    } else {
        AboutDialog dialog;
        auto *label = dialog.findChild<QLabel *>(where);
        // The label holds rich text, in which an address appears in its escaped form.
        QVERIFY(label->text().contains(address.toHtmlEscaped()));
        // Emitting the signal replaces a mouse click, which would have to hit the link's place in
        // the text.
        emit label->linkActivated(address);
    }
    // Put back before the checks, because a failed check returns at once and would leave later
    // rows without the catcher. For the https rows this merely sets it again.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "open");
    QVERIFY(answer.answered());
    QVERIFY2(answer.seenText.contains(QLatin1String("\n\n") + address + QLatin1String("\n\n")),
             qPrintable(answer.seenText));
    QCOMPARE(copyText, QStringLiteral("&Copy"));
    QCOMPARE(QApplication::clipboard()->text(), address);
    QVERIFY(catcher.opened.isEmpty());
}

void MenuActionsTest::aboutBox()
{
    AboutDialog dialog;
    QCOMPARE(dialog.objectName(), QStringLiteral("AboutDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About Tallowmere"));
    // 338 by 271, or what its texts need: the wrapped sentence's height at the width.
    QCOMPARE(dialog.size(),
             QSize(338, 271)
                 .expandedTo(dialog.minimumSizeHint())
                 .expandedTo(QSize(0, dialog.layout()->totalHeightForWidth(dialog.width()))));
    // The sentence wraps into the most lines at the narrowest width, so the minimum height has to
    // cover that case.
    QVERIFY(dialog.minimumHeight() >= dialog.layout()->totalHeightForWidth(dialog.minimumWidth()));
    // For an icon without sizes value(0) gives an invalid QSize, so a missing icon fails the
    // comparison instead of reading past the list.
    QCOMPARE(dialog.windowIcon().availableSizes().value(0), QSize(64, 64));
    auto *name = dialog.findChild<QLabel *>(QStringLiteral("appNameLabel"));
    QCOMPARE(name->text(), QString(QLatin1String("Tallowmere ") + QLatin1String(kVersion)));
    QCOMPARE(name->font().pointSize(), 14);
    QVERIFY(name->font().bold());
    QVERIFY(!name->font().kerning());
    auto *logo = dialog.findChild<QLabel *>(QStringLiteral("logoLabel"));
    QCOMPARE(logo->pixmap(Qt::ReturnByValue).size(), QSize(109, 109));
    auto *description = dialog.findChild<QLabel *>(QStringLiteral("descriptionLabel"));
    QVERIFY(description->wordWrap());
    QCOMPARE(description->focusPolicy(), Qt::NoFocus); // nothing in it to follow
    const QString home = QStringLiteral("https://%1/").arg(QLatin1String(kServiceDomain));
    auto *url = dialog.findChild<LinkLabel *>(QStringLiteral("urlLabel"));
    QCOMPARE(url->text(), QStringLiteral("<a href=\"%1\">%1</a>").arg(home));
    QCOMPARE(url->link(), QUrl(home));
    QVERIFY(!url->openExternalLinks()); // opened by the dialog, which says when it cannot

    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("readMoreLabel"))->text(),
             QStringLiteral("Read more:"));
    // Five links, each a label of its own that the keyboard reaches in reading order.
    QStringList links;
    // The focus chain is a ring, so the walk starts after urlLabel and ends on coming back to it.
    // Widgets of other kinds are skipped, and urlLabel itself is not among the collected links.
    for (QWidget *at = url->nextInFocusChain(); at != url; at = at->nextInFocusChain()) {
        auto *link = qobject_cast<LinkLabel *>(at);
        if (!link)
            continue;
        QVERIFY(!link->openExternalLinks());
        QVERIFY(link->focusPolicy() & Qt::TabFocus);
        QVERIFY(!link->caption().isEmpty());
        links << link->link().toString();
    }
    QCOMPARE(links,
             (QStringList {home + "about/", home + "legal-basis/", home + "crimes/",
                           home + "contacts/#support", home + "complaints/"}));

    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    QCOMPARE(grid->spacing(), 3);
    QCOMPARE(grid->columnStretch(1), 1);
    QCOMPARE(grid->columnStretch(0), 0);
}

void MenuActionsTest::aboutClosing_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("Close") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("window closed") << 2;
}

void MenuActionsTest::aboutClosing()
{
    QFETCH(int, how);
    MainWindow window;
    // Starts as false and is set while the dialog is open, so it also stays false if the dialog
    // was never met.
    bool modal = false;
    ModalAnswerer answer(QStringLiteral("About Tallowmere"), [&](QWidget *dialog) {
        modal = static_cast<QDialog *>(dialog)->isModal();
        if (how == 0)
            ModalAnswerer::press(QDialogButtonBox::Close)(dialog);
        else if (how == 1)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    });
    action(window, "actionAboutTallowmere")->trigger();
    QVERIFY(answer.answered());
    QVERIFY(modal);
    QVERIFY(window.findChildren<AboutDialog *>().isEmpty()); // destroyed after use
}

QTEST_MAIN(MenuActionsTest)
#include "tst_menuactions.moc"
