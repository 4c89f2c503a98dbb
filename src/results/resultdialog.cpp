/*
 * Shows a search's hits in a table and lets the user sort, filter, open, copy, print and export
 * them. Rows come page by page into a model that the window owns; a proxy over it sorts and
 * filters, and the table shows the proxy. Table positions are therefore proxy rows, while records,
 * texts and exports are looked up by source row, so each path maps from one to the other first.
 * The model's signals drive a loading, failed or idle status, the count label, the Retry button
 * and further fetches. Scrolling, "Only new", the details window, Load All and a full export all
 * load more through the model's fetchMore(). The layout is restored while the window is built and
 * saved when it is destroyed.
 */
#include "resultdialog.h"
#include "ui_resultdialog.h"

#include "accessibility.h"
#include "appsettings.h"
#include "criminaldatamodel.h"
#include "criminaldetailsdialog.h"
#include "dossierexport.h"
#include "livelabel.h"
#include "recordexport.h"
#include "resultproxymodel.h"
#include "safelinks.h"
#include "servicetext.h"
#include "thumbnailprovider.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The column constants are logical numbers: they keep their meaning when the user drags a section
// elsewhere, whereas the order shown has to be asked of the header.
constexpr int photoColumn = 0;
constexpr int descriptionColumn = 5;
constexpr int cascadeOffset = 32;
constexpr int loadAllQuestionAbove = 10000; // hits; more take long and much memory
constexpr int measuredRows = 50; // enough rows to judge a column's width by
constexpr int countryColumn = 2;
constexpr int phoneColumn = 4;
// Widest the name and address columns get from their contents (they may wrap); the country and
// phone columns take whatever their texts need.
constexpr int widthLimits[] = {150, 320, 0, 220, 0};
constexpr int firstWindowRows = 4; // rows a first window shows, screen permitting

// The margins of a shown window's frame; none before the window manager has framed it.
QMargins frameMargins(const QWidget *window)
{
    if (!window || !window->isVisible())
        return QMargins();
    // With the frame's left edge at x = 100 and the contents starting at x = 108, the left margin
    // is 8. restoreLayout() takes these margins off the screen's area, because setGeometry()
    // places the contents without the frame.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

// Draws the thumbnails as they are: the selection's tint would cover the faces.
class ResultItemDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        // Cells without a picture take the style's normal path, selection tint included.
        if (!(opt.features & QStyleOptionViewItem::HasDecoration) || opt.icon.isNull()) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        // The picture's place is asked for while the option still has its decoration; once that is
        // removed the style would lay the item out without room for it.
        const QRect picture
            = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &opt, widget);
        const QIcon icon = opt.icon;
        // The style now draws the background, selection and focus without the picture, which is
        // then painted on top. QIcon::Normal keeps it from getting the look of a selected icon.
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        icon.paint(painter, picture, opt.decorationAlignment, QIcon::Normal, QIcon::Off);
    }
};

} // namespace

// A guarded pointer: it turns null by itself when that window is destroyed, so restoreLayout() can
// test it without the windows having to sign off.
QPointer<ResultDialog> ResultDialog::lastOpened;

// Holds the window back until none of the first screen's thumbnails is loading any more, at most
// maxWaitMs milliseconds. With no provider, or with nothing loading, it is shown at once.
void ResultDialog::showWhenFirstScreenReady(int maxWaitMs)
{
    const auto ready = [this] {
        // Just the Loading state holds the window back, so a picture that ended in another state,
        // a failed one for instance, does not use up the whole wait.
        return !thumbnails
               || std::none_of(firstScreenThumbnails.cbegin(), firstScreenThumbnails.cend(),
                               [this](const QUrl &url) {
                                   return thumbnails->state(url) == ThumbnailProvider::Loading;
                               });
    };
    if (ready()) {
        show();
        return;
    }
    // Whichever comes first shows the window and ends the wait, and with it both connections
    // (showing twice in one turn does nothing more).
    auto *wait = new QTimer(this);
    wait->setSingleShot(true);
    wait->setTimerType(Qt::PreciseTimer);
    const auto showNow = [this, wait] {
        wait->stop();
        // Deleted later, not here: this lambda runs from the timer's own signal or from a
        // connection that has the timer as its context.
        wait->deleteLater();
        show();
    };
    connect(wait, &QTimer::timeout, this, showNow);
    // The timer is the context object, so this connection goes away with it. The provider is not
    // null here, since ready() would have been true without one.
    connect(thumbnails, &ThumbnailProvider::thumbnailChanged, wait, [ready, showNow] {
        if (ready())
            showNow();
    });
    wait->start(maxWaitMs);
}

