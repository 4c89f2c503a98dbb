/*
 * Lays records out as text documents and paints them page by page in short turns of the event
 * loop. start() fixes the scale and page size and posts step(), which first lays out the records
 * to learn the total number of pages, then paints text, photos and footers. Photos are fetched
 * alongside: askPhotos() keeps a few requests open and photoArrived() wakes step() when the
 * painter is waiting. Grids are empty frames of fixed size in the document, so page counts do not
 * hang on the photos. Every ending goes through finish(), which runs once and emits finished().
 */
#include "dossierwriter.h"

#include "criminaldetailsdialog.h"
#include "imageloader.h"
#include "safelinks.h"
#include "servicedocument.h"
#include "servicetext.h"
#include "tallowmereconfig.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QTimer>
#include <QtMath>

#include <cmath>
#include <numeric>

namespace {

// Pages are laid out in units of 1/96 inch (CSS pixels, so the description's pixel sizes keep
// their meaning) and painted scaled to the device.
constexpr double unitsPerInch = 96;
constexpr double gridGap = 8;
constexpr double cellAspect = 0.8; // height of a photo cell to its width
constexpr double footerHeight = 22;
constexpr int fileNameLimit = 100;

// Gives documents a fixed 96 dpi to measure with, whatever the target: 96 / 0.0254 rounds to 3780
// dots per metre, which reads back as 96 dpi. The page breaks are then worked out in layout units,
// and the painter's scale does the rest.
const QPaintDevice *layoutDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        const int dotsPerMeter = qRound(unitsPerInch / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

// For text drawn straight on the painter. A pixel size is in layout units and is scaled once; a
// point size would be resolved against the device's own dpi and then scaled again. 9 points become
// 12 units.
QFont unitFont(double points, bool bold = false)
{
    QFont font;
    font.setPixelSize(qRound(points * unitsPerInch / 72));
    font.setBold(bold);
    return font;
}

QTextCharFormat textFormat(double points, bool bold = false)
{
    QTextCharFormat format;
    format.setFontPointSize(points);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setForeground(Qt::black);
    return format;
}

// Three columns with two gaps between them: a body 680 units wide gives (680 - 16) / 3, about
// 221.3, and a cell height of about 177.1.
double cellWidth(const QSizeF &body)
{
    return (body.width() - 2 * gridGap) / 3;
}

} // namespace

DossierWriter::DossierWriter(const QList<Criminal> &records, ImageLoader *imageLoader,
                             QObject *parent) :
    QObject(parent), records(records), imageLoader(imageLoader)
{
}

// A writer deleted in mid-run ends as a failed one, so the device is cancelled before the painter
// goes. One that was not started emits nothing.
DossierWriter::~DossierWriter()
{
    if (!done && painter.isActive())
        finish(false);
}

// Addresses come in pairs, one pair to a photo, and an odd one at the end is not counted: 7
// addresses make 3 photos.
int DossierWriter::photoCount(int record) const
{
    return records.at(record).photoUrls.size() / 2;
}

int DossierWriter::descriptionSize(int record) const
{
    return records.at(record).description.size()
        + records.at(record).supplementaryDescription.size();
}

bool DossierWriter::start(QPagedPaintDevice *target)
{
    // A writer serves a single run. If begin() fails below, device stays null and another target
    // may still be tried.
    if (device || done)
        return false;
    if (!painter.begin(target))
        return false;
    device = target;
    const double scaleX = device->logicalDpiX() / unitsPerInch;
    const double scaleY = device->logicalDpiY() / unitsPerInch;
    painter.scale(scaleX, scaleY);
    scale = scaleX;
    // The footer's band is taken off here, so the document breaks its pages above it. A4 at 300
    // dpi with 15 mm margins has a scale of 3.125 and a body of about 680 by 987 units.
    body = QSizeF(device->width() / scaleX, device->height() / scaleY - footerHeight);
    // A 600 dpi printer still counts as 300 here. A cell of 221.3 by 177.1 units then asks for
    // photos within 692 by 554 pixels, rounded up.
    const double dpi
        = qMin<double>(maxPhotoDpi, qMin(device->logicalDpiX(), device->logicalDpiY()));
    const double cell = cellWidth(body);
    photoFit
        = QSize(qCeil(cell * dpi / unitsPerInch), qCeil(cell * cellAspect * dpi / unitsPerInch));

    // One unit of progress for each record painted and one for each photo fetched: two records
    // with 4 and 0 photos make 6.
    progressTotal = records.size();
    for (int record = 0; record < records.size(); ++record)
        progressTotal += photoCount(record);
    stepPosted = true;
    QTimer::singleShot(0, this, &DossierWriter::step);
    return true;
}

void DossierWriter::abort()
{
    finish(false);
}

// Builds one record's document without touching the run's state, so a layout can be dropped and
// made again with the same result. The grids hold pointers to frames that the document owns; they
// are good as long as it is.
DossierWriter::Layout DossierWriter::layOut(int index) const
{
    const Criminal &record = records.at(index);
    Layout result;
    result.document = std::make_unique<ServiceDocument>();
    ServiceDocument *document = result.document.get();
    document->documentLayout()->setPaintDevice(const_cast<QPaintDevice *>(layoutDevice()));
    document->setDocumentMargin(0);
    // Page n of the document covers the heights from n * body.height() on; paintPage() and
    // photoBoxes() rely on it.
    document->setPageSize(body);
    QFont base = document->defaultFont();
    base.setPointSizeF(10);
    document->setDefaultFont(base);

    QTextCursor cursor(document);
    cursor.insertText(boundedText(record.name, kCellTextLimit), textFormat(16, true));
    if (!record.transliteratedName.isEmpty()) {
        cursor.insertBlock();
        QTextCharFormat format = textFormat(11);
        format.setForeground(QColor(0x44, 0x44, 0x44));
        cursor.insertText(boundedText(record.transliteratedName, kCellTextLimit), format);
    }

    const int photoTotal = photoCount(index);
    const double cell = cellWidth(body);
    const auto insertGrid = [&](int first, bool newPage) {
        // The last grid may be part full: with 8 photos the second holds 2, and (2 + 2) / 3 gives
        // one row. Two full rows take 2 * 177.1 + 8 units.
        const int count = qMin(photosPerPage, photoTotal - first);
        const int rows = (count + 2) / 3;
        QTextFrameFormat format;
        format.setBorder(0);
        format.setMargin(0);
        format.setPadding(0);
        format.setWidth(QTextLength(QTextLength::FixedLength, body.width()));
        format.setHeight(
            QTextLength(QTextLength::FixedLength, rows * cell * cellAspect + (rows - 1) * gridGap));
        if (newPage)
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        // insertFrame() leaves the cursor inside the new frame. Moving to the end afterwards takes
        // it out again, or the following text would land in the grid.
        cursor.movePosition(QTextCursor::End);
        result.grids.append({cursor.insertFrame(format), first, count});
        cursor.movePosition(QTextCursor::End);
    };
    QTextBlockFormat spaced;
    spaced.setTopMargin(10);
    if (photoTotal > 0) {
        cursor.insertBlock(spaced);
        insertGrid(0, false);
    }

    cursor.insertBlock(spaced);
    QTextTableFormat tableFormat;
    tableFormat.setBorder(0.75);
    tableFormat.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tableFormat.setBorderBrush(QColor(0x80, 0x80, 0x80));
    tableFormat.setCellPadding(4);
    tableFormat.setCellSpacing(0);
    tableFormat.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    tableFormat.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 22),
                                           QTextLength(QTextLength::PercentageLength, 78)});
    const QList<QPair<QString, QString>> fields {{tr("Country"), record.country},
                                                 {tr("Address"), record.address},
                                                 {tr("Phone"), record.phone}};
    QTextTable *table = cursor.insertTable(fields.size(), 2, tableFormat);
    for (int row = 0; row < fields.size(); ++row) {
        table->cellAt(row, 0).firstCursorPosition().insertText(fields.at(row).first,
                                                               textFormat(10, true));
        table->cellAt(row, 1).firstCursorPosition().insertText(
            boundedText(fields.at(row).second, kCellTextLimit), textFormat(10));
    }
    // Out of the table's last cell, so that what follows comes below the table.
    cursor.movePosition(QTextCursor::End);

    if (!record.description.isEmpty() || !record.supplementaryDescription.isEmpty()) {
        cursor.insertBlock(spaced);
        cursor.insertText(tr("Description"), textFormat(10, true));
        // Read by a document of its own, which refuses whatever the page names; the copy is
        // laid out by this one, which refuses as well.
        ServiceDocument source;
        source.setDefaultFont(base);
        source.setServiceHtml(descriptionPage(record.description, record.supplementaryDescription));
        cursor.insertBlock(QTextBlockFormat(), textFormat(10));
        cursor.insertFragment(QTextDocumentFragment(&source));
        cursor.movePosition(QTextCursor::End);
    }

    if (!record.pageUrl.isEmpty()) {
        cursor.insertBlock(spaced);
        cursor.insertText(tr("Web page:") + QLatin1Char(' '), textFormat(10, true));
        QTextCharFormat link = textFormat(10);
        // An address that does not pass is still printed, but as plain text without a link.
        if (isSafeExternalLink(record.pageUrl)) {
            link.setAnchor(true);
            link.setAnchorHref(record.pageUrl.toString(QUrl::FullyEncoded));
            link.setForeground(QColor(0x00, 0x33, 0x99));
            link.setFontUnderline(true);
        }
        cursor.insertText(boundedText(record.pageUrl.toString(), kCellTextLimit), link);
    }

    // Photos beyond the first grid go to the end, a page to a grid: 14 photos are shown as 6 under
    // the heading, then 6 and 2 on pages of their own.
    for (int first = photosPerPage; first < photoTotal; first += photosPerPage)
        insertGrid(first, true);
    return result;
}

