#pragma once

#include "dataloader.h"

#include <QMainWindow>

namespace Ui { class MainWindow; }
class ImageLoader;
class ProgressDialog;
class QNetworkAccessManager;
class QTranslator;

// The search form and the hub of the program: owns the network access manager and the
// translators, and drives a search from the button to its result.
class MainWindow : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY(MainWindow)

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Proxy, disk cache and cache preference from the settings store.
    void applySettings();

private slots:
    void on_actionAboutQt_triggered();
    void on_actionSettings_triggered();
    void on_searchButton_clicked();

private:
    void firstPageAvailable(DataLoader *loader, const QList<Criminal> &data, int total,
                            DataLoader::Error code, const QString &error);

    Ui::MainWindow *ui;
    QTranslator *qtTranslator;
    QTranslator *appTranslator;
    QNetworkAccessManager *manager = nullptr;
    ProgressDialog *progressDialog = nullptr;
    ImageLoader *imageLoader = nullptr;
};

// Path of the installation's maintenance tool, beside the executable.
QString maintenanceToolPath();