// Builds the window around a model that may already hold the first page. The order matters in
// several places: the proxy before the table, the sort indicator before sorting is enabled, and
// the layout before user resizes are watched.
ResultDialog::ResultDialog(CriminalDataModel *model, ThumbnailProvider *thumbnails,
                           QWidget *parent) :
    QDialog(parent), ui(new Ui::ResultDialog), thumbnails(thumbnails)
{
    // The first screen's thumbnails travel while the window is being built.
    for (int row = 0; thumbnails && row < qMin(model->rowCount(), firstScreenRows); ++row) {
        const Criminal *record = model->criminal(row);
        if (!record->photoUrls.isEmpty()) {
            const QUrl url = record->photoUrls.first();
            thumbnails->thumbnail(url);
            firstScreenThumbnails << url;
        }
    }
    setWindowFlags(Qt::Window);
    ui->setupUi(this);
    // The window takes ownership of the model, so records handed to child windows such as the
    // details live as long as the window's children do.
    model->setParent(this);
    model->setThumbnailProvider(thumbnails);

    proxy = new ResultProxyModel(this);
    proxy->setSourceModel(model);

    retryButton = new QPushButton(ui->statusbar);
    retryButton->setObjectName(QStringLiteral("retryButton"));
    // Without this, Return pressed elsewhere in the dialog could click the button, since push
    // buttons in a QDialog are auto-default.
    retryButton->setAutoDefault(false);
    retryButton->hide();
    ui->statusbar->addPermanentWidget(retryButton);
    countLabel = new LiveLabel(ui->statusbar);
    countLabel->setObjectName(QStringLiteral("countLabel"));
    ui->statusbar->addPermanentWidget(countLabel);
    loadAllButton = new QPushButton(ui->statusbar);
    loadAllButton->setObjectName(QStringLiteral("loadAllButton"));
    loadAllButton->setAutoDefault(false);
    ui->statusbar->addPermanentWidget(loadAllButton);
    connect(loadAllButton, &QPushButton::clicked, this, &ResultDialog::loadAll);

    connect(model, &CriminalDataModel::aboutToFetchMoreData, this,
            &ResultDialog::model_aboutToFetch);
    connect(model, &CriminalDataModel::fetchFailed, this, &ResultDialog::model_fetchFailed);
    // Slots run in the order they are connected: the loading message goes first, then
    // dataFetched() resets the status, and fetchNewRecords(), connected further down, relies on
    // that reset.
    connect(model, &CriminalDataModel::dataFeteched, ui->statusbar, &QStatusBar::clearMessage);
    connect(model, &CriminalDataModel::dataFeteched, this, &ResultDialog::dataFetched);
    connect(model, &CriminalDataModel::totalChanged, this, &ResultDialog::updateCount);
    // Retry just asks for the next page again; the model's aboutToFetchMoreData signal then hides
    // the button and shows the loading message.
    connect(retryButton, &QPushButton::clicked, model,
            [model] { model->fetchMore(QModelIndex()); });
    // Rows the filter hides count as loaded too.
    connect(model, &QAbstractItemModel::rowsInserted, this, &ResultDialog::updateCount);
    connect(proxy, &QAbstractItemModel::rowsInserted, this, &ResultDialog::updateCount);
    connect(proxy, &QAbstractItemModel::rowsRemoved, this, &ResultDialog::updateCount);
    connect(proxy, &QAbstractItemModel::modelReset, this, &ResultDialog::updateCount);
    connect(proxy, &QAbstractItemModel::layoutChanged, this, &ResultDialog::updateCount);

    watchAction = new QAction(this);
    watchAction->setObjectName(QStringLiteral("actionWatchSearch"));
    watchAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Adding the action to the window makes its shortcut work without the context menu being open.
    addAction(watchAction);
    connect(watchAction, &QAction::triggered, this, [this] {
        emit watchSearchRequested(resultModel()->query(), querySubject(),
                                  resultModel()->totalCount());
    });
    onlyNewCheckBox = new QCheckBox(this);
    onlyNewCheckBox->setObjectName(QStringLiteral("onlyNewCheckBox"));
    onlyNewCheckBox->hide();
    ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->tableView), onlyNewCheckBox);
    // Tab in reading order: the filter, this box above the rows, then the rows.
    setTabOrder(ui->filterLineEdit, onlyNewCheckBox);
    setTabOrder(onlyNewCheckBox, ui->tableView);
    connect(onlyNewCheckBox, &QCheckBox::toggled, this, &ResultDialog::onlyNew_toggled);
    // Has to stay after the connection to dataFetched(): fetchNewRecords() gives up while the
    // status is still Loading, so in the other order "Only new" would stop after one page.
    connect(model, &CriminalDataModel::dataFeteched, this, &ResultDialog::fetchNewRecords);

    QTableView *table = ui->tableView;
    table->setModel(proxy);
    table->setItemDelegate(new ResultItemDelegate(table));
    // Focus and key events arrive at the table itself, paint events at its viewport, so
    // eventFilter() has to watch both.
    table->installEventFilter(this);
    table->viewport()->installEventFilter(this);
    QHeaderView *header = table->horizontalHeader();
    // Set before sorting is enabled, because setSortingEnabled(true) sorts at once by the section
    // the indicator shows. Section -1 makes the proxy keep the source model's order.
    header->setSortIndicator(-1, Qt::AscendingOrder); // the service's order
    table->setSortingEnabled(true);
    header->setSectionsMovable(true); // the export and the copy follow the order shown
    // Pictures do not sort: a click on the photo header goes back to the service's order.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this, header](int section) {
        // Setting the indicator to -1 emits this signal again, now with section -1, so the branch
        // is not taken twice.
        if (section == photoColumn)
            header->setSortIndicator(-1, Qt::AscendingOrder);
        updateCount();
    });
    // A third click on a section, after ascending and descending, goes back there too.
    connect(header, &QHeaderView::sectionPressed, this, [this, header] {
        // The press comes before the header flips its indicator, the click after it, so the state
        // has to be noted here. With name sorted descending, the press stores that, the release
        // flips the order to ascending, and the click handler sees the stored Descending and
        // resets to -1.
        pressedSortSection = header->sortIndicatorSection();
        pressedSortOrder = header->sortIndicatorOrder();
    });
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int section) {
        if (section == pressedSortSection && pressedSortOrder == Qt::DescendingOrder)
            header->setSortIndicator(-1, Qt::AscendingOrder);
        pressedSortSection = -1;
    });

    // Connected to the source model, not the proxy, because fitWholeTexts() takes source rows;
    // rows the filter hides widen the columns too. The description column then gives up the space
    // the others gained.
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                fitWholeTexts(first, last);
                layoutColumns();
            });
    // Comes after the table has its model and before the sectionResized connection, so that widths
    // restored or measured here are not taken for the user's own.
    restoreLayout();
    layoutColumns();
    // Widths the user sets from now on stay.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        // fittingColumns is set while fitWholeTexts() changes a width itself. The other columns
        // need no record of the user's choice, as later rows do not widen them.
        if (!fittingColumns && (column == countryColumn || column == phoneColumn))
            userSizedColumns.insert(column);
    });

    // The first screen's thumbnails are on their way while the window paints its texts.
    model->askThumbnails(0, height() / ui->tableView->verticalHeader()->defaultSectionSize());

    // The next page is asked for while the user still has a screen of rows to read.
    QScrollBar *bar = ui->tableView->verticalScrollBar();
    // The range is watched as well as the value: a page that arrives or a filter that shortens the
    // table changes the range, possibly without the user scrolling, and more rows may be needed
    // then.
    connect(bar, &QScrollBar::valueChanged, this, &ResultDialog::fetchAhead);
    connect(bar, &QScrollBar::rangeChanged, this, &ResultDialog::fetchAhead);
    retranslate();
}

