#include "criminaldetailsdialog.h"
#include "ui_criminaldetailsdialog.h"

#include "criminal.h"
#include "dossierexport.h"
#include "htmltext.h"
#include "imageloader.h"
#include "linklabel.h"
#include "photoviewdialog.h"
#include "safelinks.h"
#include "thumbnailcache.h"

#include <QKeyEvent>
#include <QPainter>
#include <QShortcut>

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

CriminalDetailsDialog::CriminalDetailsDialog(Criminal *criminal, ImageLoader *imageLoader,
                                             QWidget *parent) :
    QDialog(parent), ui(new Ui::CriminalDetailsDialog), criminal(criminal), imageLoader(imageLoader)
{
    setWindowFlags(Qt::Window);
    // Whatever it holds goes with it; the record stays in the result model.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    connect(imageLoader, &ImageLoader::imageLoaded, this, &CriminalDetailsDialog::imageLoaded);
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
    criminal = record;
    pendingImages.clear();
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
    // Thumbnails come from the cache the result table shares, else from the photo host; the
    // full-size photos are the viewer's to fetch, when they are shown.
    const QSize tile = ui->photosListWidget->gridSize() - QSize(5, 0);
    ThumbnailCache *thumbnails = imageLoader->thumbnails();
    for (int i = 0; i < n; i += 2) {
        const QUrl &url = criminal->photoUrls.at(i);
        auto *item = new QListWidgetItem;
        item->setSizeHint(tile);
        item->setData(Qt::AccessibleTextRole, tileName(i / 2, false));
        ui->photosListWidget->insertItem(i / 2, item);
        const QPixmap cached = thumbnails->find(url);
        if (!cached.isNull()) {
            item->setData(Qt::DecorationRole, cached);
            continue;
        }
        // The table's placeholder until the first thumbnail arrives.
        if (i == 0)
            item->setData(Qt::DecorationRole, QPixmap(QStringLiteral(":/resources/nophoto.png")));
        pendingImages.insert(url, i);
        imageLoader->loadImage(url, QNetworkRequest::HighPriority, kThumbnailFit);
    }
}

CriminalDetailsDialog::~CriminalDetailsDialog()
{
    delete ui;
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
    PhotoViewDialog viewer(fullSize, index.row(), imageLoader, this);
    viewer.setSubject(criminal->name);
    viewer.exec();
}

void CriminalDetailsDialog::on_actionPrint_triggered()
{
    DossierExport::print(this, {*criminal}, imageLoader, criminal->name);
}

void CriminalDetailsDialog::on_actionExportPdf_triggered()
{
    DossierExport::exportPdf(this, {*criminal}, imageLoader, criminal->name);
}

QString CriminalDetailsDialog::tileName(int photo, bool failed) const
{
    const QString count = QString::number(criminal->photoUrls.size() / 2);
    const QString number = QString::number(photo + 1);
    return failed ? tr("Photo %1 of %2 could not be loaded").arg(number, count)
                  : tr("Photo %1 of %2").arg(number, count);
}

void CriminalDetailsDialog::imageLoaded(const QUrl &url, const QPixmap &photo)
{
    const auto it = pendingImages.find(url);
    if (it == pendingImages.end())
        return;
    const int position = it.value();
    pendingImages.erase(it);
    if (!photo.isNull())
        imageLoader->thumbnails()->insert(url, photo);
    if (QListWidgetItem *item = ui->photosListWidget->item(position / 2)) {
        item->setData(Qt::DecorationRole, photo.isNull() ? brokenPhotoMark() : photo);
        item->setData(Qt::AccessibleTextRole, tileName(position / 2, photo.isNull()));
    }
}
