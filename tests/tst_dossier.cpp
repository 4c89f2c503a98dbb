/*
 * Writes dossiers of Criminal records to PDF through DossierWriter and the dialogs around it, then
 * reads the files back with the poppler tools. Photos come from the local HTTPS server through an
 * ImageLoader, so tests can delay them, make them fail and count the requests. init() gives each
 * test a new ThumbnailProvider and the same set of picture routes; write() is the short way to a
 * file without dialogs. The dialog tests block inside the export, so their ModalAnswerer objects
 * have to exist before the action is triggered.
 */
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "dataloader.h"
#include "dossierexport.h"
#include "dossierwriter.h"
#include "httpsserver.h"
#include "imageloader.h"
#include "modalanswerer.h"
#include "resultdialog.h"
#include "searchreply.h"
#include "testimages.h"
#include "testnetwork.h"
#include "thumbnailprovider.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QFileDialog>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace {

// What a poppler tool prints for a file; null when the tool is not installed.
QString run(const QString &program, const QStringList &arguments)
{
    // A null string stands for a missing tool, while a tool that fails gives a text starting with
    // "failed: ", which then shows up in the checks.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QString();
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false when the program did not start or ran longer than a minute.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A macro and not a function, because QSKIP returns from the function it is written in. It
// therefore has to stand in the test function itself. The loop makes it a single statement that
// takes a semicolon.
#define REQUIRE_POPPLER()                                                                          \
    do {                                                                                           \
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())                 \
            QSKIP("needs poppler-utils (pdftotext, pdfinfo, pdfimages, pdffonts)");                \
    } while (false)

// The text of each page, in order.
QStringList pageTexts(const QString &pdf)
{
    // The dash sends the text to standard output, and -layout keeps the arrangement on the page. A
    // form feed ends each page, so splitting leaves an empty piece after the last one.
    QStringList pages
        = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
              .split(QLatin1Char('\f'));
    // Only that one piece goes, so a blank last page would still be counted.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The line is searched with ^ and $ matching at line ends; -1 means that no page count was
// printed.
int pageCount(const QString &pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// One row of the pdfimages list: the page counted from 1, the size in pixels and the horizontal
// resolution at which the picture is placed.
struct ListedImage
{
    int page;
    QSize size;
    int ppi;
};

// The pictures pdfimages finds, soft masks left out.
QList<ListedImage> images(const QString &pdf)
{
    QList<ListedImage> found;
    const QStringList lines
        = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        // The fields are page, number, type, width, height and so on, with the horizontal ppi at
        // index 12. The heading, the rule below it and the soft masks fail the test for "image" at
        // index 2 or are too short.
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        if (f.size() < 14 || f.at(2) != QLatin1String("image"))
            continue;
        found.append({f.at(0).toInt(), QSize(f.at(3).toInt(), f.at(4).toInt()), f.at(12).toInt()});
    }
    return found;
}

// Encodes a plain picture in memory. The buffer writes straight into bytes and must be open before
// the writer uses it.
QByteArray jpegOf(QColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

// Answers the file dialog as a user would: checks the name it suggests, types path, saves.
ModalAnswerer::Answer saveAs(const QString &path, QString *suggested)
{
    // Runs when the dialog appears, long after saveAs() has returned: path is copied, but the
    // string behind suggested must still exist then.
    return [path, suggested](QWidget *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        // Another kind of dialog under the same title is closed, so that the caller's modal loop
        // ends and the test fails instead of hanging.
        if (!files) {
            dialog->close();
            return;
        }
        // This line edit belongs to Qt's own file dialog; a native one has no such child.
        auto *edit = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        *suggested = edit->text();
        // Later: the dialog's own checks may run a loop of their own.
        QTimer::singleShot(0, files, [files, edit, path] {
            edit->setText(path);
            // QFileDialog declares accept() protected, so the call goes through QDialog, where it
            // is public, and still reaches the override.
            static_cast<QDialog *>(files)->accept();
        });
    };
}

// Answers the print dialog: printing to a PDF file at path.
ModalAnswerer::Answer printTo(const QString &path)
{
    // Needs the dialog to be a QPrintDialog with a file name field; anything else is closed so
    // that the modal loop ends.
    return [path](QWidget *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
        if (!qobject_cast<QPrintDialog *>(dialog) || !edit) {
            dialog->close();
            return;
        }
        // Posted, so that the dialog is filled in and accepted only after this handler has
        // returned.
        QTimer::singleShot(0, dialog, [dialog, edit, path] {
            edit->setText(path);
            static_cast<QDialog *>(dialog)->accept();
        });
    };
}

// Clicks the first button whose text matches exactly, including the & of the mnemonic. It returns
// right after the click, which may close the dialog, and closes a dialog without such a button.
ModalAnswerer::Answer pressText(const QString &text)
{
    return [text](QWidget *dialog) {
        for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
            if (button->text() == text) {
                button->click();
                return;
            }
        }
        dialog->close();
    };
}

// Counts the requests under way at once.
class CountingManager : public QNetworkAccessManager
{
public:
    // Requests started and not yet finished; most keeps the highest value this reached.
    int running = 0;
    int most = 0;
    int started = 0;

protected:
    // All requests of a QNetworkAccessManager pass through this function, so counting here misses
    // none.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *data) override
    {
        QNetworkReply *reply = QNetworkAccessManager::createRequest(op, request, data);
        ++started;
        // Raised before the comparison, so the peak includes the request just started.
        most = qMax(most, ++running);
        // finished also comes after an error or an abort, so the count goes down in those cases
        // too.
        connect(reply, &QNetworkReply::finished, this, [this] { --running; });
        return reply;
    }
};

} // namespace

class DossierTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void oneRecord();
    void pages_data();
    void pages();
    void printer();
    void photosAFewAtATime();
    void interfaceLanguage();
    void hostileDescription();
    void abortLeavesNothing();
    void detailsDialog();
    void resultWindow();
    void abortFromProgress();
    void failedExport();
    void paper_data();
    void paper();
    void fileName_data();
    void fileName();

private:
    Criminal record(const QString &name, const QList<QByteArray> &photoPaths) const;
    // Writes records to a PDF as the export does; whether the run completed.
    bool write(const QList<Criminal> &records, const QString &path,
               QPageSize::PageSizeId paper = QPageSize::A4);

    std::unique_ptr<TestNetwork> network;
    HttpsServer *server = nullptr;
    QNetworkAccessManager *manager = nullptr;
    // Deleted by hand in init() and cleanupTestCase(), as the class has no other owner for it.
    ThumbnailProvider *thumbnails = nullptr;
    ImageLoader *loader = nullptr; // the provider's
    // Shared by the whole run, so the tests use different file names in it.
    QTemporaryDir dir;
};

void DossierTest::initTestCase()
{
    network = std::make_unique<TestNetwork>(this);
    server = network->server();
    manager = network->manager();
    QVERIFY(server->isListening());
    QVERIFY(dir.isValid());
}

void DossierTest::cleanupTestCase()
{
    // Goes before the network, whose manager it was built on.
    delete thumbnails;
    network.reset();
}

void DossierTest::init()
{
    // Lets transfers of the previous test end before its provider is deleted and the routes
    // change.
    QVERIFY(waitForReplies(manager));
    // The pointer is null the first time, when deleting it does nothing.
    delete thumbnails;
    thumbnails = new ThumbnailProvider(manager);
    // Belongs to the provider just made, so a copy kept from an earlier test would dangle.
    loader = thumbnails->imageLoader();
    network->reset(TestNetwork::KeepConnections);
    // At 400 x 300 the picture fits the page without being reduced; the next one, at 3000 x 2400,
    // has to be scaled down.
    server->setRoute("/p/small.png", HttpsServer::Route::picture(pngOf(Qt::red, QSize(400, 300))));
    server->setRoute(
        "/p/large.jpg",
        HttpsServer::Route::picture(jpegOf(Qt::darkGreen, QSize(3000, 2400)), "image/jpeg"));
    // Hues from 0 to 280 and sizes from 200 x 100 to 207 x 107 make all eight pictures different.
    for (int i = 0; i < 8; ++i) {
        server->setRoute("/p/" + QByteArray::number(i) + ".png",
                         HttpsServer::Route::picture(
                             pngOf(QColor::fromHsv(i * 40, 200, 200), QSize(200 + i, 100 + i))));
    }
    // Stands for a photo that cannot be loaded.
    HttpsServer::Route missing;
    missing.status = 404;
    missing.body = "gone";
    server->setRoute("/p/missing.png", missing);
}

// Makes a filled-in record. The id is the same for all records, so tests with several must tell
// them apart by name.
Criminal DossierTest::record(const QString &name, const QList<QByteArray> &photoPaths) const
{
    Criminal c;
    c.id = 7;
    c.name = name;
    c.transliteratedName = QStringLiteral("Ivanov Ivan");
    c.country = QStringLiteral("Украина");
    c.address = QStringLiteral("Киев, ул. Садовая, 1");
    c.phone = QStringLiteral("+380 44 123 45 67");
    // Markup on purpose: the PDF has to show the text without the tags.
    c.description = QStringLiteral("<p>Рост 180 см, <b>glasses</b></p>");
    c.pageUrl = QUrl(QStringLiteral("https://example.test/criminal/ivanov-ivan/"));
    const QString base = QString::fromLatin1(server->baseUrl());
    for (const QByteArray &path : photoPaths) {
        // Two addresses for each photo, the thumbnail first and the full size second, so three
        // paths give six entries. The export has to pick the second of each pair.
        c.photoUrls << QUrl(base + thumbnailPath(QString::fromLatin1(path)))
                    << QUrl(base + QString::fromLatin1(path));
    }
    return c;
}