ResultDialog::~ResultDialog()
{
    // Reads the header through ui, so it has to run before ui is deleted.
    saveLayout();
    // The children outlive this part of the window: what they signal now reaches nobody.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    // Frees just the struct of pointers; the widgets and the model are children and are destroyed
    // by the base classes afterwards.
    delete ui;
}

// Handles three things for the table: it starts the check for new records after a paint, gives
// keyboard focus a visible row, and takes Return and Copy.
bool ResultDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tableView->viewport()) {
        if (event->type() == QEvent::Paint && !shownCheckPosted
            && !resultModel()->newRecords().isEmpty()) {
            // One check is posted however many paints follow; reportShownNewRecords() clears the
            // flag. It runs from the event loop, after the paint, when the row positions are
            // settled and a receiver may change the model without disturbing the painting.
            shownCheckPosted = true;
            QTimer::singleShot(0, this, &ResultDialog::reportShownNewRecords);
        }
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn) {
        // Coming by keyboard, the user sees where the cursor is: on the first row at first.
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        QTableView *table = ui->tableView;
        // A mouse click picks its own row, and focus that returns from a popup should leave the
        // current row as it was, so both are left out.
        if (reason != Qt::MouseFocusReason && reason != Qt::PopupFocusReason
            && proxy->rowCount() > 0) {
            if (!table->currentIndex().isValid())
                table->selectionModel()->setCurrentIndex(proxy->index(0, photoColumn + 1),
                                                         QItemSelectionModel::ClearAndSelect
                                                             | QItemSelectionModel::Rows);
            table->scrollTo(table->currentIndex());
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return) {
            const QModelIndexList selected = ui->tableView->selectionModel()->selectedIndexes();
            // Opens the details for the first index of the selection. Returning false lets the
            // table handle the key as well.
            if (!selected.isEmpty())
                on_tableView_doubleClicked(selected.first());
            return false;
        }
        if (key->matches(QKeySequence::Copy)) { // the table would copy one cell
            on_actionCopy_triggered();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ResultDialog::resizeEvent(QResizeEvent *event)
{
    // The description column is refitted to the table's width as it stands when the event arrives.
    layoutColumns();
    QDialog::resizeEvent(event);
}

void ResultDialog::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslate();
        // A change of language or of locale can change how texts sort, so the proxy is told in
        // both cases.
        proxy->updateCollation();
    } else if (event->type() == QEvent::LocaleChange) {
        proxy->updateCollation();
    }
    QDialog::changeEvent(event);
}

void ResultDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape would throw every loaded row away; it only clears the filter.
    if (event->key() == Qt::Key_Escape || event->matches(QKeySequence::Cancel)) {
        ui->filterLineEdit->clear();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

CriminalDataModel *ResultDialog::resultModel() const
{
    // The cast holds because the constructor gives the proxy a CriminalDataModel and nothing here
    // replaces it.
    return static_cast<CriminalDataModel *>(proxy->sourceModel());
}

// The record of the current cell, which need not be part of the selection; null when there is no
// current cell. The pointer belongs to the model.
Criminal *ResultDialog::currentRecord() const
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (!current.isValid())
        return nullptr;
    return resultModel()->criminal(proxy->mapToSource(current).row());
}

// Gives source rows in screen order. The selection model's own order follows how the user
// selected, so the proxy rows are sorted before they are mapped: screen rows 0 and 1 that show
// source rows 7 and 2 give 7, 2.
QList<int> ResultDialog::selectedRows() const
{
    QModelIndexList selected = ui->tableView->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QList<int> rows;
    for (const QModelIndex &index : qAsConst(selected))
        rows << proxy->mapToSource(index).row();
    return rows;
}

// Fixes the photo column's width and gives the description what the others leave. With a table
// 1000 wide and 700 used, the description gets 1000 - 20 - 700 = 280; when nothing is left it
// keeps its width and the table scrolls sideways.
void ResultDialog::layoutColumns()
{
    QTableView *table = ui->tableView;
    table->setColumnWidth(photoColumn, 150);
    int used = 0;
    for (int column = 0; column < descriptionColumn; ++column)
        used += table->columnWidth(column);
    const int description = table->width() - 20 - used;
    if (description > 0)
        table->setColumnWidth(descriptionColumn, description);
}

void ResultDialog::fitColumnsToContents()
{
    QTableView *table = ui->tableView;
    const int rows = qMin(proxy->rowCount(), measuredRows);
    for (int column = photoColumn + 1; column < descriptionColumn; ++column) {
        // A limit of 0 marks the country and phone columns, which are fitted below without a cap.
        if (!widthLimits[column])
            continue;
        int width = table->horizontalHeader()->sectionSizeHint(column);
        for (int row = 0; row < rows; ++row)
            width = qMax(width, table->sizeHintForIndex(proxy->index(row, column)).width());
        // The header's title sets the least width and the limit the greatest: a name that needs
        // 400 gets 320, and its text may wrap.
        table->setColumnWidth(column, qMin(width, widthLimits[column]));
    }
    // Back to the title's width first, because fitWholeTexts() can widen a column but not narrow
    // it.
    for (int column : {countryColumn, phoneColumn})
        table->setColumnWidth(column, table->horizontalHeader()->sectionSizeHint(column));
    // With no rows the range is 0 to -1, which the loops in fitWholeTexts() pass over.
    fitWholeTexts(0, resultModel()->rowCount() - 1);
}

