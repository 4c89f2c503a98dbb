#pragma once

#include <QLabel>

// A label whose changes a screen reader hears although it never has the focus (a count, a
// zoom factor): setting its text sends a text-changed event, and its accessible interface
// carries the text a reader reads out of such an event.
class LiveLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY(LiveLabel)

public:
    explicit LiveLabel(QWidget *parent = nullptr);
    ~LiveLabel() override;

    void setLiveText(const QString &text);
};
