#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

// Desktop notifications through the freedesktop notification service on the session bus. Where
// there is no bus or no service, notify() does nothing and says so. The bus is spoken through
// the notifications module, loaded at the first notification.
class DesktopNotifier : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DesktopNotifier)

public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // True when a notification service answers on the session bus now.
    bool isAvailable();
    // summary is plain text; key comes back with activated() when the user clicks it.
    bool notify(const QString &summary, const QString &body, qint64 key);

signals:
    void activated(qint64 key);

private:
    bool load();

    QHash<uint, qint64> shown; // notification id -> key
    bool listening = false;
};

// Notification bodies may be read as markup: this one shows as the text given.
QString notificationBodyText(const QString &text);

// The module's side of the calls.
using NotificationInvoked = std::function<void(uint notification, const QString &action)>;
using NotificationClosed = std::function<void(uint notification)>;
using NotificationShown = std::function<void(uint notification)>;