// Fills the free request slots in record order, reaching at most one record past the one being
// painted. That bounds how many decoded photos are held, however long the list is.
void DossierWriter::askPhotos()
{
    while (asked < photosInFlight && askRecord < records.size() && askRecord <= current + 1) {
        const int count = photoCount(askRecord);
        Photos &set = photos[askRecord];
        // Sized before the record's first request, since photoArrived() writes by index.
        if (set.images.size() != count) {
            set.images.resize(count);
            set.failed.resize(count);
        }
        // All asked for, or a record without photos: go on to the next without using up a slot.
        if (askPhoto >= count) {
            ++askRecord;
            askPhoto = 0;
            continue;
        }
        // The second address of the pair is the one fetched: photo 2 has addresses 4 and 5, and 5
        // is taken.
        const QUrl url = records.at(askRecord).photoUrls.at(2 * askPhoto + 1);
        requests.push_back(imageLoader->loadImage(
            url, photoFit, QNetworkRequest::LowPriority,
            [this, record = askRecord, photo = askPhoto](const QPixmap &image, const QByteArray &) {
                photoArrived(record, photo, image);
            }));
        ++asked;
        ++askPhoto;
    }
}

// A failed photo comes as a null pixmap and counts as arrived too. Otherwise its record would wait
// for it without end; drawPhoto() puts a note in its place.
void DossierWriter::photoArrived(int record, int photo, const QPixmap &image)
{
    // finish() has emptied the map by then, and photos[record] would make a new entry with no room
    // for the image.
    if (done)
        return;
    --asked;
    Photos &set = photos[record];
    set.images[photo] = image;
    set.failed[photo] = image.isNull();
    ++set.arrived;
    emit progress(++progressDone, progressTotal);
    // One step is posted at a time, however many photos arrive before it runs. It also refills the
    // slot freed above.
    if (!stepPosted) {
        stepPosted = true;
        QTimer::singleShot(0, this, &DossierWriter::step);
    }
}

