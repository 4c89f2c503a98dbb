#pragma once

#include <QTextBrowser>

class ServiceDocument;

// A text browser for HTML from the service: it never navigates by itself, and its document
// loads no resource but the bundle's style sheet and guarded data: images.
class SafeTextBrowser : public QTextBrowser
{
    Q_OBJECT
    Q_DISABLE_COPY(SafeTextBrowser)

public:
    explicit SafeTextBrowser(QWidget *parent = nullptr);
    ~SafeTextBrowser() override;

    void setServiceHtml(const QString &html);

    QVariant loadResource(int type, const QUrl &name) override;

private:
    ServiceDocument *serviceDocument;
};
