/*
 * Turns records into a PDF file or a print job by handing a DossierWriter some paged device to
 * paint on. The writer works from the event loop, so run() puts a nested loop and a progress
 * dialog around it and gives both paths a plain blocking call. The PDF path picks a file and
 * commits it after a completed run; the print path finds its function in a module at run time and
 * is called back with the printer. Nested loops can outlast the parent window, hence the guards.
 */
#include "dossierexport.h"

#include "dossierprint.h"
#include "dossierwriter.h"
#include "programmodule.h"
#include "servicetext.h"
#include "tallowmereversion.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPointer>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

const QMarginsF pageMargins(15, 15, 15, 15); // millimetres

QString creator()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') + QLatin1String(kVersion);
}

// Plain text, since the message carries file names and error texts that Qt could otherwise take
// for markup.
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
    // Left on, these would reset and hide the dialog as soon as the value reaches the maximum,
    // before finished() has come.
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
    // The flag is set first because abort() emits finished() before it returns. That ends the loop
    // with completed still false, and the flag then tells an abort from a failure.
    QObject::connect(&progress, &QProgressDialog::canceled, &writer, [&] {
        aborted = true;
        writer.abort();
    });
    // No finished() follows a refused start, so entering the loop here would wait for good. After
    // a good start the first step is merely posted, so quit() cannot come before exec().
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
    // The block ends the writer, then the PDF writer, before commit() renames the file they write
    // to.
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
    // Read before cancelWriting(), which can put its own message in place of the real reason.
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
    QString problem;
    // The cast is unchecked: the module's function must have exactly the PrintDossier signature.
    const auto printDossier = reinterpret_cast<PrintDossier>(
        resolveProgramModule(QStringLiteral("tallowmere-print"), kPrintDossierSymbol, &problem));
    if (!printDossier) {
        warn(parent, tr("Printing Failed"), tr("Printing is not available: %1").arg(problem));
        return false;
    }
    QPointer<QWidget> guard(parent);
    const QString fileName
        = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
              .filePath(dossierFileName(subject));
    const int outcome = printDossier(
        parent, boundedText(subject, kCellTextLimit), fileName, dossierPaper(QLocale()),
        [&](QPagedPaintDevice *printer, const std::function<void()> &cancel) {
            DossierWriter writer(records, imageLoader);
            writer.cancelDevice = cancel;
            // The outcome crosses the module as an int. A cancelled dialog gives -1, which equals
            // no Outcome, so it returns false without a message, as an abort does.
            return int(run(parent, writer, printer, tr("Printing…")));
        });
    if (outcome == int(Outcome::Failed) && guard)
        warn(parent, tr("Printing Failed"), tr("The dossier could not be printed."));
    return outcome == int(Outcome::Completed);
}