// Widens the country and phone columns for source rows first to last, both included. Measuring
// just the rows that arrived keeps the cost of a page independent of how many are loaded.
void ResultDialog::fitWholeTexts(int first, int last)
{
    // Countries and phone numbers are read whole: their columns widen for the rows that came,
    // unless the user set their widths in this window.
    QTableView *table = ui->tableView;
    const QFontMetrics metrics(table->font());
    // Follows the style's text margin on both sides plus 2 spare pixels: a focus margin of 2 gives
    // 2 * (2 + 1) + 2 = 8.
    const int margins
        = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 2;
    CriminalDataModel *model = resultModel();
    for (int column : {countryColumn, phoneColumn}) {
        if (userSizedColumns.contains(column))
            continue;
        int width = table->columnWidth(column);
        for (int row = first; row <= last; ++row) {
            const QString text = model->index(row, column).data().toString();
            // A cell may hold several lines, for instance one phone number in each; the widest
            // line counts, not the text as a whole.
            for (const QString &line : text.split(QLatin1Char('\n')))
                width = qMax(width, metrics.horizontalAdvance(line) + margins);
        }
        if (width != table->columnWidth(column)) {
            // Tells the sectionResized handler that this width is not the user's; the old value
            // comes back at the end of the block. Without it the first automatic fit would freeze
            // the column.
            const QScopedValueRollback<bool> fitting(fittingColumns, true);
            table->setColumnWidth(column, width);
        }
    }
}

QSize ResultDialog::firstWindowSize() const
{
    // Wide enough for every column with the description beside them, tall enough for a few rows.
    const QTableView *table = ui->tableView;
    // The 20 is what layoutColumns() holds back from the table's width, and 420 is what then
    // remains for the description.
    int width = 20 + table->verticalScrollBar()->sizeHint().width() + 2 * table->frameWidth() + 420;
    for (int column = 0; column < descriptionColumn; ++column)
        width += table->columnWidth(column);
    const int height = ui->filterLineEdit->sizeHint().height() + ui->statusbar->sizeHint().height()
        + table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth()
        + firstWindowRows * table->verticalHeader()->defaultSectionSize();
    return QSize(width, height);
}

// Brings back the saved header and window geometry, or works out a first size from the contents,
// then keeps the window on one screen and clear of the one opened last.
void ResultDialog::restoreLayout()
{
    const QByteArray geometry = readResultDialogGeometry();
    const QByteArray headerState = readResultDialogHeaderState();

    QHeaderView *header = ui->tableView->horizontalHeader();
    // Widths and order come back; each search starts in the service's order.
    if (!headerState.isEmpty() && header->restoreState(headerState)) {
        // The saved state includes the sort indicator of the earlier window, so it is reset after
        // restoring.
        header->setSortIndicator(-1, Qt::AscendingOrder);
        fitWholeTexts(0, resultModel()->rowCount() - 1);
    } else {
        fitColumnsToContents();
    }

    // On the screen the window opens on, less the frame the main window shows it has.
    const bool restored = !geometry.isEmpty() && restoreGeometry(geometry);
    // The screen under the restored window's centre. It is null when that point lies on no present
    // screen, for instance after a monitor was unplugged; the owner's screen, or else the primary
    // one, is used then.
    const QScreen *screen
        = restored ? QGuiApplication::screenAt(this->geometry().center()) : nullptr;
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (!screen)
        screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area
        = screen ? screen->availableGeometry().marginsRemoved(frameMargins(owner)) : QRect();
    if (!restored) {
        // At most nine tenths of the usable area: on 1000 by 800 that is 900 by 720. Without a
        // known screen the wanted size is taken as it is.
        const QSize most = area.isValid() ? area.size() * 9 / 10 : firstWindowSize();
        resize(firstWindowSize().boundedTo(most));
    }
    QRect placed = this->geometry();
    bool move = restored;
    // A new window never hides the one opened before it, and wraps back to the top left before
    // it would leave the screen.
    if (lastOpened && lastOpened->isVisible()) {
        // Each further window opens 32 pixels right of and below the last one; from (100, 100) it
        // goes to (132, 132). If it would not fit there whole, it starts again at the area's top
        // left.
        placed.moveTopLeft(lastOpened->geometry().topLeft() + QPoint(cascadeOffset, cascadeOffset));
        if (area.isValid() && !area.contains(placed))
            placed.moveTopLeft(area.topLeft());
        move = true;
    }
    if (move && area.isValid()) {
        // The size is cut first, so that the bounds below cannot cross. In an area from x = 0 to
        // 1919, a window 800 wide may have its left edge between 0 and 1919 - 800 + 1 = 1120.
        placed.setSize(placed.size().boundedTo(area.size()));
        placed.moveLeft(qBound(area.left(), placed.left(), area.right() - placed.width() + 1));
        placed.moveTop(qBound(area.top(), placed.top(), area.bottom() - placed.height() + 1));
    }
    // A new window with neither a saved place nor an open predecessor is not moved, which leaves
    // its position to the window system.
    if (move)
        setGeometry(placed);
    lastOpened = this;
}

void ResultDialog::saveLayout() const
{
    writeResultDialogLayout(saveGeometry(), ui->tableView->horizontalHeader()->saveState());
}

// Sets the texts that are made in code and so are not covered by the generated retranslateUi(). It
// runs at the end of the constructor and on each change of language.
void ResultDialog::retranslate()
{
    retryButton->setText(tr("&Retry Loading"));
    nameClearButton(ui->filterLineEdit, tr("Clear %1").arg(spokenLabel(ui->filterLabel)));
    loadAllButton->setText(tr("Load &All"));
    loadAllButton->setToolTip(tr("Fetch the results not loaded yet, so that sorting, filtering "
                                 "and export take them in"));
    watchAction->setText(tr("&Watch This Search"));
    onlyNewCheckBox->setText(tr("Only &new"));
    // The status bar's message was put together in the old language, so the handler that showed it
    // runs again. A failure message that has already timed out is not brought back.
    if (status == Status::Loading)
        model_aboutToFetch();
    else if (status == Status::Failed && !ui->statusbar->currentMessage().isEmpty())
        model_fetchFailed(lastError);
    updateCount();
}