bool DossierTest::write(const QList<Criminal> &records, const QString &path,
                        QPageSize::PageSizeId paper)
{
    // Writes to a temporary file beside path; only commit() puts it in place. Every early return
    // below therefore leaves no file at path.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    bool completed = false;
    bool finished = false;
    {
        // The PDF writer and the dossier writer live in a block of their own, so both are gone
        // before the file is committed.
        QPdfWriter pdf(&file);
        // oneRecord() relies on these 300 dpi when it checks the resolution of the large photo.
        pdf.setResolution(300);
        pdf.setPageSize(QPageSize(paper));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        DossierWriter writer(records, loader);
        // A fixed day, so that the footer can be compared.
        writer.printedOn = QDate(2026, 12, 18);
        // Connected before start(), so a signal sent early is not missed. The two flags differ:
        // finished ends the wait, while completed tells whether the run went to its end.
        connect(&writer, &DossierWriter::finished, this, [&](bool ok) {
            completed = ok;
            finished = true;
        });
        if (!writer.start(&pdf))
            return false;
        if (!waitUntil([&] { return finished; }, 60000))
            return false;
    }
    // An aborted run is not committed, and commit() itself fails if an earlier write did.
    return completed && file.commit();
}

// Follows one record through the whole output: text, order, pictures, fonts, link and requests.
// Its three photos cover one kept as it is, one scaled down and one that fails to load.
void DossierTest::oneRecord()
{
    REQUIRE_POPPLER();
    const QString pdf = dir.filePath(QStringLiteral("one.pdf"));
    const Criminal c = record(QStringLiteral("Иванов Иван Петрович"),
                              {"/p/small.png", "/p/large.jpg", "/p/missing.png"});
    QVERIFY(write({c}, pdf));

    QCOMPARE(pageCount(pdf), 1);
    const QStringList pages = pageTexts(pdf);
    QCOMPARE(pages.size(), 1);
    // Runs of blanks and line breaks become single blanks, so the page layout does not get in the
    // way of the searches.
    const QString text = pages.first().simplified();
    for (const QString &expected :
         QStringList {c.name, c.transliteratedName, c.country, c.address, c.phone,
                      QStringLiteral("Рост 180 см, glasses"), c.pageUrl.toString(),
                      QStringLiteral("Photo could not be loaded"), QStringLiteral("Country"),
                      QStringLiteral("Address"), QStringLiteral("Phone"),
                      QStringLiteral("Description"), QStringLiteral("localhost:8443"),
                      QStringLiteral("2026-12-18"), QStringLiteral("page 1 / 1")}) {
        QVERIFY2(text.contains(expected), qPrintable(expected + QLatin1String(" in ") + text));
    }
    // The heading first, the footer last.
    QVERIFY(text.indexOf(c.name) < text.indexOf(c.country));
    QVERIFY(text.indexOf(c.phone) < text.indexOf(QStringLiteral("page 1 / 1")));

    // The small photo as it is, the large one decoded for 300 dpi at most.
    const QList<ListedImage> listed = images(pdf);
    // Two and not three: the missing photo leaves only its message.
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.at(0).size, QSize(400, 300));
    // Across the 180 mm between the margins, 300 dpi come to about 2126 pixels, so 3000 cannot
    // stay. The lower bound makes sure the photo is not reduced further than needed.
    QVERIFY2(listed.at(1).ppi <= 300 && listed.at(1).ppi >= 280,
             qPrintable(QString::number(listed.at(1).ppi)));
    // 3000 / 2400 is 1.25; the tolerance allows for rounding to whole pixels.
    QVERIFY(qAbs(double(listed.at(1).size.width()) / listed.at(1).size.height() - 1.25) < 0.01);

    // Every font embedded, with the table that makes its text searchable.
    const QStringList fonts = run(QStringLiteral("pdffonts"), {pdf}).split(QLatin1Char('\n'));
    // Two heading lines, at least one font and the empty piece after the last line break make
    // four.
    QVERIFY(fonts.size() > 3);
    for (const QString &line : fonts.mid(2)) {
        if (line.trimmed().isEmpty())
            continue;
        // Font types can contain blanks, so the fields are counted from the end: the fifth last
        // tells whether the font is embedded, the third last whether it maps to Unicode.
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        QVERIFY2(f.size() >= 5 && f.at(f.size() - 5) == QLatin1String("yes")
                     && f.at(f.size() - 3) == QLatin1String("yes"),
                 qPrintable(line));
    }
    // The page address is a link as well as text.
    QVERIFY(run(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), pdf})
                .contains(c.pageUrl.toString(QUrl::FullyEncoded)));
    // Only the full-size photos were asked for, each once.
    QStringList paths;
    for (const HttpsServer::Request &request : server->requests())
        paths << QString::fromLatin1(request.path);
    // Photos may be requested in any order. Comparing the whole list also catches a repeated
    // request and a thumbnail.
    paths.sort();
    QCOMPARE(paths,
             QStringList({QStringLiteral("/p/large.jpg"), QStringLiteral("/p/missing.png"),
                          QStringLiteral("/p/small.png")}));
}

void DossierTest::pages_data()
{
    QTest::addColumn<QList<int>>("photos"); // of each record
    QTest::addColumn<int>("descriptionParagraphs"); // of each record
    QTest::addColumn<int>("pagesEach"); // each record's pages; 0: more than one
    // A record without photos still gets its page.
    QTest::newRow("three records") << QList<int> {2, 0, 1} << 1 << 1;
    // With six photos to a page, 8 splits into 6 + 2 and 7 into 6 + 1, so both records take two
    // pages.
    QTest::newRow("eight photos") << QList<int> {8, 7} << 1 << 2;
    // How many pages 120 paragraphs fill depends on the fonts, so only "more than one each" is
    // asked for.
    QTest::newRow("long description") << QList<int> {1, 3} << 120 << 0;
}

