/*
 * Shows desktop notifications and reports a click on one as activated() with the key its caller
 * gave. The bus work sits behind three functions resolved from a module at run time. notify() goes
 * through isAvailable() and load(), so the signals are subscribed to before the first notification
 * is sent. The service's reply brings an id, which is filed in shown with the key; a click looks
 * the id up there and closing removes it.
 */
#include "desktopnotifier.h"

#include "programmodule.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

namespace {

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
    // The static runs this once per program run, so a failed load is remembered and not tried
    // again.
    static const Module loaded = [] {
        const QString name = QStringLiteral("tallowmere-notifications");
        Module calls;
        // These casts are unchecked: the three aliases above must match the module's exported
        // functions.
        calls.available = reinterpret_cast<Available>(
            resolveProgramModule(name, "tallowmereNotificationsAvailable"));
        calls.listen = reinterpret_cast<Listen>(
            resolveProgramModule(name, "tallowmereListenToNotifications"));
        calls.show = reinterpret_cast<Show>(
            resolveProgramModule(name, "tallowmereShowNotification"));
        // All or nothing, so that load() can test one pointer and rely on the other two.
        if (!calls.available || !calls.listen || !calls.show)
            calls = Module();
        return calls;
    }();
    return loaded;
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : QObject(parent)
{
}

DesktopNotifier::~DesktopNotifier() = default;

bool DesktopNotifier::load()
{
    const Module &calls = module();
    if (!calls.available)
        return false;
    // One subscription per notifier; a second would emit activated() twice for one click.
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
    // The order matters: when load() fails, available is null and must not be called.
    return load() && module().available();
}

QString notificationBodyText(const QString &text)
{
    // For example, "a < b" is sent as "a &lt; b".
    return text.toHtmlEscaped();
}

bool DesktopNotifier::notify(const QString &summary, const QString &body, qint64 key)
{
    if (!isAvailable())
        return false;
    // The list holds pairs of action id and label. "default" is the id the service reports for a
    // click on the notification itself.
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
    // True means the request was sent, not that it was shown. The id arrives later, and if the
    // service answers with an error, shown gets no entry.
    return true;
}
