#pragma once

#include "recordexport.h"

#include <QDialog>
#include <QModelIndex>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include "searchquery.h"

namespace Ui {
class ResultDialog;
}
class CriminalDataModel;
class Criminal;
class CriminalDetailsDialog;
class LiveLabel;
class QCheckBox;
class QLabel;
class QPushButton;
class ResultProxyModel;
class ThumbnailProvider;

// The window listing one search's hits, with its own status bar for further pages. The table
// shows the model through a sorting and filtering proxy; rows of the model are source rows.
class ResultDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ResultDialog)

public:
    ResultDialog(CriminalDataModel *model, ThumbnailProvider *thumbnails,
                 QWidget *parent = nullptr);
    ~ResultDialog() override;

    // Records a watched search found new: shown in bold with a badge, and the "Only new" box
    // narrows the table to them. Each is reported once by newRecordsShown when painted.
    void setNewRecords(const QSet<int> &ids);

    // Shows the window once the first screen's thumbnails are in, or after maxWaitMs at most
    // (one frame by default), so that its first paint is the finished screen rather than a
    // screen of placeholders. A thumbnail that fails counts as in. At once when none is under way.
    void showWhenFirstScreenReady(int maxWaitMs = 16);

signals:
    // name: the window's query text, as a suggestion; total: the hits of the search now.
    void watchSearchRequested(const SearchQuery &query, const QString &name, int total);
    void newRecordsShown(const QList<int> &ids);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private slots:
    void on_tableView_doubleClicked(const QModelIndex &idx);
    void model_fetchFailed(const QString &error);
    void model_aboutToFetch();
    void on_tableView_customContextMenuRequested(const QPoint &pos);
    void on_filterLineEdit_textChanged(const QString &text);
    void on_actionCopy_triggered();
    void on_actionOpenDetails_triggered();
    void on_actionOpenWebPage_triggered();
    void on_actionCopyLink_triggered();
    void on_actionExport_triggered();
    void on_actionClose_triggered();
    void on_actionPrint_triggered();
    void on_actionExportPdf_triggered();
    void onlyNew_toggled(bool checked);

private:
    enum class Status { None, Loading, Failed };

    void layoutColumns();
    void fitColumnsToContents();
    void fitWholeTexts(int first, int last); // model rows
    QSize firstWindowSize() const;
    void restoreLayout();
    void saveLayout() const;
    void retranslate();
    void updateCount();
    // Lets a details window step through the rows in the table's order.
    void walkRows(CriminalDetailsDialog *details, const QModelIndex &start);
    void dataFetched();
    void hideRetry();
    CriminalDataModel *resultModel() const; // the model behind the table's proxy
    Criminal *currentRecord() const; // the record of the table's current row, if any
    QList<int> selectedRows() const; // source rows, in the table's order
    QList<Criminal> selectedRecords() const; // in the table's order
    QString dossierSubject(int records) const;
    // Fetches every page behind a progress dialog; false when aborted, failed or declined.
    bool fetchAllResults(bool forExport);
    void loadAll();
    QList<int> shownRows() const; // source rows, in the table's order
    // The rows' records with the columns in the order shown, for the copy and the export.
    RecordTable recordTable(const QList<int> &rows) const;
    void writeExport(const QString &fileName, bool json, const QList<int> &rows);
    void fetchAhead();
    QString querySubject() const;
    void reportShownNewRecords();
    void fetchNewRecords();

    Ui::ResultDialog *ui;
    QPointer<ThumbnailProvider> thumbnails; // the main window's, which may go first
    ResultProxyModel *proxy;
    QPushButton *retryButton;
    LiveLabel *countLabel;
    QPushButton *loadAllButton;
    int pressedSortSection = -1; // the sort as it was when a header section was pressed
    int pressedSortOrder = Qt::AscendingOrder;
    Status status = Status::None;
    QString lastError; // of the failed further page, as the network layer gave it

    static QPointer<ResultDialog> lastOpened; // new windows open offset from it
    QSet<int> userSizedColumns; // widths the user set in this window
    bool fittingColumns = false;
    QAction *watchAction;
    QCheckBox *onlyNewCheckBox;
    QSet<int> reportedNew; // new records already reported as shown
    bool shownCheckPosted = false;
    QList<QUrl> firstScreenThumbnails; // asked for while the window was built
    static constexpr int firstScreenRows = 8; // more than the first window shows
};
