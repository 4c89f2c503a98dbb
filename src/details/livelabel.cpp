/*
 * Pairs a plain-text label with an accessible interface that serves its text piece by piece.
 * setLiveText changes the label first and then reports the old and new text to QAccessible. A
 * client reacting to that event reads the current text through the interface, which fetches it
 * from the label on each call and stores nothing.
 */
#include "livelabel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace {

class AccessibleLiveLabel : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit AccessibleLiveLabel(LiveLabel *label) :
        QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the caller gets a void pointer and treats it as the text interface, a
        // second base that need not lie at the address of this object.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return content();
        return QAccessibleWidget::text(t);
    }

    // Read only, no caret: the text is all there is.
    void selection(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override { }
    void removeSelection(int) override { }
    void setSelection(int, int, int) override { }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override { }
    QString text(int startOffset, int endOffset) const override
    {
        // The end offset is exclusive: with "100 %", offsets 0 and 3 give "100".
        return content().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(content().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override { }
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    QString content() const { return static_cast<const QLabel *>(object())->text(); }
};

QAccessibleInterface *liveLabelFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("LiveLabel") && object && object->isWidgetType())
        return new AccessibleLiveLabel(static_cast<LiveLabel *>(object));
    return nullptr;
}

} // namespace

LiveLabel::LiveLabel(QWidget *parent) : QLabel(parent)
{
    static const bool installed = [] {
        QAccessible::installFactory(liveLabelFactory);
        return true;
    }();
    Q_UNUSED(installed)
    setTextFormat(Qt::PlainText);
}

LiveLabel::~LiveLabel() = default;

void LiveLabel::setLiveText(const QString &text)
{
    const QString before = this->text();
    // An equal text ends here, so a caller may set it repeatedly, as on each resize, without a new
    // announcement.
    if (before == text)
        return;
    setText(text);
    // The change is reported as a replacement of the whole text from offset 0, which is why the
    // old text is read before setText.
    QAccessibleTextUpdateEvent event(this, 0, before, text);
    QAccessible::updateAccessibility(&event);
}
