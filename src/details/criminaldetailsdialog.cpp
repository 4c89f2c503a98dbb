#include "criminaldetailsdialog.h"
#include "ui_criminaldetailsdialog.h"

#include "criminal.h"
#include "dossierexport.h"
#include "htmltext.h"
#include "linklabel.h"
#include "photoviewdialog.h"
#include "safelinks.h"
#include "thumbnailcache.h"
#include "thumbnailprovider.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include <utility>

namespace {

// Tiles asked for per turn of the event loop beyond those in view: a record may have hundreds.
constexpr int tilesPerSlice = 16;

} // namespace

QPixmap brokenPhotoMark()
{
    // A torn picture frame: the photo exists but could not be shown.
    QPixmap mark(150, 150);
    mark.fill(Qt::transparent);
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 4));
    painter.setBrush(QColor(0xee, 0xee, 0xee));
    const QPolygonF left(
        QVector<QPointF> {{30, 35}, {78, 35}, {68, 60}, {82, 80}, {70, 115}, {30, 115}});
    const QPolygonF right(
        QVector<QPointF> {{86, 39}, {122, 39}, {122, 119}, {78, 119}, {90, 84}, {76, 64}});
    painter.drawPolygon(left);
    painter.drawPolygon(right);
    painter.setPen(QPen(QColor(0xc0, 0x30, 0x30), 6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(40, 125), QPointF(60, 145));
    painter.drawLine(QPointF(60, 125), QPointF(40, 145));
    return mark;
}

QString descriptionPage(const QString &description, const QString &supplementaryDescription)
{
    QString text = description;
    if (!supplementaryDescription.isEmpty())
        text += QLatin1String("<br/><br/><hr/>") + supplementaryDescription;
    text = hashBareBgcolors(text);
    return QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
                          "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n"
                          "<html><head><link rel=\"stylesheet\" type=\"text/css\" "
                          "href=\":/resources/style.css\"/></head><body>%1</body></html>")
        .arg(text);
}

CriminalDetailsDialog::CriminalDetailsDialog(Criminal *criminal, ThumbnailProvider *thumbnails,
                                             QWidget *parent) :
    QDialog(parent), ui(new Ui::CriminalDetailsDialog), criminal(criminal), thumbnails(thumbnails)
{
    setWindowFlags(Qt::Window);
    // Whatever it holds goes with it; the record stays in the result model.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    connect(ui->printButton, &QPushButton::clicked, ui->actionPrint, &QAction::trigger);
    connect(ui->exportPdfButton, &QPushButton::clicked, ui->actionExportPdf, &QAction::trigger);

    // Links and the page name come from the service: the browser does not follow links by
    // itself, the name is escaped into the label's markup, and both open only when safe.
    ui->descriptionTextBrowser->setOpenLinks(false);
    ui->descriptionTextBrowser->setOpenExternalLinks(false);
    ui->urlLinkLabel->setOpenExternalLinks(false);
    connect(ui->urlLinkLabel, &QLabel::linkActivated, this,
            [this](const QString &link) { openSafeLink(QUrl(link, QUrl::StrictMode), this); });
    ui->photosListWidget->viewport()->setCursor(Qt::PointingHandCursor);
    ui->photosListWidget->installEventFilter(this);
    connect(thumbnails, &ThumbnailProvider::thumbnailChanged, this,
            &CriminalDetailsDialog::thumbnailChanged);
    connect(ui->photosListWidget->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &CriminalDetailsDialog::askVisibleTiles);
    connect(ui->photosListWidget->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &CriminalDetailsDialog::askVisibleTiles);

    connect(ui->previousRecordButton, &QPushButton::clicked, this,
            &CriminalDetailsDialog::previousRecordRequested);
    connect(ui->nextRecordButton, &QPushButton::clicked, this,
            &CriminalDetailsDialog::nextRecordRequested);
    // Beside the buttons' own mnemonics, as a browser goes back and forth.
    const auto clickOn = [](QPushButton *button) {
        return [button] {
            if (button->isVisible() && button->isEnabled())
                button->click();
        };
    };
    new QShortcut(QKeySequence(QStringLiteral("Alt+Left")), this,
                  clickOn(ui->previousRecordButton));
    new QShortcut(QKeySequence(QStringLiteral("Alt+Right")), this, clickOn(ui->nextRecordButton));
    ui->previousRecordButton->hide();
    ui->nextRecordButton->hide();

    showRecord(criminal);
}

void CriminalDetailsDialog::setNavigation(bool previous, bool next)
{
    ui->previousRecordButton->show();
    ui->nextRecordButton->show();
    ui->previousRecordButton->setEnabled(previous);
    ui->nextRecordButton->setEnabled(next);
}

