/*
 * Helpers that give assistive tools a button name, a label's spoken text and an alert event.
 */
#include "accessibility.h"

#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

void nameClearButton(QLineEdit *edit, const QString &name)
{
    // The toolkit's own action behind the button, found by the name the toolkit gives it.
    const QAction *clear = edit->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction"));
    if (!clear)
        return;
    // Matched by action, since the edit may hold other tool buttons.
    for (QToolButton *button : edit->findChildren<QToolButton *>()) {
        if (button->defaultAction() == clear)
            button->setAccessibleName(name);
    }
}

QString spokenLabel(const QLabel *label)
{
    QString text = label->text();
    // A doubled mark is a literal ampersand, parked as a private-use character while single marks
    // go: "Black && &White:" gives "Black & White".
    text.replace(QLatin1String("&&"), QString(QChar(0xE000)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(0xE000), QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A)))
        text.chop(1);
    // Trimmed again for a blank before the colon, as in "Name :".
    return text.trimmed();
}

void announceAlert(QObject *object)
{
    QAccessibleEvent event(object, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}
