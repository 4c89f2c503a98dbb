// The print dialog and the printer, in a module of their own: the program loads it (and the
// libraries the toolkit's print support brings) the first time something is printed.
#include "dossierprint.h"

#include <QCoreApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

extern "C" Q_DECL_EXPORT int tallowmerePrintDossier(QWidget *parent, const QString &subject,
                                                    const QString &fileName, int paper,
                                                    const DossierPaint &paint)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::PageSizeId(paper)));
    printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
    printer.setDocName(subject);
    printer.setCreator(QCoreApplication::applicationName());
    // Without a printer the dialog offers a PDF file: under the record's name.
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setOutputFileName(fileName);
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dossierPrintDialog"));
    dialog.setWindowTitle(QCoreApplication::translate("DossierExport", "Print Dossier"));
    // Every record is printed whole: no page ranges.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return paint(&printer, [&printer] { printer.abort(); });
}
