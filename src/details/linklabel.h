#pragma once

#include <QLabel>
#include <QUrl>

// A label that shows one link and is one to a screen reader: a Link with the caption as its
// name, the address as its description and a press action that follows it.
class LinkLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(LinkLabel)

public:
    explicit LinkLabel(QWidget *parent = nullptr);
    ~LinkLabel() override;

    // Shows caption (the address itself when empty) as a link to url, both escaped.
    void setLink(const QUrl &url, const QString &caption = QString());
    QUrl link() const { return target; }
    QString caption() const { return shown; }

    // As a click or Return on the link does: opens it when the label opens external links,
    // else emits linkActivated.
    void activate();

protected:
    void focusInEvent(QFocusEvent *event) override;

private:
    QUrl target;
    QString shown;
};
