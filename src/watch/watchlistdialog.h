/*
 * Declares a table dialog that owns no watch data: its rows are copies that reload() takes from
 * the watcher's store, and changes go to that store first.
 */
#pragma once

#include <QDialog>

namespace Ui {
class WatchListDialog;
}
class QStandardItemModel;
class SearchWatcher;

// The watched searches with what their checks found; opens, renames, removes, checks, exports
// and imports them.
class WatchListDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(WatchListDialog)

public:
    // The order of the header labels and of the items in a row.
    enum Column { NameColumn, QueryColumn, CheckedColumn, HitsColumn, NewHitsColumn };
    // Set on the name column's item only.
    enum Role { IdRole = Qt::UserRole + 1 };

    WatchListDialog(SearchWatcher *watcher, QWidget *parent = nullptr);
    ~WatchListDialog() override;

    qint64 currentId() const; // 0 when no row is current

public slots:
    void reload();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private slots:
    // setupUi() connects these slots by their names, so a widget and its slot must be renamed
    // together.
    void on_openWatchButton_clicked();
    void on_renameWatchButton_clicked();
    void on_removeWatchButton_clicked();
    void on_checkNowButton_clicked();
    void on_exportWatchButton_clicked();
    void on_importWatchButton_clicked();
    void on_watchListView_activated(const QModelIndex &index);

private:
    void updateButtons();
    void updateStatus();
    void retranslate();
    void showProblem(const QString &title, const QString &text);

    Ui::WatchListDialog *ui;
    SearchWatcher *watcher;
    QStandardItemModel *model;
    // Stays in the status line until replaced or cleared.
    QString lastMessage;
};
