// The session-bus side of desktop notifications, in a module of its own: the program loads it
// (and the D-Bus library with it) when it first has something to tell, not at start.
#include "desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

} // namespace

// String-based D-Bus connections need a QObject with real slots, so this one receives the signals
// and passes them to the std::function members. Both must be set before a signal arrives, because
// calling an empty std::function throws.
class NotificationSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    NotificationInvoked invoked;
    NotificationClosed closed;

public slots:
    void actionInvoked(uint notification, const QString &action) { invoked(notification, action); }
    // The unnamed second argument is the reason for closing, which plays no part here.
    void notificationClosed(uint notification, uint) { closed(notification); }
};

extern "C" Q_DECL_EXPORT bool tallowmereNotificationsAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // interface() is null on a connection that is not open, so this check guards the calls below.
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(service))
        return true;
    // The service may not be running and still be usable: the bus starts an activatable one when
    // the first message reaches it. This call waits for the bus to answer.
    const QDBusReply<QStringList> activatable
        = bus.interface()->call(QStringLiteral("ListActivatableNames"));
    // An error reply counts as no service.
    return activatable.isValid() && activatable.value().contains(service);
}

extern "C" Q_DECL_EXPORT void tallowmereListenToNotifications(QObject *context,
                                                              const NotificationInvoked &invoked,
                                                              const NotificationClosed &closed)
{
    // As a child of context the receiver goes when context goes, and its bus connections with it.
    // The trailing underscore is needed because signals is a Qt macro.
    auto *signals_ = new NotificationSignals(context);
    // Both callbacks are in place before the connections below can deliver anything.
    signals_->invoked = invoked;
    signals_->closed = closed;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Matched against the service's owner: nobody else's signal opens a search.
    bus.connect(service, path, interface, QStringLiteral("ActionInvoked"), signals_,
                SLOT(actionInvoked(uint, QString)));
    bus.connect(service, path, interface, QStringLiteral("NotificationClosed"), signals_,
                SLOT(notificationClosed(uint, uint)));
}

extern "C" Q_DECL_EXPORT void tallowmereShowNotification(QObject *context,
                                                         const QString &application,
                                                         const QString &icon,
                                                         const QString &summary,
                                                         const QString &body,
                                                         const QStringList &actions,
                                                         const QVariantMap &hints,
                                                         const NotificationShown &shown)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Order and types must match the D-Bus signature of Notify, hence the explicit casts: a bare 0
    // would be sent as a signed integer. The 0 asks for a new notification instead of replacing
    // one, and -1 leaves the display time to the service.
    call << application << uint(0) << icon << summary << body << actions << hints << int(-1);
    // The call is asynchronous, so a slow service does not block the interface. The watcher
    // belongs to context: if that goes first, shown is never called.
    auto *watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [shown](QDBusPendingCallWatcher *w) {
                         const QDBusPendingReply<uint> reply = *w;
                         // An error reply is passed over, so the caller gets no id for that
                         // notification.
                         if (reply.isValid())
                             shown(reply.value());
                         // Deleted later because the watcher is still emitting the signal that led
                         // here.
                         w->deleteLater();
                     });
}

#include "notificationsmodule.moc"
