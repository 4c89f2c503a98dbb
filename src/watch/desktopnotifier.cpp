#include "desktopnotifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QPointer>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Matched against the service's owner: nobody else's signal opens a search.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::isAvailable() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(service))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->call(
        QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(service);
}

QString notificationBodyText(const QString &text)
{
    return text.toHtmlEscaped();
}

bool DesktopNotifier::notify(const QString &summary, const QString &body, qint64 key)
{
    if (!isAvailable())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                       QStringLiteral("Notify"));
    const QStringList actions {QStringLiteral("default"),
                               QCoreApplication::translate("DesktopNotifier", "Open")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.tallowmere.Tallowmere"));
    call << QCoreApplication::applicationName() << uint(0) << QStringLiteral("vexholm") << summary
         << notificationBodyText(body) << actions << hints << int(-1);
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    auto *watcher = new QDBusPendingCallWatcher(pending, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key](QDBusPendingCallWatcher *w) {
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isValid())
                    shown.insert(reply.value(), key);
                w->deleteLater();
            });
    return true;
}

void DesktopNotifier::actionInvoked(uint notification, const QString &action)
{
    const auto it = shown.constFind(notification);
    if (it == shown.constEnd())
        return; // another program's notification
    if (action == QLatin1String("default"))
        emit activated(it.value());
}

void DesktopNotifier::notificationClosed(uint notification, uint)
{
    shown.remove(notification);
}
