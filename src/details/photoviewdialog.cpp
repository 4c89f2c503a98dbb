#include "photoviewdialog.h"
#include "ui_photoviewdialog.h"

#include "imageloader.h"
#include "servicetext.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QWheelEvent>

namespace {

constexpr qint64 maxPhotoBytes = 32 * 1024 * 1024;
constexpr double zoomStep = 1.25;
constexpr double minZoom = 1.0 / 16;
constexpr double maxZoom = 16;

QPointer<QNetworkAccessManager> &programManager()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

} // namespace

QString photoFileName(const QUrl &url)
{
    QString name = url.fileName();
    for (QChar &c : name) {
        if (!c.isPrint() || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.left(120).trimmed();
    return name.isEmpty() ? QStringLiteral("photo.jpg") : name;
}

PhotoViewDialog::PhotoViewDialog(const QList<QUrl> &photoUrls, int current, QWidget *parent,
                                 QNetworkAccessManager *manager) :
    QDialog(parent),
    ui(new Ui::PhotoViewDialog),
    manager(manager                ? manager
                : programManager() ? programManager().data()
                                   : new QNetworkAccessManager(this)),
    urls(photoUrls),
    photos(photoUrls.size()),
    current(qBound(0, current, qMax(photoUrls.size() - 1, 0)))
{
    ui->setupUi(this);
    ui->photoLabel->setWordWrap(true);
    ui->photoLabel->setTextFormat(Qt::PlainText);
    ui->scrollArea->viewport()->installEventFilter(this);

    // The buttons keep their mnemonics; the usual keys come on top.
    const struct
    {
        QKeySequence key;
        void (PhotoViewDialog::*slot)();
    } keys[] = {{QKeySequence::Save, &PhotoViewDialog::savePhoto},
                {QKeySequence::Copy, &PhotoViewDialog::copyPhoto},
                {QKeySequence(Qt::Key_Plus), &PhotoViewDialog::zoomIn},
                {QKeySequence(Qt::Key_Equal), &PhotoViewDialog::zoomIn},
                {QKeySequence::ZoomIn, &PhotoViewDialog::zoomIn},
                {QKeySequence(Qt::Key_Minus), &PhotoViewDialog::zoomOut},
                {QKeySequence::ZoomOut, &PhotoViewDialog::zoomOut},
                {QKeySequence(Qt::Key_0), &PhotoViewDialog::fitToWindow},
                {QKeySequence(Qt::Key_1), &PhotoViewDialog::actualSize}};
    for (const auto &key : keys)
        connect(new QShortcut(key.key, this), &QShortcut::activated, this, key.slot);

    // Sized once from the screen, so the arrows stay where they are from photo to photo.
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    const QSize size = (available.size() * 3 / 4).expandedTo(minimumSizeHint());
    resize(size.boundedTo(available.size()));
    move(available.center() - rect().center());

    showCurrentPhoto();
}

void PhotoViewDialog::setProgramManager(QNetworkAccessManager *manager)
{
    programManager() = manager;
}

PhotoViewDialog::~PhotoViewDialog()
{
    // Nobody will show these any more.
    for (const Photo &photo : qAsConst(photos)) {
        if (!photo.reply)
            continue;
        disconnect(photo.reply, nullptr, this, nullptr);
        photo.reply->abort();
        photo.reply->deleteLater();
    }
    delete ui;
}

void PhotoViewDialog::on_prevButton_clicked()
{
    --current;
    showCurrentPhoto();
}

void PhotoViewDialog::on_nextButton_clicked()
{
    ++current;
    showCurrentPhoto();
}

void PhotoViewDialog::on_saveButton_clicked()
{
    savePhoto();
}

void PhotoViewDialog::on_copyButton_clicked()
{
    copyPhoto();
}

void PhotoViewDialog::fetch(int index, bool shownNow)
{
    if (index < 0 || index >= photos.size())
        return;
    Photo &photo = photos[index];
    if (photo.reply) {
        photo.reply->setProperty("shownNow", shownNow);
        return;
    }
    if (!photo.data.isEmpty() || photo.failed)
        return;
    QNetworkRequest request(urls.at(index));
    request.setPriority(shownNow ? QNetworkRequest::HighPriority : QNetworkRequest::LowPriority);
    // The photo host may redirect, but never from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(10);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    QNetworkReply *reply = manager->get(request);
    photo.reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxPhotoBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, index] { photoFetched(reply, index); });
}

