/*
 * Shows the store's searches as table rows and carries out what the user does with the current
 * one. reload() rebuilds the rows from the store, at the watcher's listChanged signal as well as
 * after changes made here; the buttons and the status line are then derived from the rows, the
 * store and the checker. Actions find their search by the id kept in the row, not by the row
 * number, since a reload may move it. Results are put in lastMessage for the status line, while
 * failures open a message box.
 */
#include "watchlistdialog.h"
#include "ui_watchlistdialog.h"

#include "searchwatcher.h"
#include "watchchecker.h"
#include "watchexport.h"
#include "watchnamedialog.h"
#include "watchstore.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QKeyEvent>
#include <QStandardItemModel>
#include <QStandardPaths>

WatchListDialog::WatchListDialog(SearchWatcher *watcher, QWidget *parent) :
    QDialog(parent), ui(new Ui::WatchListDialog), watcher(watcher), model(new QStandardItemModel(this))
{
    ui->setupUi(this);
    // Must come before the connection to selectionModel(): setModel() gives the view a new
    // selection model, and a connection to the earlier one would hear nothing.
    ui->watchListView->setModel(model);
    ui->watchListView->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    connect(ui->watchListView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &WatchListDialog::updateButtons);
    connect(watcher, &SearchWatcher::listChanged, this, &WatchListDialog::reload);
    connect(watcher->checker(), &WatchChecker::checkingChanged, this,
            &WatchListDialog::updateStatus);
    connect(watcher, &SearchWatcher::message, this, [this](const QString &text) {
        lastMessage = text;
        updateStatus();
    });
    ui->watchListView->installEventFilter(this);
    retranslate();
    reload();
    resize(qMax(width(), 760), height());
}

WatchListDialog::~WatchListDialog()
{
    delete ui;
}

// The Delete key in the table takes the same way as the Remove button, question included.
// Returning true keeps the view from handling the key as well.
bool WatchListDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->watchListView && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete)) {
        on_removeWatchButton_clicked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void WatchListDialog::changeEvent(QEvent *event)
{
    // The form's own texts, the texts set in code and the cell texts are renewed separately; the
    // cells need a reload because words such as "Never" are stored in them.
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslate();
        reload();
    }
    QDialog::changeEvent(event);
}

void WatchListDialog::retranslate()
{
    // The labels must follow the order of the Column enum.
    model->setHorizontalHeaderLabels(
        {tr("Name"), tr("Query"), tr("Last checked"), tr("Hits"), tr("New hits")});
    ui->watchListView->setAccessibleName(tr("Watched searches"));
    updateStatus();
}

qint64 WatchListDialog::currentId() const
{
    // The current cell may be in any column, but the id is on the name item alone, so the row is
    // looked up there. 0 can stand for "none" because SQLite numbers new rows from 1.
    const QModelIndex current = ui->watchListView->currentIndex();
    return current.isValid() ? model->index(current.row(), NameColumn).data(IdRole).toLongLong()
                             : 0;
}

