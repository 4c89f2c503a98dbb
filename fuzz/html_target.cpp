// Fuzz entry for the service's HTML: shaped, loaded into the refusing document, laid out and
// painted, and turned into plain text. Never a crash, and never a table nested deeper or a
// grid larger than the shaping allows.
#include "fuzzapp.h"
#include "servicedocument.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextFrame>
#include <QTextTable>

#include <cstdint>
#include <cstdlib>

namespace {

int tableDepth(QTextFrame *frame)
{
    int deepest = 0;
    for (QTextFrame *child : frame->childFrames())
        deepest = std::max(deepest, tableDepth(child));
    return deepest + (qobject_cast<QTextTable *>(frame) ? 1 : 0);
}

int gridCells(QTextFrame *frame)
{
    int cells = 0;
    for (QTextFrame *child : frame->childFrames())
        cells += gridCells(child);
    if (auto *table = qobject_cast<QTextTable *>(frame))
        cells += table->rows() * table->columns();
    return cells;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    ensureGuiApplication();
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    ServiceDocument document;
    document.setServiceHtml(html);
    document.setTextWidth(400);
    document.documentLayout()->documentSize();
    QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    painter.end();
    if (tableDepth(document.rootFrame()) > kMaxTableDepth
        || gridCells(document.rootFrame()) > kMaxTableCells)
        std::abort();
    plainTextOfServiceHtml(html);
    return 0;
}