// Checks how records are laid out over pages by walking through the pages once and assigning each
// to a record.
void DossierTest::pages()
{
    REQUIRE_POPPLER();
    QFETCH(QList<int>, photos);
    QFETCH(int, descriptionParagraphs);
    QFETCH(int, pagesEach);
    QList<Criminal> records;
    // init() offers pictures 0 to 7, so a row can ask for eight photos at most.
    for (int i = 0; i < photos.size(); ++i) {
        QList<QByteArray> paths;
        for (int p = 0; p < photos.at(i); ++p)
            paths << "/p/" + QByteArray::number(p) + ".png";
        // The number makes each name unique, which the search for names of other records relies
        // on.
        Criminal c = record(QStringLiteral("Запись-%1 Коваленко").arg(i), paths);
        // Replaces the short text from record() with numbered paragraphs, so that the end of the
        // description can be found again.
        c.description.clear();
        for (int p = 0; p < descriptionParagraphs; ++p)
            c.description += QStringLiteral("<p>Абзац %1 записи %2.</p>").arg(p).arg(i);
        records << c;
    }
    const QString pdf = dir.filePath(QStringLiteral("pages.pdf"));
    QVERIFY(write(records, pdf));

    const QStringList pages = pageTexts(pdf);
    const int total = pages.size();
    // Two tools must agree on the number of pages before it is used below.
    QCOMPARE(pageCount(pdf), total);
    if (pagesEach > 0)
        QCOMPARE(total, pagesEach * records.size());
    else
        QVERIFY(total > records.size());
    // Each record from a new page, in order, its name heading the first one; the pages up to
    // the next record's are its own.
    int record = -1;
    // The number of pages found so far for each record, in order.
    QList<int> pagesOf;
    for (int page = 0; page < total; ++page) {
        const QString text = pages.at(page);
        // A page that begins with the name of the next record opens it. As record starts at -1,
        // the first page has to open the first record.
        if (record + 1 < records.size() && text.trimmed().startsWith(records.at(record + 1).name)) {
            ++record;
            pagesOf << 0;
        }
        QVERIFY2(record >= 0, qPrintable(text));
        // Counts the page for the record now open, whether the page opened it or continues it.
        ++pagesOf.last();
        for (int other = 0; other < records.size(); ++other) {
            if (other != record)
                QVERIFY2(!text.contains(records.at(other).name), qPrintable(text));
        }
        // Even the first page shows the final total, so the layout has to be settled before
        // anything is printed.
        QVERIFY2(text.contains(QStringLiteral("page %1 / %2").arg(page + 1).arg(total)),
                 qPrintable(text));
    }
    QCOMPARE(pagesOf.size(), records.size());
    if (pagesEach > 0)
        QCOMPARE(pagesOf, QVector<int>(records.size(), pagesEach).toList());
    // A description goes on over the next pages, to its end.
    if (descriptionParagraphs > 1) {
        // With 120 paragraphs the last one is number 119, and it must stand on the last page of
        // record 0, at index pagesOf.first() - 1.
        const QString last = QStringLiteral("Абзац %1 записи 0.").arg(descriptionParagraphs - 1);
        QVERIFY(pages.at(pagesOf.first() - 1).contains(last));
    }
    // Six photos a page at most, every one of them once.
    const QList<ListedImage> listed = images(pdf);
    // The totals of the row must match, such as 8 + 7 = 15 pictures.
    QCOMPARE(listed.size(), std::accumulate(photos.cbegin(), photos.cend(), 0));
    QMap<int, int> perPage;
    for (const ListedImage &image : listed)
        ++perPage[image.page];
    for (int count : qAsConst(perPage))
        QVERIFY(count <= DossierWriter::photosPerPage);
}

// Runs the same writer on a QPrinter, which prints to a PDF file here, to show that it does not
// depend on QPdfWriter or on A4.
void DossierTest::printer()
{
    REQUIRE_POPPLER();
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    DossierWriter writer({record(QStringLiteral("Петренко Олег"), {"/p/small.png"})}, loader);
    // The spy has to be in place before start().
    QSignalSpy finished(&writer, &DossierWriter::finished);
    QVERIFY(writer.start(&printer));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.first().first().toBool(), true);
    QVERIFY(pageTexts(pdf).value(0).contains(QStringLiteral("Петренко Олег")));
    // pdfinfo adds the name of a paper size it recognises in brackets.
    QVERIFY(run(QStringLiteral("pdfinfo"), {pdf}).contains(QStringLiteral("(letter)")));
    QCOMPARE(images(pdf).value(0).size, QSize(400, 300));
}

