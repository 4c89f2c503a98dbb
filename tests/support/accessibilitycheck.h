#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QAccessibleInterface;
class QWidget;

// Makes the toolkit send accessibility events as it does when a screen reader listens (the
// offscreen platform has no reader); false where the platform has no accessibility at all.
bool activateAccessibility();

// The accessibility events sent while it exists, with the name (or the inserted text) of their
// object at the moment they were sent.
class AccessibleEventLog
{
public:
    struct Entry
    {
        QAccessible::Event type;
        QPointer<QObject> object;
        QString name;
        QString inserted; // text-changed events: the new text
    };

    AccessibleEventLog();
    ~AccessibleEventLog();
    AccessibleEventLog(const AccessibleEventLog &) = delete;
    AccessibleEventLog &operator=(const AccessibleEventLog &) = delete;

    QList<Entry> entries;
    void clear() { entries.clear(); }
    // The events of one type about object (any object when null).
    QList<Entry> of(QAccessible::Event type, const QObject *object = nullptr) const;
};

// What a screen reader would find wrong in a window's accessible tree: a window without a
// title, a focusable or actionable element without a name, a table cell without text. Hidden
// parts are left out, as the reader leaves them out.
QStringList accessibilityFaults(QWidget *window);

// The name a reader speaks for an element, stripped of mnemonic marks.
QString accessibleNameOf(QAccessibleInterface *element);

// Where an element sits, for a fault message: its window's and its own object names or roles.
QString accessiblePath(QAccessibleInterface *element);