// Chooses the label from two facts, whether pages are missing and whether a filter is on. With 120
// hits, 40 of them loaded and 7 matching it reads "120 hits, 40 loaded, 7 match"; with all loaded
// and no filter, just "120 hits".
void ResultDialog::updateCount()
{
    const CriminalDataModel *model = resultModel();
    const QString total = QString::number(model->totalCount());
    const QString loaded = QString::number(model->rowCount());
    const QString matching = QString::number(proxy->rowCount());
    // Sorting and filtering work on the loaded rows: the label says when those are not all.
    const bool partial = model->canFetchMore(QModelIndex());
    const bool filtered = !proxy->filterText().isEmpty() || proxy->onlyNew();
    if (partial && filtered)
        countLabel->setLiveText(tr("%1 hits, %2 loaded, %3 match").arg(total, loaded, matching));
    else if (partial)
        countLabel->setLiveText(tr("%1 hits, %2 loaded").arg(total, loaded));
    else if (filtered)
        countLabel->setLiveText(tr("%1 hits, %2 match").arg(total, matching));
    else
        countLabel->setLiveText(tr("%1 hits").arg(total));
    // Load All is offered just while there are pages left to fetch.
    loadAllButton->setVisible(partial);

    setWindowTitle(tr("%1 — %2 hits").arg(querySubject(), total));
}

QString ResultDialog::querySubject() const
{
    const QStringList query = resultModel()->queryTexts();
    return query.isEmpty() ? tr("Search Results")
                           : boundedText(query.join(QLatin1String(", ")), kMessageTextLimit);
}

// Replaces the set of records that count as new. The ids reported so far are forgotten, so a
// record that is new again is reported again.
void ResultDialog::setNewRecords(const QSet<int> &ids)
{
    reportedNew.clear();
    resultModel()->setNewRecords(ids);
    onlyNewCheckBox->setVisible(!ids.isEmpty());
    // Unticking also takes the proxy's filter off through onlyNew_toggled(); otherwise the hidden
    // box would go on filtering with no way for the user to stop it.
    if (ids.isEmpty())
        onlyNewCheckBox->setChecked(false);
    updateCount();
}

// Emits the ids of new records whose rows are in view, each once until setNewRecords() is called
// again. Rows count when they are partly visible too.
void ResultDialog::reportShownNewRecords()
{
    // Cleared before the early returns, so a later paint can post another check even if this one
    // finds nothing to do.
    shownCheckPosted = false;
    QTableView *table = ui->tableView;
    if (!table->isVisible() || proxy->rowCount() == 0)
        return;
    const int first = qMax(0, table->rowAt(0));
    int last = table->rowAt(table->viewport()->height() - 1);
    // rowAt() gives -1 below the last row. With 3 rows in a tall window the bottom edge hits none,
    // and last becomes 2.
    if (last < 0)
        last = proxy->rowCount() - 1;
    CriminalDataModel *model = resultModel();
    QList<int> shown;
    for (int row = first; row <= last; ++row) {
        const int source = proxy->mapToSource(proxy->index(row, 0)).row();
        if (!model->isNewRecord(source))
            continue;
        const int id = model->criminal(source)->id;
        if (!reportedNew.contains(id)) {
            reportedNew.insert(id);
            shown << id;
        }
    }
    if (!shown.isEmpty())
        emit newRecordsShown(shown);
}

void ResultDialog::onlyNew_toggled(bool checked)
{
    proxy->setOnlyNew(checked);
    // The label's wording depends on the filter being on, and the proxy sends no row signal when
    // the filter happens to change nothing, so it is updated by hand.
    updateCount();
    fetchNewRecords();
}

// Asks for one page at most. Each page that arrives calls it again through dataFeteched, which
// makes the loop: with 5 new records and 3 of them loaded it goes on, with 5 loaded it stops.
void ResultDialog::fetchNewRecords()
{
    // New records may sit on later pages: "Only new" loads pages until all of them are here.
    CriminalDataModel *model = resultModel();
    // A failed fetch stops the loop too, so that it does not repeat the request by itself; after a
    // successful retry it carries on.
    if (!proxy->onlyNew() || status == Status::Loading || status == Status::Failed
        || !model->canFetchMore(QModelIndex()))
        return;
    // Posted instead of called, so that the model has finished announcing the last page before it
    // is asked for the next. The model is the context, so nothing runs once it is gone.
    if (model->newRecordsLoaded() < model->newRecords().size())
        QTimer::singleShot(0, model, [model] { model->fetchMore(QModelIndex()); });
}

void ResultDialog::dataFetched()
{
    status = Status::None;
    lastError.clear();
    hideRetry();
    retryButton->setToolTip(QString());
    retryButton->setAccessibleDescription(QString());
}

void ResultDialog::hideRetry()
{
    // The focus goes back to the rows, not on round the window.
    if (retryButton->hasFocus())
        ui->tableView->setFocus(Qt::OtherFocusReason);
    retryButton->hide();
}

void ResultDialog::on_tableView_doubleClicked(const QModelIndex &idx)
{
    // Accepts an index of the proxy or of the source model. An invalid index, as from Open Details
    // with no current row, stays invalid and ends in the return below.
    const QModelIndex row = idx.model() == proxy ? idx : proxy->mapFromSource(idx);
    Criminal *record
        = row.isValid() ? resultModel()->criminal(proxy->mapToSource(row).row()) : nullptr;
    if (!record)
        return;
    // Deleted when closed; the record stays in the model, which outlives it.
    auto *details = new CriminalDetailsDialog(record, thumbnails, this);
    walkRows(details, row);
    details->show();
}

namespace {

// Where a details window stands in the table, which may gain rows while it is open.
class DetailsPosition : public QObject
{
public:
    using QObject::QObject;
    // A persistent index follows its row when sorting or inserted rows move it, and turns invalid
    // when the row is removed or filtered out.
    QPersistentModelIndex row;
    bool nextWhenLoaded = false; // Next was pressed at the last loaded row
};

} // namespace