void CriminalDetailsDialog::showRecord(Criminal *record)
{
    // The record left behind lets go of the thumbnails still under way for it.
    cancelThumbnails();
    nextTile = 0;
    criminal = record;
    ui->photosListWidget->clear();
    ui->nameLineEdit->setText(criminal->name);
    ui->transliteratedNameLineEdit->setText(criminal->transliteratedName);
    ui->countryLineEdit->setText(criminal->country);
    ui->addressLineEdit->setText(criminal->address);
    ui->phoneLineEdit->setText(criminal->phone);
    for (QLineEdit *field : {ui->nameLineEdit, ui->transliteratedNameLineEdit, ui->countryLineEdit,
                             ui->addressLineEdit, ui->phoneLineEdit})
        field->setCursorPosition(0);
    ui->descriptionTextBrowser->setServiceHtml(
        descriptionPage(criminal->description, criminal->supplementaryDescription));
    ui->urlLinkLabel->setLink(criminal->pageUrl);

    const int n = criminal->photoUrls.size();
    ui->photosListWidget->setVisible(n > 0);
    // Every tile is clickable, whether its thumbnail came, failed or is still on its way.
    // Thumbnails come from the cache the result table shares, else from the photo host, asked
    // for a slice at a time; the full-size photos are the viewer's to fetch, when they are shown.
    const QSize tile = ui->photosListWidget->gridSize() - QSize(5, 0);
    for (int i = 0; i < n; i += 2) {
        const QUrl url = criminal->photoUrls.at(i);
        auto *item = new QListWidgetItem;
        item->setSizeHint(tile);
        item->setData(Qt::AccessibleTextRole, tileName(i / 2, false));
        ui->photosListWidget->insertItem(i / 2, item);
        tilesOfAddress[url].append(i / 2);
        const QPixmap cached = thumbnails ? thumbnails->cache()->find(url) : QPixmap();
        if (!cached.isNull())
            item->setData(Qt::DecorationRole, cached);
        else if (i == 0) // the table's placeholder until the first thumbnail arrives
            item->setData(Qt::DecorationRole, QPixmap(QStringLiteral(":/resources/nophoto.png")));
    }
    // Once the strip is laid out, so that the tiles in view are known.
    if (n > 0 && !slicePosted) {
        slicePosted = true;
        QTimer::singleShot(0, this, &CriminalDetailsDialog::askNextSlice);
    }
}

CriminalDetailsDialog::~CriminalDetailsDialog()
{
    if (thumbnails)
        disconnect(thumbnails, nullptr, this, nullptr);
    cancelThumbnails();
    delete ui;
}

// Nobody else may want this record's thumbnails: what is still under way stops.
void CriminalDetailsDialog::cancelThumbnails()
{
    // Forgotten first: the cancel is announced, and this dialog is not to ask again.
    const QList<QUrl> urls = std::exchange(tilesOfAddress, {}).keys();
    if (!thumbnails)
        return;
    for (const QUrl &url : urls)
        if (thumbnails->state(url) == ThumbnailProvider::Loading)
            thumbnails->cancel(url);
}

bool CriminalDetailsDialog::tileVisible(int tile) const
{
    const QListWidget *strip = ui->photosListWidget;
    return strip->isVisible()
        && strip->visualItemRect(strip->item(tile)).intersects(strip->viewport()->rect());
}

void CriminalDetailsDialog::showTile(int tile, bool visible)
{
    if (!thumbnails)
        return;
    QListWidgetItem *item = ui->photosListWidget->item(tile);
    const QUrl &url = criminal->photoUrls.at(2 * tile);
    const QPixmap pixmap = thumbnails->thumbnail(
        url, visible ? ThumbnailProvider::Shown : ThumbnailProvider::LookAhead);
    const bool failed = pixmap.isNull() && thumbnails->state(url) == ThumbnailProvider::Failed;
    if (!pixmap.isNull())
        item->setData(Qt::DecorationRole, pixmap);
    else if (failed)
        item->setData(Qt::DecorationRole, brokenPhotoMark());
    item->setData(Qt::AccessibleTextRole, tileName(tile, failed));
}

void CriminalDetailsDialog::askVisibleTiles()
{
    const QListWidget *strip = ui->photosListWidget;
    if (!strip->isVisible())
        return;
    const int first = qMax(0, strip->row(strip->itemAt(strip->viewport()->rect().topLeft())));
    for (int tile = first; tile < strip->count(); ++tile) {
        if (!tileVisible(tile))
            break;
        showTile(tile, true);
    }
}

void CriminalDetailsDialog::askNextSlice()
{
    slicePosted = false;
    askVisibleTiles();
    const int count = ui->photosListWidget->count();
    const int end = qMin(count, nextTile + tilesPerSlice);
    for (; nextTile < end; ++nextTile)
        showTile(nextTile, tileVisible(nextTile));
    if (nextTile < count) {
        slicePosted = true;
        QTimer::singleShot(0, this, &CriminalDetailsDialog::askNextSlice);
    }
}

void CriminalDetailsDialog::thumbnailChanged(const QUrl &url)
{
    const auto it = tilesOfAddress.constFind(url);
    if (it == tilesOfAddress.constEnd())
        return;
    for (int tile : it.value()) {
        // Not asked for by this dialog yet: its slice comes.
        if (tile >= nextTile)
            continue;
        showTile(tile, tileVisible(tile));
    }
}

bool CriminalDetailsDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
        const QModelIndexList selected = ui->photosListWidget->selectionModel()->selectedIndexes();
        if (!selected.isEmpty())
            on_photosListWidget_clicked(selected.first());
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void CriminalDetailsDialog::on_photosListWidget_clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    QList<QUrl> fullSize;
    for (int i = 1; i < criminal->photoUrls.size(); i += 2)
        fullSize.append(criminal->photoUrls.at(i));
    if (!thumbnails)
        return;
    PhotoViewDialog viewer(fullSize, index.row(), thumbnails->imageLoader(), this);
    viewer.setSubject(criminal->name);
    viewer.exec();
}

void CriminalDetailsDialog::on_actionPrint_triggered()
{
    if (thumbnails)
        DossierExport::print(this, {*criminal}, thumbnails->imageLoader(), criminal->name);
}

void CriminalDetailsDialog::on_actionExportPdf_triggered()
{
    if (thumbnails)
        DossierExport::exportPdf(this, {*criminal}, thumbnails->imageLoader(), criminal->name);
}

QString CriminalDetailsDialog::tileName(int photo, bool failed) const
{
    const QString count = QString::number(criminal->photoUrls.size() / 2);
    const QString number = QString::number(photo + 1);
    return failed ? tr("Photo %1 of %2 could not be loaded").arg(number, count)
                  : tr("Photo %1 of %2").arg(number, count);
}
