/*
 * Builds a rich-text label around a single anchor and gives it an accessible interface of its own.
 * setLink stores the address and the visible text next to the generated markup, so the interface
 * and activate read those members instead of parsing HTML. The constructor registers the factory
 * through which Qt obtains the interface. A press from assistive technology ends in activate,
 * which either opens the address or emits the signal.
 */
#include "linklabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QFocusEvent>

namespace {

class AccessibleLinkLabel : public QAccessibleWidget
{
public:
    explicit AccessibleLinkLabel(LinkLabel *label) : QAccessibleWidget(label, QAccessible::Link) { }

    QString text(QAccessible::Text t) const override
    {
        const auto *label = static_cast<const LinkLabel *>(object());
        switch (t) {
        case QAccessible::Name:
            return label->accessibleName().isEmpty() ? label->caption() : label->accessibleName();
        case QAccessible::Description:
            return label->accessibleDescription().isEmpty() ? label->link().toDisplayString()
                                                            : label->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QStringList actionNames() const override
    {
        return QStringList {pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction())
            static_cast<LinkLabel *>(object())->activate();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface *linkLabelFactory(const QString &className, QObject *object)
{
    // Qt passes the meta-object class name, so this string must follow LinkLabel if that is
    // renamed or moved into a namespace.
    if (className == QLatin1String("LinkLabel") && object && object->isWidgetType())
        return new AccessibleLinkLabel(static_cast<LinkLabel *>(object));
    return nullptr;
}

} // namespace

LinkLabel::LinkLabel(QWidget *parent) : QLabel(parent)
{
    // The static initializer runs once per process, however many labels are built.
    static const bool installed = [] {
        QAccessible::installFactory(linkLabelFactory);
        return true;
    }();
    Q_UNUSED(installed)
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
}

LinkLabel::~LinkLabel() = default;

void LinkLabel::setLink(const QUrl &url, const QString &caption)
{
    target = url;
    shown = caption.isEmpty() ? url.toString() : caption;
    // Both values go through a single arg call, as chained calls would take a percent escape in
    // the address, such as %20, for a placeholder.
    setText(QStringLiteral("<a href=\"%1\">%2</a>")
                .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped()));
}

void LinkLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    // Tab lands on the link itself, shown and ready for Return, not on the label around it.
    const Qt::FocusReason reason = event->reason();
    if (!target.isEmpty() && reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason)
        QLabel::focusNextPrevChild(reason != Qt::BacktabFocusReason);
}

void LinkLabel::activate()
{
    if (target.isEmpty())
        return;
    if (openExternalLinks())
        QDesktopServices::openUrl(target);
    else
        emit linkActivated(target.toString(QUrl::FullyEncoded));
}
