#pragma once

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

// Limits of what shapeServiceHtml lets through.
inline constexpr int kMaxServiceHtml = 256 * 1024; // characters; the rest is cut off
inline constexpr int kMaxTableDepth = 2; // tables inside deeper tables lose their structure
inline constexpr int kMaxElementDepth = 64; // elements nested deeper lose their tags
inline constexpr int kMaxElements = 4000; // elements past this lose their tags
inline constexpr int kMaxTableCells = 1000; // grid cells of all tables; rows and cells past
                                            // this join the last one kept
inline constexpr int kMaxImages = 256; // pictures past this are left out
inline constexpr int kMaxListItems = 1000; // items of one list past this join the last one kept
inline constexpr int kMaxUnbrokenRun = 128; // characters without room to break
inline constexpr int kMaxMarks = 32; // combining marks on one letter; the rest are left out

// The service's HTML made cheap to lay out, with its text kept: cut to kMaxServiceHtml, tables
// nested deeper than kMaxTableDepth flattened, element nesting, element and grid cell counts
// capped, pictures and list items capped, table parts outside their table flattened, long
// unbreakable runs given a zero-width space, combining marks past kMaxMarks on a letter, comments,
// processing instructions, style elements and links to other style sheets dropped.
QString shapeServiceHtml(const QString &html);

// The plain text of service HTML as the refusing document reads it, without zero-width spaces,
// trimmed.
QString plainTextOfServiceHtml(const QString &html);

// The "image not shown" mark that stands in for every refused picture.
QImage refusedImageMark();