// Connects the details window's Previous and Next to the table. The position is kept here, apart
// from the table's current row, which the user may change meanwhile.
void ResultDialog::walkRows(CriminalDetailsDialog *details, const QModelIndex &start)
{
    auto *position = new DetailsPosition(details);
    position->row = start.siblingAtColumn(photoColumn + 1);
    const auto update = [this, details, position] {
        // Without a valid row the value is -1 and both directions are switched off. Next is also
        // offered at the last loaded row while the model has further pages.
        const int row = position->row.isValid() ? position->row.row() : -1;
        details->setNavigation(
            row > 0, row >= 0 && (row + 1 < proxy->rowCount() || proxy->canFetchMore({})));
    };
    // Moves by step rows in the table's order; at the last loaded row a further page first.
    const auto go = [this, details, position, update](int step) {
        if (!position->row.isValid())
            return;
        const int target = position->row.row() + step;
        if (target < 0)
            return;
        if (target >= proxy->rowCount()) {
            // At row 49 of 50 the target is 50, which does not exist yet: the wish is noted and a
            // page requested. When rows arrive, the rowsInserted handler below makes the step.
            position->nextWhenLoaded = proxy->canFetchMore({});
            proxy->fetchMore({});
            return;
        }
        const QModelIndex index = proxy->index(target, photoColumn + 1);
        position->row = index;
        details->showRecord(resultModel()->criminal(proxy->mapToSource(index).row()));
        // The table follows, so that closing the details leaves the user at that row.
        ui->tableView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ui->tableView->scrollTo(index);
        // Reaching the last loaded row already asks for the next page, so that the following Next
        // need not wait if it has come by then.
        if (target == proxy->rowCount() - 1)
            proxy->fetchMore({});
        update();
    };
    connect(details, &CriminalDetailsDialog::previousRecordRequested, position, [go] { go(-1); });
    connect(details, &CriminalDetailsDialog::nextRecordRequested, position, [go] { go(1); });
    connect(proxy, &QAbstractItemModel::rowsInserted, position, [position, go, update] {
        // The flag is cleared before go() runs, since go() may set it again: if sorting put the
        // new rows above the current one, it is still the last and yet another page is needed.
        if (std::exchange(position->nextWhenLoaded, false))
            go(1);
        update();
    });
    connect(proxy, &QAbstractItemModel::rowsRemoved, position, update);
    connect(proxy, &QAbstractItemModel::modelReset, position, update);
    connect(proxy, &QAbstractItemModel::layoutChanged, position, update);
    connect(resultModel(), &CriminalDataModel::totalChanged, position, update);
    update();
}

// The message disappears after 10 seconds, but Retry with the error as its tooltip stays until the
// next fetch starts or succeeds.
void ResultDialog::model_fetchFailed(const QString &error)
{
    status = Status::Failed;
    lastError = error;
    const QString message
        = tr("Failed to fetch data: %1").arg(boundedText(error, kMessageTextLimit));
    ui->statusbar->showMessage(message, 10000);
    retryButton->setToolTip(plainToolTip(error, kMessageTextLimit));
    retryButton->setAccessibleDescription(message);
    retryButton->show();
    // A reader speaks what gets the focus: Retry, with the failure as its description. Someone
    // typing a filter keeps the focus and hears the alert.
    if (isActiveWindow() && focusWidget() != ui->filterLineEdit)
        retryButton->setFocus(Qt::OtherFocusReason);
    announceAlert(ui->statusbar);
}

void ResultDialog::model_aboutToFetch()
{
    status = Status::Loading;
    hideRetry();
    // Shown without a timeout: it stays until data arrives and clears it or a failure message
    // replaces it.
    ui->statusbar->showMessage(tr("Loading more data…"));
}

void ResultDialog::fetchAhead()
{
    QTableView *table = ui->tableView;
    QAbstractItemModel *model = table->model();
    // Row positions mean little before the window is shown, and asking then could load pages
    // nobody has scrolled to.
    if (!model || !model->canFetchMore(QModelIndex()) || !table->isVisible())
        return;
    const int rows = model->rowCount();
    if (rows == 0)
        return;
    const int firstShown = qMax(0, table->rowAt(0));
    int lastShown = table->rowAt(table->viewport()->height() - 1);
    if (lastShown < 0)
        lastShown = rows - 1;
    // Fetches when less than one more screen of rows lies below the view. With rows 10 to 19
    // shown, a screen is 10 rows; of 30 rows the last is 29, and 19 + 10 reaches it, so the next
    // page is requested.
    const int screen = lastShown - firstShown + 1;
    if (lastShown + screen >= rows - 1)
        model->fetchMore(QModelIndex());
}