// Checks that no more than three photos are in transfer at a time and that progress counts photos
// and records alike.
void DossierTest::photosAFewAtATime()
{
    HttpsServer::Route slow = HttpsServer::Route::picture(pngOf(Qt::blue, QSize(120, 90)));
    // The delay makes transfers overlap; with instant answers the limit might never be put to the
    // test.
    slow.delayMs = 50;
    QList<Criminal> records;
    for (int i = 0; i < 3; ++i) {
        QList<QByteArray> paths;
        for (int p = 0; p < 5; ++p) {
            // A path of its own for each of the 3 x 5 photos, so that no two can share a transfer.
            const QByteArray path
                = "/slow/" + QByteArray::number(i) + "-" + QByteArray::number(p) + ".png";
            server->setRoute(path, slow);
            paths << path;
        }
        records << record(QStringLiteral("Запись %1").arg(i), paths);
    }
    // A separate manager, so that only the requests of this export are counted. It is declared
    // first and so outlives the loader and the writer.
    CountingManager counting;
    ImageLoader photos(&counting);
    QBuffer pdfBytes;
    QVERIFY(pdfBytes.open(QIODevice::WriteOnly));
    QPdfWriter pdf(&pdfBytes);
    DossierWriter writer(records, &photos);
    QSignalSpy finished(&writer, &DossierWriter::finished);
    QSignalSpy progress(&writer, &DossierWriter::progress);
    QVERIFY(writer.start(&pdf));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(counting.started, 15);
    QVERIFY2(counting.most <= 3, qPrintable(QString::number(counting.most)));
    // Every photo and every record counted once, up to the whole.
    QCOMPARE(progress.size(), 15 + 3);
    // 15 photos and 3 records make 18 steps, and the last signal reports 18 of 18.
    QCOMPARE(progress.last(), (QVariantList {18, 18}));
    // No reply should still be running when the local manager is destroyed.
    QVERIFY(waitForReplies(&counting));
}

// Exports with the German translation installed. The photo is missing on purpose, so that its
// message appears in the text too.
void DossierTest::interfaceLanguage()
{
    REQUIRE_POPPLER();
    QTranslator german;
    QVERIFY(german.load(QStringLiteral("vexholm_de"), QStringLiteral(TALLOWMERE_BIN_DIR)));
    QCoreApplication::installTranslator(&german);
    const QString pdf = dir.filePath(QStringLiteral("german.pdf"));
    // Checked only after the translator is out again, because QVERIFY may leave the function.
    const bool written = write({record(QStringLiteral("Шевченко Тарас"), {"/p/missing.png"})}, pdf);
    QCoreApplication::removeTranslator(&german);
    QVERIFY(written);
    const QString text = pageTexts(pdf).value(0).simplified();
    for (const char *expected :
         {"Land", "Adresse", "Telefon", "Beschreibung",
          "Webseite:", "Foto konnte nicht geladen werden", "Gedruckt am 2026-12-18", "Seite 1 / 1"})
        QVERIFY2(text.contains(QLatin1String(expected)), expected);
}

void DossierTest::hostileDescription()
{
#ifndef Q_OS_LINUX
    QSKIP("watches file opens with inotify");
#else
    REQUIRE_POPPLER();
    // Holds style sheets and pictures for the description to refer to, away from the folder of the
    // PDF, where files are opened in the normal course.
    QTemporaryDir bait;
    QVERIFY(bait.isValid());
    for (const char *name : {"a.css", "b.css", "c.png", "d.png", "e.png"}) {
        QFile file(bait.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name).endsWith(".png") ? pngOf(Qt::red, QSize(20, 20))
                                                     : QByteArray("body { color: red; }"));
    }
    server->setRoute("/bait/", HttpsServer::Route::picture(pngOf(Qt::red, QSize(20, 20))));
    // Non-blocking, so that asking for events returns at once when there are none.
    const int watch = inotify_init1(IN_NONBLOCK);
    QVERIFY(watch >= 0);
    // Set up after the files were written, as creating them would count as opening them. A watch
    // on a folder reports opens of the files inside it.
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(bait.path()).constData(), IN_OPEN) >= 0);
    // Tells whether an open was reported since the last call, and takes the events read off the
    // queue.
    const auto opened = [watch] {
        char buffer[4096];
        return read(watch, buffer, sizeof buffer) > 0;
    };
    const auto at = [&bait](const char *name) {
        return bait.filePath(QLatin1String(name));
    };
    const auto fileUrl = [&at](const char *name) {
        return QUrl::fromLocalFile(at(name)).toString();
    };
    // The same server by HTTPS and, below, by plain HTTP, as the scheme should make no difference.
    const QString web = QString::fromLatin1(server->baseUrl()) + QLatin1String("/bait/");
    const QString plainWeb = QStringLiteral("http://%1/bait/").arg(server->hostAndPort());

    // The description points outward through style imports, links, images and table backgrounds,
    // as bare paths, file URLs and web addresses. The export must open none of them and still
    // print the text.
    Criminal c = record(QStringLiteral("Сидоров Пётр"), {"/p/small.png"});
    // The call with nine arguments fills in all places in one pass, so a percent sign inside an
    // inserted path is not taken for a place.
    c.description = QStringLiteral("<style>@import url(%1); p { background: url(%2) }</style>"
                                   "<link rel=\"stylesheet\" href=\"%3\">"
                                   "<p>Видный</p><img src=\"%4\"><img src=\"%5\">"
                                   "<img src=\"%6x.png\"><img src=\"%7y.png\">"
                                   "<table background=\"%8z.png\"><tr><td "
                                   "style=\"background-image: url(%9)\">ячейка</td></tr></table>")
                        .arg(at("a.css"), fileUrl("c.png"), fileUrl("b.css"), at("d.png"),
                             fileUrl("e.png"), web, plainWeb, web, fileUrl("d.png"));
    // The second description field takes the same kind of markup and must be treated alike.
    c.supplementaryDescription
        = QStringLiteral("<link rel=stylesheet href=\"%1a.css\"><img src=\"%2w.png\">")
              .arg(web, web);
    const QString pdf = dir.filePath(QStringLiteral("hostile.pdf"));
    QVERIFY(write({c}, pdf));
    // Asked before the test itself opens a file in the folder.
    QVERIFY2(!opened(), "a file named by the description was opened");
    // The photo of the record is the only thing that may be fetched.
    for (const HttpsServer::Request &request : server->requests())
        QCOMPARE(request.path, QByteArray("/p/small.png"));
    // The text itself is all there.
    const QString text = pageTexts(pdf).value(0);
    QVERIFY(text.contains(QStringLiteral("Видный")));
    QVERIFY(text.contains(QStringLiteral("ячейка")));

    // The watch does see an open.
    QFile control(at("c.png"));
    // Without this, a watch that reports nothing would make the check above pass too.
    QVERIFY(control.open(QIODevice::ReadOnly));
    QVERIFY(opened());
    close(watch);