// Does one piece of work and posts itself again. The exceptions are the end of the run and waiting
// for photos, where photoArrived() posts the next step.
void DossierWriter::step()
{
    stepPosted = false;
    if (done)
        return;
    const auto again = [this] {
        stepPosted = true;
        QTimer::singleShot(0, this, &DossierWriter::step);
    };

    // Page numbers need every record's page count first; layout does not depend on the
    // photos, so the first ones are fetched meanwhile.
    askPhotos();
    if (pageCounts.size() < records.size()) {
        const int index = pageCounts.size();
        Layout counted = layOut(index);
        pageCounts.append(qMax(1, counted.document->pageCount()));
        // Kept for painting unless the descriptions kept are long already: laying out a long
        // one again would hold up the event loop a second time.
        const int size = descriptionSize(index);
        // The limit is 524288 characters. After a kept description of 400000, one of 200000 is
        // laid out again later, while one of 50000 still fits and is kept.
        if (keptCharacters + size <= maxKeptCharacters) {
            keptCharacters += size;
            laidOut[index] = std::move(counted);
        }
        if (pageCounts.size() == records.size())
            totalPages = std::accumulate(pageCounts.cbegin(), pageCounts.cend(), 0);
        again();
        return;
    }
    // Reached one turn after the last record. An empty list gets here in the first turn and
    // completes with nothing painted.
    if (current >= records.size()) {
        finish(true);
        return;
    }
    const Photos &set = photos[current];
    if (set.arrived < photoCount(current))
        return; // photoArrived steps on

    if (!layout.document) {
        const auto kept = laidOut.find(current);
        if (kept != laidOut.end()) {
            layout = std::move(kept->second);
            laidOut.erase(kept);
            keptCharacters -= descriptionSize(current);
        } else {
            layout = layOut(current);
        }
    }
    // A page's text in one turn, then each photo in a turn of its own (the PDF writer
    // compresses a picture as it is drawn), so nothing holds up the event loop for long.
    if (!pageStarted) {
        paintPage();
        // A refused page has ended the run and dropped the layout, which photoBoxes() would go on
        // to read.
        if (done)
            return;
        pageStarted = true;
        photosToDraw = photoBoxes(pageOfRecord);
        again();
        return;
    }
    if (!photosToDraw.isEmpty()) {
        const QPair<QRectF, int> next = photosToDraw.takeFirst();
        drawPhoto(next.first, next.second);
        again();
        return;
    }
    // Reached once the page's photos are drawn. A page with six takes eight turns: text, six
    // photos and this one.
    pageStarted = false;
    if (++pageOfRecord >= pageCounts.at(current)) {
        // The document and the decoded photos are let go before the next record, and moving
        // current on lets askPhotos() reach one record further.
        layout = Layout();
        photos.erase(current);
        ++current;
        pageOfRecord = 0;
        emit progress(++progressDone, progressTotal);
    }
    again();
}