void ResultDialog::on_tableView_customContextMenuRequested(const QPoint &pos)
{
    QTableView *table = ui->tableView;
    const QModelIndex index = table->indexAt(pos);
    if (index.isValid()) {
        QItemSelectionModel *selection = table->selectionModel();
        // A click outside the selection picks that row alone, as in file managers.
        if (!selection->isRowSelected(index.row(), QModelIndex()))
            selection->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
    // The block above has made the clicked row current, so this is its record. A click below the
    // rows gives null and disables the actions for one record.
    const Criminal *record = index.isValid() ? currentRecord() : nullptr;
    ui->actionOpenDetails->setEnabled(record);
    ui->actionOpenWebPage->setEnabled(record && isSafeExternalLink(record->pageUrl));
    ui->actionCopyLink->setEnabled(record && !record->pageUrl.isEmpty());
    const bool anySelected = !selectedRows().isEmpty();
    ui->actionCopy->setEnabled(anySelected);
    ui->actionPrint->setEnabled(anySelected);
    ui->actionExportPdf->setEnabled(anySelected);

    QMenu menu(this);
    menu.addAction(ui->actionOpenDetails);
    menu.addAction(ui->actionOpenWebPage);
    menu.addSeparator();
    menu.addAction(ui->actionCopy);
    menu.addAction(ui->actionCopyLink);
    menu.addSeparator();
    menu.addAction(ui->actionPrint);
    menu.addAction(ui->actionExportPdf);
    menu.addSeparator();
    menu.addAction(ui->actionExport);
    menu.addAction(watchAction);
    // Blocks until the menu closes, so the enabled states set above hold just for that time. Each
    // of these actions' handlers checks for a record or a selection itself, so a shortcut without
    // one does nothing.
    menu.exec(table->viewport()->mapToGlobal(pos));
    // The shortcuts stay live whatever the menu showed.
    for (QAction *action : {ui->actionOpenDetails, ui->actionOpenWebPage, ui->actionCopyLink,
                            ui->actionCopy, ui->actionPrint, ui->actionExportPdf})
        action->setEnabled(true);
}

void ResultDialog::on_filterLineEdit_textChanged(const QString &text)
{
    proxy->setFilterText(text);
    updateCount();
}

void ResultDialog::on_actionCopy_triggered()
{
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    // One table feeds both formats, so the plain text and the HTML on the clipboard have the same
    // fields and rows. The clipboard takes ownership of the mime data.
    const RecordTable table = recordTable(rows);
    auto *mime = new QMimeData;
    mime->setText(tabSeparatedText(table));
    mime->setHtml(htmlTable(table));
    QApplication::clipboard()->setMimeData(mime);
}

void ResultDialog::on_actionOpenDetails_triggered()
{
    on_tableView_doubleClicked(ui->tableView->currentIndex());
}

void ResultDialog::on_actionOpenWebPage_triggered()
{
    if (const Criminal *record = currentRecord())
        openSafeLink(record->pageUrl, this);
}

void ResultDialog::on_actionCopyLink_triggered()
{
    const Criminal *record = currentRecord();
    if (record && !record->pageUrl.isEmpty())
        QApplication::clipboard()->setText(record->pageUrl.toString(QUrl::FullyEncoded));
}

// Settles which rows, then the file's name and type, and fetches missing pages last, so that a
// user who cancels a dialog has not waited for a download.
void ResultDialog::on_actionExport_triggered()
{
    CriminalDataModel *model = resultModel();
    const QList<int> selected = selectedRows();
    const bool partial = model->canFetchMore(QModelIndex());
    // Shown means the loaded rows that pass the filter. When nothing is selected and every page is
    // loaded, there is no question and this is what gets exported.
    enum class Scope { Selected, Shown, All } scope = Scope::Shown;
    if (!selected.isEmpty() || partial) {
        const QString loaded = QString::number(model->rowCount());
        const QString total = QString::number(model->totalCount());
        const QString chosen = QString::number(selected.size());
        QString text;
        if (selected.isEmpty())
            text = tr("%1 of %2 results are loaded. Export these, or fetch all results first?")
                       .arg(loaded, total);
        else if (partial)
            text = tr("%1 results are selected and %2 of %3 are loaded. Which results do you "
                      "want to export?")
                       .arg(chosen, loaded, total);
        else
            text = tr("%1 of %2 results are selected. Export only these, or all results?")
                       .arg(chosen, total);
        QMessageBox question(QMessageBox::Question, tr("Export"), text, QMessageBox::Cancel, this);
        question.setTextFormat(Qt::PlainText);
        QPushButton *selectedButton = selected.isEmpty()
            ? nullptr
            : question.addButton(tr("&Selected Rows"), QMessageBox::AcceptRole);
        QPushButton *loadedButton = partial
            ? question.addButton(tr("&Loaded Results"), QMessageBox::AcceptRole)
            : nullptr;
        QPushButton *allButton = question.addButton(tr("&All Results"), QMessageBox::AcceptRole);
        // One of the two exists: with nothing selected the question is asked just because pages
        // are missing, and then there is a Loaded button.
        question.setDefaultButton(selectedButton ? selectedButton : loadedButton);
        question.exec();
        // Tested first, because a null clicked button would equal a selectedButton that was not
        // created and count as a choice. Cancel matches none of the buttons and leaves by the last
        // return.
        if (question.clickedButton() == nullptr)
            return;
        if (question.clickedButton() == selectedButton)
            scope = Scope::Selected;
        else if (question.clickedButton() == allButton)
            scope = Scope::All;
        else if (question.clickedButton() != loadedButton)
            return;
    }

    const QString csvFilter = tr("CSV files (*.csv)");
    const QString jsonFilter = tr("JSON files (*.json)");
    QFileDialog dialog(this, tr("Export Results"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({csvFilter, jsonFilter});
    // The folder last exported to, else the documents; never the working folder.
    QString folder = readResultDialogExportFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    dialog.setDirectory(folder);
    dialog.selectFile(exportBaseName(model->queryTexts()) + QLatin1String(".csv"));
    // The suggested name follows the chosen type.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
        const QFileInfo name(dialog.selectedFiles().value(0));
        const QString suffix = name.suffix().toLower();
        // Just the two known suffixes are exchanged: "a.b.csv" becomes "a.b.json", while a suffix
        // the user typed, such as ".txt", is left alone.
        if (suffix == QLatin1String("csv") || suffix == QLatin1String("json"))
            dialog.selectFile(name.completeBaseName()
                              + QLatin1String(filter == jsonFilter ? ".json" : ".csv"));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString fileName = dialog.selectedFiles().first();
    QString suffix = QFileInfo(fileName).suffix().toLower();
    // The type follows the name's suffix, else the chosen filter (whose suffix the name gets).
    if (suffix != QLatin1String("csv") && suffix != QLatin1String("json")) {
        suffix = dialog.selectedNameFilter() == jsonFilter ? QStringLiteral("json")
                                                           : QStringLiteral("csv");
        // "list" becomes "list.csv" or "list.json" after the filter; "list.txt" keeps its name and
        // gets the chosen filter's format as its contents.
        if (QFileInfo(fileName).suffix().isEmpty())
            fileName += QLatin1Char('.') + suffix;
    }
    const bool json = suffix == QLatin1String("json");

    if (scope == Scope::All && partial && !fetchAllResults(true))
        return;
    // In the order on screen; all results went through the same sort and filter on arrival.
    writeExport(fileName, json, scope == Scope::Selected ? selected : shownRows());
}

void ResultDialog::loadAll()
{
    if (fetchAllResults(false))
        ui->statusbar->showMessage(tr("All %1 results are loaded.").arg(resultModel()->rowCount()),
                                   10000);
}

// Loads page after page behind a progress dialog and returns true once no page is left. Expects
// that some are: the dialog ends on a signal from the model or on Abort. Rows fetched before a
// failure or an abort stay loaded.
bool ResultDialog::fetchAllResults(bool forExport)
{
    const QString title = forExport ? tr("Export") : tr("Load All");
    CriminalDataModel *model = resultModel();
    if (model->canFetchMore(QModelIndex()) && model->totalCount() > loadAllQuestionAbove) {
        QMessageBox question(QMessageBox::Question, title,
                             tr("This search has %1 results. Fetching all of them takes a while "
                                "and much memory. Fetch them all?")
                                 .arg(model->totalCount()),
                             QMessageBox::Cancel, this);
        question.setTextFormat(Qt::PlainText);
        QPushButton *fetch = question.addButton(tr("&Fetch All"), QMessageBox::AcceptRole);
        question.setDefaultButton(QMessageBox::Cancel);
        question.exec();
        if (question.clickedButton() != fetch)
            return false;
    }
    QProgressDialog progress(tr("Fetching all results…"), tr("&Abort"), 0, model->totalCount(),
                             this);
    progress.setObjectName(QStringLiteral("exportProgressDialog"));
    progress.setWindowTitle(title);
    progress.setWindowModality(Qt::WindowModal);
    // The dialog must not close or reset itself when the value reaches the maximum; step() decides
    // when loading is complete, since the total may still change.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setValue(model->rowCount());

    bool finished = false;
    QString failure;
    // Runs for each page and each change of the total. It either ends the dialog or updates the
    // bar and requests the next page, so each answer leads to the next request.
    const auto step = [&] {
        if (!model->canFetchMore(QModelIndex())) {
            finished = true;
            progress.done(QDialog::Accepted);
            return;
        }
        progress.setMaximum(model->totalCount());
        progress.setValue(model->rowCount());
        model->fetchMore(QModelIndex()); // nothing new when the view asked already
    };
    // The progress dialog is the context of these connections, so they end with it when the
    // function returns and do not outlive the local variables they refer to.
    connect(model, &CriminalDataModel::dataFeteched, &progress, step);
    connect(model, &CriminalDataModel::totalChanged, &progress, step);
    connect(model, &CriminalDataModel::fetchFailed, &progress, [&](const QString &error) {
        // An empty error gets a text, because an empty failure is how an abort by the user is told
        // apart below.
        failure = error.isEmpty() ? tr("Unknown error") : error;
        progress.done(QDialog::Rejected);
    });
    model->fetchMore(QModelIndex());
    progress.exec();
    if (finished)
        return true;
    if (!failure.isEmpty()) {
        const QString reason = boundedText(failure, kMessageTextLimit);
        QMessageBox box(
            QMessageBox::Warning, forExport ? tr("Export Failed") : tr("Load All"),
            forExport
                ? tr("Not all results could be fetched, so no file was written: %1").arg(reason)
                : tr("Not all results could be fetched: %1").arg(reason),
            QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    } else if (forExport) {
        ui->statusbar->showMessage(tr("Export aborted: no file was written."), 10000);
    }
    return false;
}

QList<int> ResultDialog::shownRows() const
{
    QList<int> rows;
    rows.reserve(proxy->rowCount());
    for (int row = 0; row < proxy->rowCount(); ++row)
        rows << proxy->mapToSource(proxy->index(row, 0)).row();
    return rows;
}

// Takes source rows and keeps their order. The columns are walked by visual position, so if the
// user drags phone before name, the exported fields follow; hidden columns are left out.
RecordTable ResultDialog::recordTable(const QList<int> &rows) const
{
    const QHeaderView *header = ui->tableView->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns << logical;
    }
    RecordTable table;
    table.fields = exportFields(columns);
    CriminalDataModel *model = resultModel();
    table.records.reserve(rows.size());
    for (int row : rows)
        table.records << recordFields(*model->criminal(row), model->plainDescriptionOf(row),
                                      table.fields);
    return table;
}

void ResultDialog::writeExport(const QString &fileName, bool json, const QList<int> &rows)
{
    const RecordTable table = recordTable(rows);
    const QByteArray data = json ? jsonDocument(table) : csvDocument(table);

    // Written beside the target and renamed over it: never half a file.
    QSaveFile file(fileName);
    // The steps run from left to right and stop at the first failure. A short write counts as one
    // too, and the target is replaced just when commit() succeeds.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) {
        ui->statusbar->showMessage(tr("%1 results exported.").arg(table.records.size()), 10000);
        // Remembered after a success, so a folder that could not be written to is not suggested
        // next time.
        writeResultDialogExportFolder(QFileInfo(fileName).absolutePath());
        return;
    }
    // Read before cancelWriting(), which sets an error of its own and would hide the real reason.
    const QString reason = file.errorString();
    file.cancelWriting();
    QMessageBox box(
        QMessageBox::Warning, tr("Export Failed"),
        tr("The file %1 could not be written: %2").arg(QDir::toNativeSeparators(fileName), reason),
        QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ResultDialog::on_actionClose_triggered()
{
    close();
}

// Returns copies in screen order, so printing and PDF export work on their own list, whatever
// happens to the model's rows meanwhile.
QList<Criminal> ResultDialog::selectedRecords() const
{
    QList<Criminal> records;
    for (int row : selectedRows())
        records << *resultModel()->criminal(row);
    return records;
}

// One record gives its name, several the search's texts. It reads the selection again, so it has
// to be called while the selection that gave the count still stands. The texts are not shortened
// here, unlike in querySubject().
QString ResultDialog::dossierSubject(int records) const
{
    if (records == 1) {
        if (const Criminal *record = resultModel()->criminal(selectedRows().first()))
            return record->name;
    }
    const QStringList query = resultModel()->queryTexts();
    return query.isEmpty() ? tr("Search Results") : query.join(QLatin1String(", "));
}

void ResultDialog::on_actionPrint_triggered()
{
    const QList<Criminal> records = selectedRecords();
    if (!records.isEmpty())
        DossierExport::print(this, records, thumbnails->imageLoader(),
                             dossierSubject(records.size()));
}

void ResultDialog::on_actionExportPdf_triggered()
{
    const QList<Criminal> records = selectedRecords();
    if (!records.isEmpty())
        DossierExport::exportPdf(this, records, thumbnails->imageLoader(),
                                 dossierSubject(records.size()));
}
