#include "desktopnotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {

QString moduleDirectory;

using Available = bool (*)();
using Listen = void (*)(QObject *, const NotificationInvoked &, const NotificationClosed &);
using Show = void (*)(QObject *, const QString &, const QString &, const QString &,
                      const QString &, const QStringList &, const QVariantMap &,
                      const NotificationShown &);

struct Module
{
    Available available = nullptr;
    Listen listen = nullptr;
    Show show = nullptr;
};

// Loaded once and kept: the bus connection and its callbacks live in it.
const Module &module()
{
    static Module loaded;
    static bool tried = false;
    if (tried)
        return loaded;
    tried = true;
    QStringList folders;
    if (!moduleDirectory.isEmpty())
        folders << moduleDirectory;
    folders << QCoreApplication::applicationDirPath() + QLatin1String("/modules");
    for (const QString &folder : qAsConst(folders)) {
        auto *library
            = new QLibrary(QDir(folder).filePath(QStringLiteral("tallowmere-notifications")));
        Module candidate;
        candidate.available
            = reinterpret_cast<Available>(library->resolve("tallowmereNotificationsAvailable"));
        candidate.listen
            = reinterpret_cast<Listen>(library->resolve("tallowmereListenToNotifications"));
        candidate.show = reinterpret_cast<Show>(library->resolve("tallowmereShowNotification"));
        if (candidate.available && candidate.listen && candidate.show) {
            loaded = candidate;
            break;
        }
        delete library;
    }
    return loaded;
}

} // namespace

void setNotificationModuleDirectory(const QString &directory)
{
    moduleDirectory = directory;
}

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::load()
{
    const Module &calls = module();
    if (!calls.available)
        return false;
    if (!listening) {
        listening = true;
        QPointer<DesktopNotifier> self(this);
        calls.listen(
            this,
            [self](uint notification, const QString &action) {
                if (!self)
                    return;
                const auto it = self->shown.constFind(notification);
                // Another program's notification, or another action than the click.
                if (it != self->shown.constEnd() && action == QLatin1String("default"))
                    emit self->activated(it.value());
            },
            [self](uint notification) {
                if (self)
                    self->shown.remove(notification);
            });
    }
    return true;
}

bool DesktopNotifier::isAvailable()
{
    return load() && module().available();
}

QString notificationBodyText(const QString &text)
{
    return text.toHtmlEscaped();
}

bool DesktopNotifier::notify(const QString &summary, const QString &body, qint64 key)
{
    if (!isAvailable())
        return false;
    const QStringList actions {QStringLiteral("default"),
                               QCoreApplication::translate("DesktopNotifier", "Open")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.tallowmere.Tallowmere"));
    QPointer<DesktopNotifier> self(this);
    module().show(this, QCoreApplication::applicationName(), QStringLiteral("vexholm"), summary,
                  notificationBodyText(body), actions, hints, [self, key](uint notification) {
                      if (self)
                          self->shown.insert(notification, key);
                  });
    return true;
}