void DossierWriter::paintPage()
{
    // The device begins with a page open, so the first needs no newPage(). Records follow one
    // another through the same call, which is why each starts on a new page.
    if (pagesPainted > 0 && !device->newPage()) {
        finish(false);
        return;
    }
    ++pagesPainted;
    const QRectF view(0, pageOfRecord * body.height(), body.width(), body.height());
    painter.save();
    // Clipped before the translation, so the rectangle is in page coordinates. The translation
    // then brings the wanted slice of the document up to the top of the page.
    painter.setClipRect(QRectF(QPointF(0, 0), body));
    painter.translate(0, -view.top());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    // Text with no colour of its own takes the palette's, which under a dark desktop theme could
    // be too light for paper.
    context.palette.setColor(QPalette::Text, Qt::black);
    layout.document->documentLayout()->draw(&painter, context);
    // The footer lies below the body, so the clip and the translation have to go first.
    painter.restore();
    drawFooter();
}

QList<QPair<QRectF, int>> DossierWriter::photoBoxes(int page) const
{
    QList<QPair<QRectF, int>> boxes;
    const double width = cellWidth(body);
    const QSizeF cell(width, width * cellAspect);
    for (const Grid &grid : qAsConst(layout.grids)) {
        const QRectF area = layout.document->documentLayout()->frameBoundingRect(grid.frame);
        // A grid belongs to the page its top is on. The extra unit makes up for rounding at a
        // page's edge: with pages of 987, a top at 1973.6 counts as page 2 and not 1.
        if (int((area.top() + 1) / body.height()) != page)
            continue;
        for (int i = 0; i < grid.count; ++i) {
            // Row by row, three to a row: i = 4 is the second cell of the second row. Taking off
            // the page's start turns document heights into page heights.
            const QPointF corner(area.left() + (i % 3) * (cell.width() + gridGap),
                                 area.top() + (i / 3) * (cell.height() + gridGap)
                                     - page * body.height());
            boxes.append({QRectF(corner, cell), grid.first + i});
        }
    }
    return boxes;
}

void DossierWriter::drawPhoto(const QRectF &box, int index)
{
    const QPixmap image = photos[current].images.value(index);
    painter.save();
    painter.setClipRect(QRectF(QPointF(0, 0), body));
    if (!image.isNull()) {
        // Fitted whole into the cell and centred, and a small photo is enlarged. A square one in a
        // cell of 221.3 by 177.1 becomes 177.1 each way.
        const QSizeF size = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(box.center());
        painter.drawPixmap(target, image, QRectF(image.rect()));
    } else {
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a unit inwards, so that the pen's width of one stays inside the cell.
        painter.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setFont(unitFont(9));
        painter.setPen(QColor(0x44, 0x44, 0x44));
        painter.drawText(box.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                         tr("Photo could not be loaded"));
    }
    painter.restore();
}