#endif
}

void DossierTest::abortLeavesNothing()
{
    HttpsServer::Route slow = HttpsServer::Route::picture(pngOf(Qt::blue));
    slow.delayMs = 30000; // longer than any wait here: only a cancel ends it
    server->setRoute("/p/slow.png", slow);
    const QString path = dir.filePath(QStringLiteral("aborted.pdf"));
    QList<Criminal> records;
    // All five records wait for the same photo, so none of them can be completed.
    for (int i = 0; i < 5; ++i)
        records << record(QStringLiteral("Медленный %1").arg(i), {"/p/slow.png"});
    {
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QPdfWriter pdf(&file);
        DossierWriter writer(records, loader);
        QSignalSpy progress(&writer, &DossierWriter::progress);
        QSignalSpy finished(&writer, &DossierWriter::finished);
        QVERIFY(writer.start(&pdf));
        // Aborting earlier could miss the case this test is about, a transfer under way.
        QTRY_VERIFY(server->requestCount() > 0);
        writer.abort();
        // There is no wait in between: abort() has to send finished(false) before it returns.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!writer.isRunning());
        // Nobody wants the photos under way any more: their transfers stop.
        QTRY_COMPARE(loader->transfersUnderWay(), 0);
        // Drops what was written, so the temporary file goes when the QSaveFile is destroyed.
        file.cancelWriting();
    }
    QVERIFY(!QFile::exists(path));
    // The temporary file takes its name from the target, so the filter would find it as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("aborted")),
             QStringList());
}

