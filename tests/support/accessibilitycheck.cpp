/*
 * Collects what a screen reader would stumble over in a widget's accessible tree, and records
 * accessibility events as they are sent. The tree is walked depth first from the window, each
 * fault becoming one line that starts with the element's path. Event logging goes through a
 * file-wide pointer that the log's constructor sets and its destructor clears, so one log may
 * exist at a time.
 */
#include "accessibilitycheck.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMetaEnum>
#include <QWidget>

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

constexpr int childLimit = 400; // a table's cells beyond these repeat the ones before

QString roleName(QAccessible::Role role)
{
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(int(role)));
}

// Names set by Qt itself start with "qt_" and say little in a fault message, so those elements
// show their role instead.
QString describe(QAccessibleInterface *element)
{
    QObject *object = element->object();
    if (object && !object->objectName().isEmpty()
        && !object->objectName().startsWith(QLatin1String("qt_")))
        return object->objectName();
    return roleName(element->role());
}

bool isWindowRole(QAccessible::Role role)
{
    return role == QAccessible::Window || role == QAccessible::Dialog
        || role == QAccessible::AlertMessage;
}

void walk(QAccessibleInterface *element, QStringList &faults, int depth)
{
    // The depth bound ends the recursion even if a tree were to loop back on itself.
    if (!element || !element->isValid() || depth > 40)
        return;
    const QAccessible::State state = element->state();
    // Returning here skips the whole subtree, so children of a hidden element are not visited
    // either.
    if (state.invisible)
        return;
    const QAccessible::Role role = element->role();
    const QString name = accessibleNameOf(element);
    if (isWindowRole(role) && depth == 0 && name.isEmpty())
        faults << QStringLiteral("%1: a window without a title").arg(accessiblePath(element));
    QAccessibleActionInterface *actions = element->actionInterface();
    const bool actionable = actions && !actions->actionNames().isEmpty();
    const bool cell = role == QAccessible::Cell;
    // A cell passes with either a name or a value, and is never asked for a name as a focusable
    // element would be.
    if (cell && name.isEmpty() && element->text(QAccessible::Value).trimmed().isEmpty())
        faults << QStringLiteral("%1: a table cell without text").arg(accessiblePath(element));
    else if (!cell && depth > 0 && (state.focusable || actionable) && name.isEmpty())
        faults << QStringLiteral("%1: %2 without a name")
                      .arg(accessiblePath(element),
                           state.focusable ? QStringLiteral("focusable ") + roleName(role)
                                           : QStringLiteral("actionable ") + roleName(role));
    const int count = qMin(element->childCount(), childLimit);
    for (int i = 0; i < count; ++i)
        walk(element->child(i), faults, depth + 1);
}

} // namespace

bool activateAccessibility()
{
    QPlatformIntegration *platform = QGuiApplicationPrivate::platformIntegration();
    QPlatformAccessibility *accessibility = platform ? platform->accessibility() : nullptr;
    if (!accessibility)
        return false;
    accessibility->setActive(true);
    return QAccessible::isActive();
}

namespace {

// Qt's update handler is a plain function without a context argument, so it finds its log through
// this pointer.
AccessibleEventLog *currentLog = nullptr;

void logEvent(QAccessibleEvent *event)
{
    if (!currentLog)
        return;
    AccessibleEventLog::Entry entry {event->type(), event->object(), QString(), QString()};
    // The name is read now because the object may be renamed or gone by the time a test looks at
    // the entry.
    if (QAccessibleInterface *element = event->accessibleInterface())
        entry.name = element->text(QAccessible::Name);
    if (event->type() == QAccessible::TextUpdated)
        entry.inserted = static_cast<QAccessibleTextUpdateEvent *>(event)->textInserted();
    else if (event->type() == QAccessible::TextInserted)
        entry.inserted = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
    currentLog->entries.append(entry);
}

} // namespace

AccessibleEventLog::AccessibleEventLog()
{
    currentLog = this;
    QAccessible::installUpdateHandler(logEvent);
}

AccessibleEventLog::~AccessibleEventLog()
{
    // Leaves no handler installed; one that was there before the log is not put back.
    QAccessible::installUpdateHandler(nullptr);
    currentLog = nullptr;
}

QList<AccessibleEventLog::Entry> AccessibleEventLog::of(QAccessible::Event type,
                                                        const QObject *object) const
{
    QList<Entry> found;
    for (const Entry &entry : entries)
        if (entry.type == type && (!object || entry.object == object))
            found << entry;
    return found;
}

QString accessibleNameOf(QAccessibleInterface *element)
{
    // A doubled ampersand stands for a real one, so it is parked as a private-use character while
    // the single ones are removed: "Save && E&xit" becomes "Save & Exit".
    QString name = element->text(QAccessible::Name);
    // A reader does not speak the mnemonic's ampersand.
    name.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    name.remove(QLatin1Char('&'));
    name.replace(QChar(0xE000), QLatin1Char('&'));
    return name.trimmed();
}

QString accessiblePath(QAccessibleInterface *element)
{
    QStringList parts;
    // Climbs from the element to the nearest window, included, or stops after 12 parts.
    for (QAccessibleInterface *at = element; at && parts.size() < 12; at = at->parent()) {
        parts.prepend(describe(at));
        if (isWindowRole(at->role()))
            break;
    }
    return parts.join(QLatin1Char('/'));
}

// The window must be visible: a hidden one is skipped at the root and gives an empty list, the
// same as one without faults.
QStringList accessibilityFaults(QWidget *window)
{
    QStringList faults;
    walk(QAccessible::queryAccessibleInterface(window), faults, 0);
    return faults;
}
