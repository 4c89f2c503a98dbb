#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

#include "criminal.h"

class DossierWriter;
class ImageLoader;
class QPagedPaintDevice;
class QWidget;

// Hands records on as dossier pages: saved as a PDF file picked in a file dialog, or printed
// after the print dialog, with a progress dialog whose Abort stops the run. subject names the
// file and the print job: the record's name, or the query for several records.
class DossierExport
{
    Q_DECLARE_TR_FUNCTIONS(DossierExport)

public:
    // Whether a file was written; a failed or aborted export leaves none.
    static bool exportPdf(QWidget *parent, const QList<Criminal> &records, ImageLoader *imageLoader,
                          const QString &subject);
    // Whether every page went to the printer.
    static bool print(QWidget *parent, const QList<Criminal> &records, ImageLoader *imageLoader,
                      const QString &subject);

private:
    enum class Outcome { Completed, Aborted, Failed };
    static Outcome run(QWidget *parent, DossierWriter &writer, QPagedPaintDevice *device,
                       const QString &label);
};
