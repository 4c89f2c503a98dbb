#include "dossierexport.h"

#include "dossierwriter.h"
#include "servicetext.h"
#include "tallowmereversion.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QMarginsF pageMargins(15, 15, 15, 15); // millimetres

QString creator()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QLatin1String(kVersion);
}

void warn(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

DossierExport::Outcome DossierExport::run(QWidget *parent, DossierWriter &writer,
                                          QPagedPaintDevice *device, const QString &label)
{
    QProgressDialog progress(label, tr("&Abort"), 0, 1, parent);
    progress.setObjectName(QStringLiteral("dossierProgressDialog"));
    progress.setWindowTitle(tr("Dossier"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(500);
    progress.setValue(0);

    QEventLoop loop;
    bool completed = false;
    bool aborted = false;
    // Queued: a modal progress dialog runs the event loop inside setValue, and the writer is
    // not to be re-entered from its own signal.
    QObject::connect(
        &writer, &DossierWriter::progress, &progress,
        [&progress](int done, int total) {
            progress.setMaximum(total);
            progress.setValue(done);
        },
        Qt::QueuedConnection);
    QObject::connect(&writer, &DossierWriter::finished, &loop, [&](bool ok) {
        completed = ok;
        loop.quit();
    });
    QObject::connect(&progress, &QProgressDialog::canceled, &writer, [&] {
        aborted = true;
        writer.abort();
    });
    if (!writer.start(device))
        return Outcome::Failed;
    loop.exec();
    if (completed)
        return Outcome::Completed;
    return aborted ? Outcome::Aborted : Outcome::Failed;
}

bool DossierExport::exportPdf(QWidget *parent, const QList<Criminal> &records,
                              ImageLoader *imageLoader, const QString &subject)
{
    QPointer<QWidget> guard(parent);
    QFileDialog dialog(parent, tr("Export as PDF"));
    dialog.setObjectName(QStringLiteral("dossierFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(tr("PDF files (*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(dossierFileName(subject));
    if (dialog.exec() != QDialog::Accepted || !guard || dialog.selectedFiles().isEmpty())
        return false;
    const QString fileName = dialog.selectedFiles().first();

    // Written beside the target and renamed over it only when whole.
    QSaveFile file(fileName);
    Outcome outcome = Outcome::Failed;
    if (file.open(QIODevice::WriteOnly)) {
        QPdfWriter pdf(&file);
        pdf.setResolution(300);
        pdf.setPageSize(QPageSize(dossierPaper(QLocale())));
        pdf.setPageMargins(pageMargins, QPageLayout::Millimeter);
        pdf.setTitle(boundedText(subject, kCellTextLimit));
        pdf.setCreator(creator());
        DossierWriter writer(records, imageLoader);
        outcome = run(parent, writer, &pdf, tr("Writing the PDF file…"));
    }
    if (outcome == Outcome::Completed && file.commit())
        return true;
    const QString reason = file.errorString();
    file.cancelWriting();
    if (outcome != Outcome::Aborted && guard) {
        warn(parent, tr("Export Failed"),
             tr("The file %1 could not be written: %2")
                 .arg(QDir::toNativeSeparators(fileName), reason));
    }
    return false;
}

bool DossierExport::print(QWidget *parent, const QList<Criminal> &records, ImageLoader *imageLoader,
                          const QString &subject)
{
    QPointer<QWidget> guard(parent);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(dossierPaper(QLocale())));
    printer.setPageMargins(pageMargins, QPageLayout::Millimeter);
    printer.setDocName(boundedText(subject, kCellTextLimit));
    printer.setCreator(creator());
    // Without a printer the dialog offers a PDF file: under the record's name.
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        printer.setOutputFileName(
            QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                .filePath(dossierFileName(subject)));
    }
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dossierPrintDialog"));
    dialog.setWindowTitle(tr("Print Dossier"));
    // Every record is printed whole: no page ranges.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    if (dialog.exec() != QDialog::Accepted || !guard)
        return false;

    DossierWriter writer(records, imageLoader);
    const Outcome outcome = run(parent, writer, &printer, tr("Printing…"));
    if (outcome == Outcome::Failed && guard)
        warn(parent, tr("Printing Failed"), tr("The dossier could not be printed."));
    return outcome == Outcome::Completed;
}