void PhotoViewDialog::photoFetched(QNetworkReply *reply, int index)
{
    reply->deleteLater();
    Photo &photo = photos[index];
    photo.reply = nullptr;
    const QByteArray data
        = reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= maxPhotoBytes
        ? reply->readAll()
        : QByteArray();
    photo.failed = data.isEmpty();
    // Only the photo shown and its neighbours keep their bytes.
    if (qAbs(index - current) <= 1)
        photo.data = data;
    if (index == current)
        showCurrentPhoto();
}

void PhotoViewDialog::showCurrentPhoto()
{
    const int count = photos.size();
    current = qBound(0, current, qMax(count - 1, 0));
    ui->prevButton->setEnabled(current > 0);
    ui->nextButton->setEnabled(current < count - 1);
    setWindowTitle(count > 0 ? tr("Photos – %1 / %2").arg(current + 1).arg(count) : tr("Photos"));

    for (int i = 0; i < count; ++i) {
        if (qAbs(i - current) > 1) {
            photos[i].data.clear();
            photos[i].failed = false; // asked again when it is shown again
        }
    }
    fetch(current, true);
    fetch(current + 1, false);
    fetch(current - 1, false);

    shown = QPixmap();
    if (count == 0 || photos.at(current).failed) {
        ui->photoLabel->setText(tr("The photo could not be loaded."));
    } else if (photos.at(current).data.isEmpty()) {
        ui->photoLabel->setText(tr("Loading the photo…"));
    } else {
        shown = decodeGuardedImage(photos.at(current).data);
        if (shown.isNull())
            ui->photoLabel->setText(tr("The photo could not be loaded."));
    }
    ui->saveButton->setEnabled(!shown.isNull());
    ui->copyButton->setEnabled(!shown.isNull());
    showScaled();
}

double PhotoViewDialog::effectiveScale() const
{
    if (shown.isNull())
        return 1;
    if (zoomFactor > 0)
        return zoomFactor;
    const QSize room = ui->scrollArea->maximumViewportSize();
    return qMin(1.0,
                qMin(double(room.width()) / shown.width(), double(room.height()) / shown.height()));
}

void PhotoViewDialog::showScaled()
{
    if (shown.isNull()) {
        ui->zoomLabel->clear();
        return;
    }
    const double scale = effectiveScale();
    const QSize size = (QSizeF(shown.size()) * scale).toSize().expandedTo(QSize(1, 1));
    ui->photoLabel->setPixmap(
        size == shown.size() ? shown
                             : shown.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    ui->zoomLabel->setText(QStringLiteral("%1 %").arg(qRound(scale * 100)));
}

void PhotoViewDialog::setZoom(double factor)
{
    zoomFactor = factor > 0 ? qBound(minZoom, factor, maxZoom) : 0;
    showScaled();
}

void PhotoViewDialog::zoomIn()
{
    setZoom(effectiveScale() * zoomStep);
}

void PhotoViewDialog::zoomOut()
{
    setZoom(effectiveScale() / zoomStep);
}

void PhotoViewDialog::fitToWindow()
{
    setZoom(0);
}

void PhotoViewDialog::actualSize()
{
    setZoom(1);
}

void PhotoViewDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (zoomFactor == 0)
        showScaled();
}

bool PhotoViewDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            if (wheel->angleDelta().y() > 0)
                zoomIn();
            else if (wheel->angleDelta().y() < 0)
                zoomOut();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void PhotoViewDialog::copyPhoto()
{
    if (!shown.isNull())
        QGuiApplication::clipboard()->setPixmap(shown);
}

void PhotoViewDialog::savePhoto()
{
    if (shown.isNull())
        return;
    const QByteArray data = photos.at(current).data;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Photo"), folder + QLatin1Char('/') + photoFileName(urls.at(current)));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return;
    QMessageBox box(QMessageBox::Warning, tr("Error"), tr("The photo could not be saved."),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(boundedText(file.errorString(), kDetailsTextLimit));
    box.exec();
}