// Drives export and print from the details dialog as a user would, by button, action and shortcut,
// and reads back the files.
void DossierTest::detailsDialog()
{
    REQUIRE_POPPLER();
    // Sets the locale for this test and puts the system's back on any way out, including the early
    // return of a failed check.
    const struct DefaultLocale
    {
        DefaultLocale() { QLocale::setDefault(QLocale(QStringLiteral("de_DE"))); }
        ~DefaultLocale() { QLocale::setDefault(QLocale::system()); }
    } germany;
    Criminal c = record(QStringLiteral("Иванов Иван Петрович"), {"/p/small.png"});
    CriminalDetailsDialog dialog(&c, thumbnails);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *print = dialog.findChild<QAction *>(QStringLiteral("actionPrint"));
    auto *exportPdf = dialog.findChild<QAction *>(QStringLiteral("actionExportPdf"));
    QVERIFY(print && exportPdf);
    QCOMPARE(print->text(), QStringLiteral("&Print…"));
    QCOMPARE(print->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    QCOMPARE(exportPdf->text(), QStringLiteral("Export as &PDF…"));

    // The button, reached with the keyboard.
    const QString saved = dir.filePath(QStringLiteral("details.pdf"));
    QString suggested;
    {
        // Has to exist before the key press: the file dialog opens inside keyClick(), which comes
        // back only when the export is over. The block ends this answerer before the next one with
        // the same title is made.
        ModalAnswerer answer(QStringLiteral("Export as PDF"), saveAs(saved, &suggested));
        auto *button = dialog.findChild<QAbstractButton *>(QStringLiteral("exportPdfButton"));
        QVERIFY(button);
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        // A screen reader must hear the text without the & of the mnemonic.
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Export as PDF…"));
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        QVERIFY(answer.answered());
    }
    // The suggestion is the name of the record plus the extension.
    QCOMPARE(suggested, QStringLiteral("Иванов Иван Петрович.pdf"));
    QVERIFY(pageTexts(saved).value(0).contains(c.name));
    QCOMPARE(pageCount(saved), 1);
    // The paper of the locale: A4 in Germany, Letter in the United States.
    QVERIFY(run(QStringLiteral("pdfinfo"), {saved}).contains(QStringLiteral("(A4)")));
    // Changed while the dialog stays open, so the paper has to be chosen at each export and not
    // when the dialog is built.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const QString letter = dir.filePath(QStringLiteral("details-letter.pdf"));
    {
        ModalAnswerer answer(QStringLiteral("Export as PDF"), saveAs(letter, &suggested));
        dialog.findChild<QAction *>(QStringLiteral("actionExportPdf"))->trigger();
        QVERIFY(answer.answered());
    }
    QVERIFY(run(QStringLiteral("pdfinfo"), {letter}).contains(QStringLiteral("(letter)")));

    // Ctrl+P, printed to a file.
    const QString printed = dir.filePath(QStringLiteral("details-printed.pdf"));
    {
        ModalAnswerer answer(QStringLiteral("Print Dossier"), printTo(printed));
        dialog.activateWindow();
        // Shortcuts work only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_P, Qt::ControlModifier);
        // On failure the message lists the titles of other dialogs that came up instead.
        QVERIFY2(answer.answered(), qPrintable(answer.otherTitles.join(",")));
    }
    QCOMPARE(pageCount(printed), 1);
    QVERIFY(pageTexts(printed).value(0).contains(c.name));
    QCOMPARE(images(printed).value(0).size, QSize(400, 300));
}

// Exports and prints the selected rows of a sorted table. The output must follow the order on the
// screen, not that of the model, and leave out rows that are not selected.
void DossierTest::resultWindow()
{
    REQUIRE_POPPLER();
    auto *dataLoader = new DataLoader(manager);
    // The name searched for is also the name suggested for a file with several records.
    dataLoader->name = QStringLiteral("Коваленко");
    auto *model = new CriminalDataModel(dataLoader);
    QList<Criminal> records;
    for (const QString &name : {QStringLiteral("Коваленко Борис"), QStringLiteral("Коваленко Анна"),
                                QStringLiteral("Коваленко Вера")})
        records << record(name, {"/p/0.png"});
    model->setCriminals(records, records.size());
    ResultDialog window(model, thumbnails);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *table = window.findChild<QTableView *>(QStringLiteral("tableView"));
    table->sortByColumn(1, Qt::DescendingOrder); // Вера, Борис, Анна
    // Rows 0 and 2 of the sorted view are records 2 and 1 of the model, so rows used without
    // mapping would export the wrong people.
    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto *exportPdf = window.findChild<QAction *>(QStringLiteral("actionExportPdf"));
    QVERIFY(exportPdf);

    const QString saved = dir.filePath(QStringLiteral("results.pdf"));
    QString suggested;
    {
        ModalAnswerer answer(QStringLiteral("Export as PDF"), saveAs(saved, &suggested));
        exportPdf->trigger();
        QVERIFY(answer.answered());
    }
    QCOMPARE(suggested, QStringLiteral("Коваленко.pdf"));
    const QStringList pages = pageTexts(saved);
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages.at(0).trimmed().startsWith(QStringLiteral("Коваленко Вера")));
    QVERIFY(pages.at(1).trimmed().startsWith(QStringLiteral("Коваленко Анна")));
    // The row between the two selected ones must not slip in.
    QVERIFY(!pages.join(QString()).contains(QStringLiteral("Борис")));

    // One row: named after the record; Ctrl+P prints it.
    table->selectionModel()->select(table->model()->index(1, 0),
                                    QItemSelectionModel::ClearAndSelect
                                        | QItemSelectionModel::Rows);
    // The path for printing the single row selected above, the middle one that the export left
    // out.
    const QString printed = dir.filePath(QStringLiteral("results-printed.pdf"));
    {
        ModalAnswerer answer(QStringLiteral("Print Dossier"), printTo(printed));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(table, Qt::Key_P, Qt::ControlModifier);
        QVERIFY(answer.answered());
    }
    QCOMPARE(pageTexts(printed).size(), 1);
    QVERIFY(pageTexts(printed).value(0).trimmed().startsWith(QStringLiteral("Коваленко Борис")));
}