void DossierWriter::drawFooter()
{
    // Starts 6 units below the body and fills the rest of the height that start() set aside.
    const QRectF band(0, body.height() + 6, body.width(), footerHeight - 6);
    painter.save();
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.5));
    painter.drawLine(band.topLeft(), band.topRight());
    painter.setFont(unitFont(7.5));
    painter.setPen(QColor(0x44, 0x44, 0x44));
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    painter.drawText(band, flags | Qt::AlignLeft, QString::fromUtf8(kServiceDomain));
    painter.drawText(band, flags | Qt::AlignHCenter,
                     tr("Printed %1").arg(printedOn.toString(Qt::ISODate)));
    painter.drawText(band, flags | Qt::AlignRight,
                     tr("page %1 / %2").arg(pagesPainted).arg(totalPages));
    painter.restore();
}

// The one way a run ends; later calls do nothing. An abort before start() also counts as the end,
// and start() then refuses.
void DossierWriter::finish(bool completed)
{
    if (done)
        return;
    // Set before anything is called or released, so a call that comes back in here, or a late
    // photo, finds the run over.
    done = true;
    requests.clear();
    if (painter.isActive()) {
        // The job has to be cancelled while the painter is still active, since end() closes the
        // document and would let a partial one go out.
        if (!completed) {
            if (cancelDevice)
                cancelDevice();
        }
        // The device may fail as late as this, when the last data is written, so even a run with
        // all pages painted can end as failed.
        if (!painter.end())
            completed = false;
    }
    layout = Layout();
    laidOut.clear();
    photos.clear();
    // Emitted last, with the state cleared, as the receiver may go on to destroy the writer's
    // device.
    emit finished(completed);
}

QPageSize::PageSizeId dossierPaper(const QLocale &locale)
{
    // Goes by country and not by the measurement system: Mexico is metric but uses Letter.
    switch (locale.country()) {
    case QLocale::UnitedStates:
    case QLocale::Canada:
    case QLocale::Mexico:
    case QLocale::Chile:
    case QLocale::Colombia:
    case QLocale::CostaRica:
    case QLocale::DominicanRepublic:
    case QLocale::Guatemala:
    case QLocale::Panama:
    case QLocale::Philippines:
    case QLocale::PuertoRico:
    case QLocale::Venezuela:
        return QPageSize::Letter;
    default:
        return QPageSize::A4;
    }
}

// Replaces what file systems refuse and keeps the rest readable: "a/b: c" becomes "a_b_ c.pdf".
QString dossierFileName(const QString &subject)
{
    QString name;
    for (const QChar c : subject) {
        if (c.category() == QChar::Other_Format)
            continue; // invisible, or turning the text around
        if (c.category() == QChar::Other_Control)
            name += QLatin1Char(' ');
        else if (QStringLiteral("<>:\"/\\|?*").contains(c))
            name += QLatin1Char('_');
        else
            name += c;
    }
    // Joins runs of blanks, among them those put in for control characters, and trims the ends.
    name = name.simplified();
    // Never a name that starts or ends with dots or blanks, which some systems refuse.
    static const QRegularExpression edges(QStringLiteral("^[. ]+|[. ]+$"));
    name.remove(edges);
    if (name.size() > fileNameLimit) {
        int cut = fileNameLimit;
        // Cutting here would split a surrogate pair and leave half a character, so the cut moves
        // one back.
        if (name.at(cut - 1).isHighSurrogate())
            --cut;
        name = name.left(cut).trimmed();
    }
    // Device names on Windows, which are reserved there even with an extension. The prefix below
    // makes "con" into "dossiercon.pdf" in English, and an empty name into "dossier.pdf".
    static const QRegularExpression reserved(
        QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])$"),
        QRegularExpression::CaseInsensitiveOption);
    if (name.isEmpty() || reserved.match(name).hasMatch())
        name = QCoreApplication::translate("DossierWriter", "dossier") + name;
    return name + QLatin1String(".pdf");
}