void WatchListDialog::reload()
{
    // Read before the rows go, as clearing the model also clears the current index.
    const qint64 current = currentId();
    const QList<WatchedSearch> searches = watcher->store()->searches();
    model->setRowCount(0);
    const QLocale locale;
    int currentRow = -1;
    for (const WatchedSearch &search : searches) {
        QList<QStandardItem *> row;
        auto *name = new QStandardItem(search.name);
        name->setData(search.id, IdRole);
        row << name;
        const QString query = search.query.texts().join(QLatin1String(", "));
        row << new QStandardItem(query);
        const QString checked = search.lastChecked.isValid()
            ? locale.toString(search.lastChecked.toLocalTime(), QLocale::ShortFormat)
            : tr("Never");
        auto *checkedItem = new QStandardItem(checked);
        if (!search.lastError.isEmpty()) {
            // The three-text form of arg() fills all places in one pass, so a "%1" inside the
            // error text is left as it is.
            checkedItem->setText(tr("%1 (the check at %2 failed: %3)")
                                     .arg(checked,
                                          locale.toString(search.lastFailed.toLocalTime(),
                                                          QLocale::ShortFormat),
                                          search.lastError));
            // A tooltip that looks like markup is drawn as rich text; escaping keeps tags in the
            // error from being rendered.
            checkedItem->setToolTip(search.lastError.toHtmlEscaped());
        }
        row << checkedItem;
        // -1 means that no total is known, which is kept apart from a search with 0 hits.
        auto *hits = new QStandardItem(search.lastTotal < 0 ? QString()
                                                            : locale.toString(search.lastTotal));
        hits->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (search.lastTotal < 0) // not checked yet: nothing shows, but a reader hears why
            hits->setData(tr("Not known yet"), Qt::AccessibleTextRole);
        row << hits;
        auto *fresh = new QStandardItem(locale.toString(search.newHits));
        fresh->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (search.newHits > 0) {
            QFont bold = font();
            bold.setBold(true);
            fresh->setFont(bold);
        }
        row << fresh;
        // Items are editable by default, and an edit in the table would change the model without
        // reaching the store.
        for (QStandardItem *item : qAsConst(row))
            item->setEditable(false);
        // The row count before the append is the index this row is about to get.
        if (search.id == current)
            currentRow = model->rowCount();
        model->appendRow(row);
    }
    ui->watchListView->resizeColumnsToContents();
    // A long name, query or error would otherwise push the other columns out of sight.
    for (int column = 0; column < model->columnCount(); ++column)
        ui->watchListView->setColumnWidth(column, qMin(ui->watchListView->columnWidth(column), 300));
    // When the search that was current is gone, currentRow is still -1 and the first row becomes
    // current.
    if (model->rowCount() > 0)
        ui->watchListView->setCurrentIndex(model->index(qMax(currentRow, 0), NameColumn));
    updateButtons();
    updateStatus();
}

void WatchListDialog::updateButtons()
{
    const bool chosen = currentId() != 0;
    for (QPushButton *button :
         {ui->openWatchButton, ui->renameWatchButton, ui->removeWatchButton})
        button->setEnabled(chosen);
    ui->checkNowButton->setEnabled(model->rowCount() > 0);
    ui->exportWatchButton->setEnabled(model->rowCount() > 0);
}

void WatchListDialog::updateStatus()
{
    // The first state that applies wins: a closed store, then a running check, then an empty list.
    // The last message is put after it, as in "Checking…  Searches imported: 2.", or stands alone.
    QString text;
    if (!watcher->store()->isOpen())
        text = tr("The watch list cannot be used in this run.");
    else if (watcher->checker()->isChecking())
        text = tr("Checking…");
    else if (model->rowCount() == 0)
        text = tr("No searches are watched. Watch one from its result window (Ctrl+D).");
    if (!lastMessage.isEmpty())
        text = text.isEmpty() ? lastMessage : text + QLatin1String("  ") + lastMessage;
    ui->statusLabel->setText(text);
}

void WatchListDialog::on_watchListView_activated(const QModelIndex &)
{
    on_openWatchButton_clicked();
}

void WatchListDialog::on_openWatchButton_clicked()
{
    if (const qint64 id = currentId())
        watcher->open(id);
}

void WatchListDialog::on_renameWatchButton_clicked()
{
    const qint64 id = currentId();
    // Read afresh from the store, since another program may have removed the search after the last
    // reload. Id 0 finds nothing and ends here too.
    const std::optional<WatchedSearch> search = watcher->store()->search(id);
    if (!search)
        return;
    WatchNameDialog naming(this);
    naming.setWindowTitle(tr("Rename Watched Search"));
    naming.setName(search->name);
    if (naming.exec() != QDialog::Accepted || naming.name().isEmpty())
        return;
    if (!watcher->store()->renameSearch(id, naming.name()))
        showProblem(tr("Rename"), tr("The search could not be renamed: %1")
                                      .arg(watcher->store()->lastError()));
    // Needed after a failure as well, to show what the store holds; after a success the new name
    // may sort elsewhere, and the row stays current by its id.
    reload();
}