// Presses Abort in the progress dialog of a full export and checks that the call returns false,
// quickly and without leaving files.
void DossierTest::abortFromProgress()
{
    HttpsServer::Route slow = HttpsServer::Route::picture(pngOf(Qt::blue));
    // Also the limit for the whole export below: waiting for even one of these photos would exceed
    // it.
    slow.delayMs = 2500;
    server->setRoute("/p/slow.png", slow);
    // A folder of its own, because the check at the end expects it to be completely empty, hidden
    // files included.
    QTemporaryDir target;
    const QString path = target.filePath(QStringLiteral("aborted.pdf"));
    QList<Criminal> records;
    for (int i = 0; i < 20; ++i)
        records << record(QStringLiteral("Медленный %1").arg(i), {"/p/slow.png", "/p/0.png"});
    QWidget parent;
    parent.show();
    QString suggested;
    // The two answerers serve one call: the file dialog comes first, then the progress dialog.
    ModalAnswerer save(QStringLiteral("Export as PDF"), saveAs(path, &suggested));
    QString progressText;
    bool hadBar = false;
    ModalAnswerer abort(QStringLiteral("Dossier"), [&](QWidget *dialog) {
        // Read before the button is pressed, after which the dialog may be gone.
        progressText = dialog->findChild<QLabel *>()->text();
        hadBar = dialog->findChild<QProgressBar *>();
        pressText(QStringLiteral("&Abort"))(dialog);
    });
    QElapsedTimer elapsed;
    elapsed.start();
    // Blocks until the export has ended. The last argument is the subject from which the file name
    // is suggested.
    QVERIFY(!DossierExport::exportPdf(&parent, records, loader, QStringLiteral("Медленный")));
    QVERIFY(save.answered());
    QVERIFY(abort.answered());
    QVERIFY(hadBar);
    QCOMPARE(progressText, QStringLiteral("Writing the PDF file…"));
    // Nothing of it is left, not even the temporary file beside it.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // Abort did not wait for the photos under way.
    QVERIFY(elapsed.elapsed() < 2500);
}

void DossierTest::failedExport()
{
    // Nobody, root included, creates files in /proc.
    const QString path = QStringLiteral("/proc/dossier.pdf");
    QWidget parent;
    parent.show();
    QString suggested;
    ModalAnswerer save(QStringLiteral("Export as PDF"), saveAs(path, &suggested));
    ModalAnswerer failed(QStringLiteral("Export Failed"),
                         ModalAnswerer::pressMessageBoxButton(QMessageBox::Ok));
    // A record without photos, so that nothing but the file can fail.
    QVERIFY(!DossierExport::exportPdf(&parent, {record(QStringLiteral("Х"), {})}, loader,
                                      QStringLiteral("Х")));
    QVERIFY(failed.answered());
    // The message names the file and ends with a reason, whose wording is left open.
    QVERIFY2(failed.seenText.startsWith(
                 QStringLiteral("The file /proc/dossier.pdf could not be written: ")),
             qPrintable(failed.seenText));
    QVERIFY(!QFile::exists(path));
}

// The country decides, not the language: French in Canada and Spanish in Mexico give Letter, while
// English in the United Kingdom gives A4. The C locale, which names no country, falls back to A4.
void DossierTest::paper_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("paper");
    QTest::newRow("United States") << "en_US" << int(QPageSize::Letter);
    QTest::newRow("Canada, French") << "fr_CA" << int(QPageSize::Letter);
    QTest::newRow("Mexico") << "es_MX" << int(QPageSize::Letter);
    QTest::newRow("United Kingdom") << "en_GB" << int(QPageSize::A4);
    QTest::newRow("Germany") << "de_DE" << int(QPageSize::A4);
    QTest::newRow("Russia") << "ru_RU" << int(QPageSize::A4);
    QTest::newRow("C") << "C" << int(QPageSize::A4);
}

void DossierTest::paper()
{
    QFETCH(QString, locale);
    QFETCH(int, paper);
    QCOMPARE(int(dossierPaper(QLocale(locale))), paper);
}

void DossierTest::fileName_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("expected");
    QTest::newRow("name") << "Иванов Иван"
                          << "Иванов Иван.pdf";
    // Nine characters that file systems forbid or treat specially, each replaced by one
    // underscore.
    QTest::newRow("separators") << "a/b\\c:d*e?f\"g<h>i|j"
                                << "a_b_c_d_e_f_g_h_i_j.pdf";
    // Tabs, line breaks and the invisible direction mark count as blanks; runs shrink to one and
    // the ends are trimmed, which leaves "x y z".
    QTest::newRow("controls and blanks") << " \tx\ny\u202e  z \r"
                                         << "x y z.pdf";
    // Dots go from both ends; a leading one would hide the file on Unix.
    QTest::newRow("dots") << "..hidden.."
                          << "hidden.pdf";
    // A subject with nothing in it still needs a usable name.
    QTest::newRow("empty") << ""
                           << "dossier.pdf";
    // NUL is a device name on Windows even with an extension, so a prefix is put before it.
    QTest::newRow("device") << "NUL"
                            << "dossierNUL.pdf";
    // The name is cut at 100 characters, and the extension comes on top of that.
    QTest::newRow("long") << QString(150, QLatin1Char('x'))
                          << QString(100, QLatin1Char('x')) + ".pdf";
    // The emoji takes two UTF-16 units, at positions 100 and 101. Cutting at 100 would leave half
    // of it, so the whole character goes and 99 remain.
    QTest::newRow("pair at the cut") << QString(99, QLatin1Char('x')) + QString::fromUtf8("😀")
                                     << QString(99, QLatin1Char('x')) + ".pdf";
}

void DossierTest::fileName()
{
    QFETCH(QString, subject);
    QFETCH(QString, expected);
    QCOMPARE(dossierFileName(subject), expected);
}

QTEST_MAIN(DossierTest)
#include "tst_dossier.moc"
