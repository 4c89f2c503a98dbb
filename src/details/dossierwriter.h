#pragma once

#include <QCoreApplication>
#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QUrl>
#include <QVector>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "criminal.h"
#include "imageloader.h"

class QLocale;
class QPagedPaintDevice;
class QTextFrame;
class ServiceDocument;

// Paints records as dossier pages on a PDF writer or a printer, each record from a new page:
// heading, photos in a grid (six a page), a table of country, address and phone, the
// description through the refusing document, the page address as a link, and a footer with the
// domain, the date and the page number. Photos come through the image loader a few at a time,
// decoded for at most 300 dpi; the work runs in steps from the event loop.
class DossierWriter : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DossierWriter)

public:
    DossierWriter(const QList<Criminal> &records, ImageLoader *imageLoader,
                  QObject *parent = nullptr);
    ~DossierWriter() override;

    QDate printedOn = QDate::currentDate();
    // Called when a run stops short, before the pages are closed: a printer's job is cancelled.
    std::function<void()> cancelDevice;

    // Starts painting on device, which must outlive the run; false when it cannot be painted
    // on. finished() follows from the event loop.
    bool start(QPagedPaintDevice *device);
    // Stops at once (cancelDevice is called) and emits finished(false).
    void abort();
    bool isRunning() const { return painter.isActive(); }

    // Photos asked for at once, at most.
    static constexpr int photosInFlight = 3;
    static constexpr int photosPerPage = 6;
    static constexpr double maxPhotoDpi = 300;

signals:
    void progress(int done, int total);
    // completed: every page was painted and the device took them.
    void finished(bool completed);

private:
    struct Grid
    {
        QTextFrame *frame;
        int first; // the record's photo shown in its first cell
        int count;
    };
    struct Layout
    {
        std::unique_ptr<ServiceDocument> document;
        QList<Grid> grids;
    };
    struct Photos
    {
        QVector<QPixmap> images;
        QVector<bool> failed;
        int arrived = 0;
    };

    Layout layOut(int index) const;
    void step();
    void askPhotos();
    void photoArrived(int record, int photo, const QPixmap &image);
    void paintPage();
    QList<QPair<QRectF, int>> photoBoxes(int page) const; // on the page, with their photo
    void drawPhoto(const QRectF &box, int index);
    void drawFooter();
    void finish(bool completed);
    int photoCount(int record) const;
    int descriptionSize(int record) const;

    QList<Criminal> records;
    ImageLoader *imageLoader;
    QPagedPaintDevice *device = nullptr;
    QPainter painter;
    double scale = 1; // device pixels per layout unit
    QSizeF body; // a page's room for the record, in layout units
    QSize photoFit; // device-independent pixels a photo is decoded into

    QVector<int> pageCounts; // of each record, once laid out
    int totalPages = 0;
    int progressTotal = 0;
    int progressDone = 0;

    int current = 0; // record being painted
    int pageOfRecord = 0; // its next page
    bool pageStarted = false; // its text is painted
    QList<QPair<QRectF, int>> photosToDraw; // on that page, still to draw
    int pagesPainted = 0;
    Layout layout; // of the current record
    std::map<int, Layout> laidOut; // records laid out to count their pages, kept for painting
    int keptCharacters = 0; // of the descriptions in laidOut
    static constexpr int maxKeptCharacters = 512 * 1024;
    std::map<int, Photos> photos; // of the records being fetched
    int askRecord = 0; // next photo to ask for
    int askPhoto = 0;
    int asked = 0; // under way
    std::vector<ImageRequest> requests; // dropped, with what is still under way, when done
    bool stepPosted = false;
    bool done = false;
};

// The paper of a locale's country: Letter in North and Central America and a few more, else
// A4.
QPageSize::PageSizeId dossierPaper(const QLocale &locale);

// The file name a dossier is offered under: the name (or query) made safe for any file system,
// bounded, with ".pdf".
QString dossierFileName(const QString &subject);
