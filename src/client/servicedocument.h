#pragma once

#include "htmlshaper.h"

#include <QString>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

// A text document for HTML from the service. It opens nothing by itself: images become a small
// "image not shown" mark (data: images excepted, which are decoded with the guard within a
// budget per document), style sheets other than the bundle's come back empty, so neither
// @import nor <link> nor an image source can read a file, a share or the network.
class ServiceDocument : public QTextDocument
{
    Q_OBJECT
    Q_DISABLE_COPY(ServiceDocument)

public:
    explicit ServiceDocument(QObject *parent = nullptr);
    ~ServiceDocument() override;

    // Shows html, first shaped by shapeServiceHtml (and its bare bgcolors mended), with a
    // fresh budget for its data: images.
    void setServiceHtml(const QString &html);

    // The total decoded size, in bytes, that one description's data: images may take.
    static constexpr qint64 imageBudget = 64 * 1024 * 1024;

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    qint64 budgetLeft = imageBudget;
};

// The plain text of service HTML as the refusing document reads it, without zero-width spaces,
// trimmed.
QString plainTextOfServiceHtml(const QString &html);

// The "image not shown" mark that stands in for every refused picture.
QImage refusedImageMark();