void WatchListDialog::on_removeWatchButton_clicked()
{
    const qint64 id = currentId();
    const std::optional<WatchedSearch> search = watcher->store()->search(id);
    if (!search)
        return;
    QMessageBox question(QMessageBox::Question, tr("Remove"),
                         tr("Stop watching “%1”?").arg(search->name),
                         QMessageBox::Yes | QMessageBox::No, this);
    // The name is free text, and automatic detection could take it for markup.
    question.setTextFormat(Qt::PlainText);
    // Enter pressed right after the Delete key then keeps the search.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    if (!watcher->store()->removeSearch(id))
        showProblem(tr("Remove"), tr("The search could not be removed: %1")
                                      .arg(watcher->store()->lastError()));
    reload();
}

void WatchListDialog::on_checkNowButton_clicked()
{
    lastMessage.clear();
    watcher->checker()->checkAll();
    // Called directly because checkingChanged is not emitted when a check was running already, and
    // the cleared message must still vanish.
    updateStatus();
}

void WatchListDialog::showProblem(const QString &title, const QString &text)
{
    // These texts contain file names and error messages, which are to be shown literally.
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void WatchListDialog::on_exportWatchButton_clicked()
{
    QFileDialog dialog(this, tr("Export Watch List"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(tr("JSON files (*.json)"));
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().first();
    const QList<WatchedSearch> searches = watcher->store()->searches();
    const QByteArray data = watchListJson(searches);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failed export
    // leaves an existing file as it was. A short write counts as a failure.
    QSaveFile file(fileName);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit()) {
        lastMessage = tr("Searches exported: %1.").arg(searches.size());
        updateStatus();
        return;
    }
    showProblem(tr("Export Failed"), tr("The file %1 could not be written: %2")
                                         .arg(QDir::toNativeSeparators(fileName),
                                              file.errorString()));
}

void WatchListDialog::on_importWatchButton_clicked()
{
    QFileDialog dialog(this, tr("Import Watch List"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(tr("JSON files (*.json)"));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString fileName = dialog.selectedFiles().first();
    QFile file(fileName);
    QString error;
    QList<ExportedSearch> imported;
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else if (file.size() > kMaxWatchListFile) {
        error = tr("The file is larger than %1 MiB.").arg(kMaxWatchListFile / 1048576);
    } else {
        // Reads one byte past the limit, so that a file that grew after the size test is still
        // refused by the parser. The result needs no test, as each refusal sets a non-empty error.
        parseWatchListJson(file.read(kMaxWatchListFile + 1), &imported, &error);
    }
    if (!error.isEmpty()) {
        showProblem(tr("Import Failed"), tr("The file %1 could not be imported: %2")
                                             .arg(QDir::toNativeSeparators(fileName), error));
        return;
    }
    const QList<WatchedSearch> existing = watcher->store()->searches();
    QList<qint64> added;
    int known = 0;
    for (const ExportedSearch &search : qAsConst(imported)) {
        // Name and query must both match: the same query under another name is added as a search
        // of its own.
        const bool watched = std::any_of(existing.begin(), existing.end(),
                                         [&search](const WatchedSearch &e) {
                                             return e.name == search.name
                                                 && e.query == search.query;
                                         });
        if (watched) {
            ++known;
            continue;
        }
        const qint64 id = watcher->store()->addSearch(search.name, search.query);
        // Each search is saved in its own transaction, so those added before the failure remain
        // and are still counted, listed and checked below.
        if (id == 0) {
            showProblem(tr("Import Failed"), tr("The searches could not be saved: %1")
                                                 .arg(watcher->store()->lastError()));
            break;
        }
        added << id;
    }
    lastMessage = tr("Searches imported: %1.").arg(added.size());
    if (known > 0)
        lastMessage += QLatin1Char(' ') + tr("Watched already, so left out: %1.").arg(known);
    reload();
    // Only the added searches are checked; the checker skips those it has queued already.
    watcher->checker()->check(added);
}
