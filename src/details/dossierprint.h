#pragma once

#include <QString>

#include <functional>

class QPagedPaintDevice;
class QWidget;

// Between the program and its print module, which alone links the toolkit's print support, so
// that is not loaded before the first print.

// Paints the dossier on the printer; cancel() cancels the job. Returns a DossierExport outcome.
using DossierPaint = std::function<int(QPagedPaintDevice *printer, std::function<void()> cancel)>;

// Shows the print dialog (paper: a QPageSize::PageSizeId; fileName: offered when there is no
// printer) and, once accepted, prints through paint. Returns paint's outcome, or -1 when the
// dialog was cancelled.
using PrintDossier = int (*)(QWidget *parent, const QString &subject, const QString &fileName,
                             int paper, const DossierPaint &paint);

inline constexpr char kPrintDossierSymbol[] = "tallowmerePrintDossier";
