/*
 * Keeps a list of photo slots parallel to the list of addresses and shows the slot at current. A
 * change of photo, or the arrival of the current one, goes through showCurrentPhoto, which clamps
 * the index, drops distant slots, requests nearby ones and sets buttons and texts. It ends in
 * showScaled, which hands the picture to the label at the scale from effectiveScale. Zoom commands
 * meet in setZoom, and zoomFactor carries over from photo to photo. Two free functions derive the
 * suggested file name from the address and the bytes.
 */
#include "photoviewdialog.h"
#include "ui_photoviewdialog.h"

#include "livelabel.h"
#include "servicetext.h"

#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStandardPaths>
#include <QWheelEvent>

namespace {

constexpr double zoomStep = 1.25;
constexpr double minZoom = 1.0 / 16;
constexpr double maxZoom = 16;

} // namespace

QByteArray pictureFormat(const QByteArray &data)
{
    QBuffer buffer;
    // The bytes must be set before the buffer is opened, since an open QBuffer ignores setData.
    // Content that no image plugin recognises gives an empty format, which photoFileName turns
    // into a name without an extension.
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.format().toLower();
}

QString photoFileName(const QUrl &url, const QByteArray &format)
{
    QString name = url.fileName();
    // QUrl::fileName decodes percent escapes, so the characters are checked after decoding:
    // "a%3Fb.png" arrives as "a?b.png" and its stem becomes "a_b".
    for (QChar &c : name) {
        if (!c.isPrint() || QStringLiteral("\\/:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // The server's extension may name any kind of file; the bytes are the picture they decoded
    // as, whatever the address says.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // "trip.php" is cut to "trip" and, with the format "jpeg", ends as "trip.jpg".
    if (dot > 0)
        name.truncate(dot);
    // The limit of 120 applies before the extension is added, so a long name does not lose it.
    name = name.left(120).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("photo");
    QByteArray extension = format.toLower();
    if (extension == "jpeg")
        extension = "jpg";
    else if (extension == "tiff")
        extension = "tif";
    // A format with any other character, such as "svg+xml", adds no extension.
    for (const char c : qAsConst(extension)) {
        if (!QChar::isLetterOrNumber(uchar(c)))
            return name;
    }
    return extension.isEmpty() ? name : name + QLatin1Char('.') + QString::fromLatin1(extension);
}

PhotoViewDialog::PhotoViewDialog(const QList<QUrl> &photoUrls, int current,
                                 ImageLoader *imageLoader, QWidget *parent) :
    QDialog(parent),
    ui(new Ui::PhotoViewDialog),
    imageLoader(imageLoader),
    urls(photoUrls),
    photos(size_t(photoUrls.size())),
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
    // On an available area of 1920 by 1040 this gives 1440 by 780, raised to the layout's minimum;
    // the next line keeps it within the area.
    const QSize size = (available.size() * 3 / 4).expandedTo(minimumSizeHint());
    resize(size.boundedTo(available.size()));
    move(available.center() - rect().center());

    showCurrentPhoto();
}

PhotoViewDialog::~PhotoViewDialog()
{
    delete ui;
}

void PhotoViewDialog::on_prevButton_clicked()
{
    // The index may step outside the list here; showCurrentPhoto clamps it before use.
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

// Skips a photo that is under way, decoded or failed, and an index outside the list, so
// showCurrentPhoto can call it freely for both neighbours. The callback keeps the index, which
// stays valid because photos is not resized after construction.
void PhotoViewDialog::fetch(int index, bool shownNow)
{
    if (index < 0 || index >= int(photos.size()))
        return;
    Photo &photo = photos[size_t(index)];
    if (photo.request.isPending() || !photo.image.isNull() || photo.failed)
        return;
    photo.request = imageLoader->loadPhoto(
        urls.at(index), shownNow ? QNetworkRequest::HighPriority : QNetworkRequest::LowPriority,
        [this, index](const QPixmap &image, const QByteArray &data) {
            photoArrived(index, data, image);
        });
}

void PhotoViewDialog::photoArrived(int index, const QByteArray &data, const QPixmap &image)
{
    Photo &photo = photos[size_t(index)];
    // The failed flag is set before showCurrentPhoto runs, whose fetch would otherwise see a null
    // image and could request the same photo again. A neighbour's arrival just fills its slot.
    photo.failed = image.isNull();
    photo.data = data;
    photo.image = image;
    if (index == current)
        showCurrentPhoto();
}

void PhotoViewDialog::showCurrentPhoto()
{
    const int count = int(photos.size());
    current = qBound(0, current, qMax(count - 1, 0));
    ui->prevButton->setEnabled(current > 0);
    ui->nextButton->setEnabled(current < count - 1);
    setWindowTitle(count > 0 ? tr("Photos – %1 / %2").arg(current + 1).arg(count) : tr("Photos"));

    // Only the photo shown and its neighbours keep theirs, or are still fetched.
    for (int i = 0; i < count; ++i) {
        if (qAbs(i - current) > 1) {
            Photo &photo = photos[size_t(i)];
            photo.request.cancel();
            photo.data.clear();
            // The image and the failed flag are both reset, as either would make fetch skip this
            // slot later.
            photo.image = QPixmap();
            photo.failed = false; // asked again when it is shown again
        }
    }
    fetch(current, true);
    fetch(current + 1, false);
    fetch(current - 1, false);

    // Emptied first, so the failure and loading branches leave it null; that null then disables
    // Save and Copy and stops showScaled from replacing the text with a picture.
    shown = QPixmap();
    if (count == 0 || photos.at(size_t(current)).failed) {
        ui->photoLabel->setText(tr("The photo could not be loaded."));
    } else if (photos.at(size_t(current)).image.isNull()) {
        ui->photoLabel->setText(tr("Loading the photo…"));
    } else {
        shown = photos.at(size_t(current)).image;
    }
    ui->saveButton->setEnabled(!shown.isNull());
    ui->copyButton->setEnabled(!shown.isNull());
    // Has to follow setText, because it copies the label's text into the accessible description.
    namePicture();
    showScaled();
}

void PhotoViewDialog::setSubject(const QString &name)
{
    subject = boundedText(name, kMessageTextLimit).simplified();
    namePicture();
}

void PhotoViewDialog::namePicture()
{
    const int count = photos.size();
    const QString number = QString::number(current + 1);
    const QString total = QString::number(count);
    // The texts are filled by one arg call, so a percent sign and digit in the subject are not
    // taken for a placeholder.
    QString name;
    if (count == 0)
        name = tr("No photo");
    else if (subject.isEmpty())
        name = tr("Photo %1 of %2").arg(number, total);
    else
        name = tr("%1, photo %2 of %3").arg(subject, number, total);
    ui->photoLabel->setAccessibleName(name);
    // While a text stands in for the picture, the reader hears it too.
    ui->photoLabel->setAccessibleDescription(shown.isNull() ? ui->photoLabel->text() : QString());
}

// Resolves a zoomFactor of 0 to an actual scale, so zoomIn and zoomOut start from what is on the
// screen. A 4000 by 3000 photo in a room of 1000 by 600 gives min(1, 0.25, 0.2) = 0.2; one step in
// makes that 0.25. The limit of 1 keeps fitting from enlarging a small photo.
double PhotoViewDialog::effectiveScale() const
{
    if (shown.isNull())
        return 1;
    if (zoomFactor > 0)
        return zoomFactor;
    // This is the viewport's size without scroll bars, so bars appearing or vanishing do not
    // change the fitted scale.
    const QSize room = ui->scrollArea->maximumViewportSize();
    return qMin(1.0,
                qMin(double(room.width()) / shown.width(), double(room.height()) / shown.height()));
}

void PhotoViewDialog::showScaled()
{
    if (shown.isNull()) {
        ui->zoomLabel->setLiveText(QString());
        return;
    }
    const double scale = effectiveScale();
    ui->photoLabel->setPhoto(shown, scale);
    ui->zoomLabel->setLiveText(QStringLiteral("%1 %").arg(qRound(scale * 100)));
}

void PhotoViewDialog::setZoom(double factor)
{
    // Zero and negative factors select fitting; others are held between 1/16 and 16, so repeated
    // steps stop at the ends.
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

void PhotoViewDialog::keyPressEvent(QKeyEvent *event)
{
    // The scroll area takes no focus (Left and Right turn the photos): its keys come here.
    QScrollBar *vertical = ui->scrollArea->verticalScrollBar();
    QScrollBar *horizontal = ui->scrollArea->horizontalScrollBar();
    const bool control = event->modifiers() & Qt::ControlModifier;
    QScrollBar *bar = nullptr;
    QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Up:
        bar = vertical, action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Down:
        bar = vertical, action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        bar = vertical, action = QAbstractSlider::SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        bar = vertical, action = QAbstractSlider::SliderPageStepAdd;
        break;
    case Qt::Key_Left:
        // Without Ctrl, bar stays null and the key goes on to QDialog.
        if (control)
            bar = horizontal, action = QAbstractSlider::SliderSingleStepSub;
        break;
    case Qt::Key_Right:
        if (control)
            bar = horizontal, action = QAbstractSlider::SliderSingleStepAdd;
        break;
    case Qt::Key_Home:
        bar = horizontal, action = QAbstractSlider::SliderToMinimum;
        break;
    case Qt::Key_End:
        bar = horizontal, action = QAbstractSlider::SliderToMaximum;
        break;
    default:
        break;
    }
    if (bar) {
        bar->triggerAction(action);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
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
            // Consumed even when the vertical delta is 0, so the scroll area does not scroll while
            // Ctrl is held.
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
    // Taken before the file dialog, whose event loop can deliver photoArrived; the copy keeps the
    // bytes that belong to the suggested name.
    const QByteArray data = photos.at(size_t(current)).data;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save Photo"),
        folder + QLatin1Char('/') + photoFileName(urls.at(current), pictureFormat(data)));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failure on the
    // way leaves an existing file as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit())
        return;
    QMessageBox box(QMessageBox::Warning, tr("Error"), tr("The photo could not be saved."),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.setDetailedText(boundedText(file.errorString(), kDetailsTextLimit));
    box.exec();
}
