#include "resultdialog.h"
#include "ui_resultdialog.h"

#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "imageloader.h"
#include "servicetext.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

#include <utility>

ResultDialog::ResultDialog(CriminalDataModel *model, ImageLoader *imageLoader, QWidget *parent) :
    QDialog(parent), ui(new Ui::ResultDialog), imageLoader(imageLoader)
{
    setWindowFlags(Qt::Window);
    ui->setupUi(this);
    model->setParent(this);
    model->setThumbnailCache(imageLoader->thumbnails());

    connect(model, &CriminalDataModel::aboutToFetchMoreData, this,
            &ResultDialog::model_aboutToFetch);
    connect(model, &CriminalDataModel::fetchFailed, this, &ResultDialog::model_fetchFailed);
    connect(model, &CriminalDataModel::dataFeteched, ui->statusbar, &QStatusBar::clearMessage);
    connect(model, &CriminalDataModel::needImage, this, &ResultDialog::model_needsImage);
    connect(imageLoader, &ImageLoader::imageLoaded, this, &ResultDialog::loader_imageLoaded);

    ui->tableView->setModel(model);
    ui->tableView->installEventFilter(this);
    layoutColumns();

    // The first screen's thumbnails are on their way while the window paints its texts.
    model->askThumbnails(0, height() / ui->tableView->verticalHeader()->defaultSectionSize());

    // The next page is asked for while the user still has a screen of rows to read.
    QScrollBar *bar = ui->tableView->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ResultDialog::fetchAhead);
    connect(bar, &QScrollBar::rangeChanged, this, &ResultDialog::fetchAhead);
}

ResultDialog::~ResultDialog()
{
    delete ui;
}

bool ResultDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Return) {
        const QModelIndexList selected = ui->tableView->selectionModel()->selectedIndexes();
        if (!selected.isEmpty())
            on_tableView_doubleClicked(selected.first());
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void ResultDialog::resizeEvent(QResizeEvent *event)
{
    layoutColumns();
    QDialog::resizeEvent(event);
}

CriminalDataModel *ResultDialog::resultModel() const
{
    return static_cast<CriminalDataModel *>(ui->tableView->model());
}

void ResultDialog::layoutColumns()
{
    QTableView *table = ui->tableView;
    table->setColumnWidth(0, 150);
    int used = 0;
    for (int column = 0; column < 5; ++column)
        used += table->columnWidth(column);
    const int description = table->width() - 20 - used;
    if (description > 0)
        table->setColumnWidth(5, description);
}

void ResultDialog::on_tableView_doubleClicked(const QModelIndex &idx)
{
    Criminal *record = idx.isValid() ? resultModel()->criminal(idx.row()) : nullptr;
    if (!record)
        return;
    // Application-modal by its own settings; hidden, not deleted, when closed.
    auto *details = new CriminalDetailsDialog(record, imageLoader, this);
    details->show();
}

void ResultDialog::model_fetchFailed(const QString &error)
{
    ui->statusbar->showMessage(tr("Failed to fetch data: %1").arg(boundedText(error, kMessageTextLimit)), 10000);
}

void ResultDialog::model_aboutToFetch()
{
    ui->statusbar->showMessage(tr("Loading more data…"));
}

void ResultDialog::model_needsImage(int row, const QUrl &url, bool lookAhead)
{
    pendingImages.insert(url, row);
    if (lookAhead) {
        waitingLookAhead.append(url);
        startLookAhead();
        return;
    }
    shownInFlight.insert(url);
    imageLoader->loadImage(url, QNetworkRequest::NormalPriority, kThumbnailFit);
}

void ResultDialog::startLookAhead()
{
    // Rows not on screen yet wait until those on screen have their pictures, so that their
    // requests neither go first nor hold up the shown ones with connections of their own.
    if (!shownInFlight.isEmpty())
        return;
    const QList<QUrl> urls = std::exchange(waitingLookAhead, {});
    for (const QUrl &url : urls)
        if (pendingImages.contains(url))
            imageLoader->loadImage(url, QNetworkRequest::LowPriority, kThumbnailFit);
}

void ResultDialog::fetchAhead()
{
    QTableView *table = ui->tableView;
    QAbstractItemModel *model = table->model();
    if (!model || !model->canFetchMore(QModelIndex()) || !table->isVisible())
        return;
    const int rows = model->rowCount();
    if (rows == 0)
        return;
    const int firstShown = qMax(0, table->rowAt(0));
    int lastShown = table->rowAt(table->viewport()->height() - 1);
    if (lastShown < 0)
        lastShown = rows - 1;
    const int screen = lastShown - firstShown + 1;
    if (lastShown + screen >= rows - 1)
        model->fetchMore(QModelIndex());
}

void ResultDialog::loader_imageLoaded(const QUrl &url, const QPixmap &photo)
{
    const auto it = pendingImages.find(url);
    if (it == pendingImages.end())
        return;
    const int row = it.value();
    pendingImages.erase(it);
    if (shownInFlight.remove(url) && shownInFlight.isEmpty())
        startLookAhead();
    if (!photo.isNull())
        resultModel()->setPhoto(row, photo);
}
