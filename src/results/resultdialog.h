#pragma once

#include <QDialog>
#include <QMap>
#include <QModelIndex>
#include <QPixmap>
#include <QSet>
#include <QUrl>

namespace Ui {
class ResultDialog;
}
class CriminalDataModel;
class ImageLoader;

// The window listing one search's hits, with its own status bar for further pages.
class ResultDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ResultDialog)

public:
    ResultDialog(CriminalDataModel *model, ImageLoader *imageLoader, QWidget *parent = nullptr);
    ~ResultDialog() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void on_tableView_doubleClicked(const QModelIndex &idx);
    void model_fetchFailed(const QString &error);
    void model_aboutToFetch();
    void model_needsImage(int row, const QUrl &url, bool lookAhead);
    void loader_imageLoaded(const QUrl &url, const QPixmap &photo);

private:
    void layoutColumns();
    void fetchAhead();
    void startLookAhead();
    CriminalDataModel *resultModel() const; // the table's model

    Ui::ResultDialog *ui;
    ImageLoader *imageLoader;
    QMap<QUrl, int> pendingImages; // thumbnail URL -> row waiting for it
    QSet<QUrl> shownInFlight; // asked for rows being painted, not yet delivered
    QList<QUrl> waitingLookAhead; // asked for rows near them, sent once those have arrived
};
