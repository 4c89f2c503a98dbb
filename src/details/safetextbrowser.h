#pragma once

#include <QTextBrowser>

// A text browser for HTML from the service: it never navigates by itself and loads no resource
// but the bundle's style sheet and embedded (data:) images, which it decodes with the guard.
class SafeTextBrowser : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY(SafeTextBrowser)

public:
    explicit SafeTextBrowser(QWidget *parent = nullptr);
    ~SafeTextBrowser() override;

    QVariant loadResource(int type, const QUrl &name) override;
};
