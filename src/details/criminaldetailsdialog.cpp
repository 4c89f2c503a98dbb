#include "criminaldetailsdialog.h"
#include "ui_criminaldetailsdialog.h"

#include "criminal.h"
#include "htmltext.h"
#include "imageloader.h"
#include "photoviewdialog.h"
#include "safelinks.h"
#include "thumbnailcache.h"

#include <QKeyEvent>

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
    // Its full-size photos go with it; the record stays in the result model.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    connect(imageLoader, &ImageLoader::imageLoaded, this, &CriminalDetailsDialog::imageLoaded);

    ui->nameLineEdit->setText(criminal->name);
    ui->transliteratedNameLineEdit->setText(criminal->transliteratedName);
    ui->countryLineEdit->setText(criminal->country);
    ui->addressLineEdit->setText(criminal->address);
    ui->phoneLineEdit->setText(criminal->phone);
    ui->descriptionTextBrowser->setServiceHtml(
        descriptionPage(criminal->description, criminal->supplementaryDescription));

    // Links and the page name come from the service: the browser does not follow links by
    // itself, the name is escaped into the label's markup, and both open only when safe.
    ui->descriptionTextBrowser->setOpenLinks(false);
    ui->descriptionTextBrowser->setOpenExternalLinks(false);
    ui->urlLinkLabel->setOpenExternalLinks(false);
    ui->urlLinkLabel->setText(linkMarkup(criminal->pageUrl));
    connect(ui->urlLinkLabel, &QLabel::linkActivated, this,
            [](const QString &link) { openSafeLink(QUrl(link, QUrl::StrictMode)); });

    const int n = criminal->photoUrls.size();
    if (n == 0) {
        ui->photosListWidget->hide();
        return;
    }
    fullSizePhotos.reserve(n / 2);
    ThumbnailCache *thumbnails = imageLoader->thumbnails();
    for (int i = 0; i < n; ++i) {
        const QUrl &url = criminal->photoUrls.at(i);
        // Even positions are the strip's thumbnails, odd ones the viewer's full-size photos.
        if (i % 2) {
            fullSizePhotos.append(QPixmap());
            pendingImages.insert(url, i);
            imageLoader->loadImage(url, QNetworkRequest::LowPriority);
            continue;
        }
        auto *item = new QListWidgetItem;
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
    ui->photosListWidget->installEventFilter(this);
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
    // A snapshot: photos that arrive later do not reach an open viewer.
    const QList<QPixmap> fullSize = fullSizePhotos;
    PhotoViewDialog viewer(&fullSize, index.row(), this);
    viewer.exec();
}

void CriminalDetailsDialog::imageLoaded(const QUrl &url, const QPixmap &photo)
{
    const auto it = pendingImages.find(url);
    if (it == pendingImages.end())
        return;
    const int position = it.value();
    pendingImages.erase(it);
    if (position % 2) {
        if (position / 2 < fullSizePhotos.size())
            fullSizePhotos[position / 2] = photo;
        return;
    }
    if (photo.isNull())
        return;
    imageLoader->thumbnails()->insert(url, photo);
    if (QListWidgetItem *item = ui->photosListWidget->item(position / 2))
        item->setData(Qt::DecorationRole, photo);
}
