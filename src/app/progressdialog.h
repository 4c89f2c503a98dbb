#pragma once

#include <QDialog>

namespace Ui {
class ProgressDialog;
}

// The application-modal busy window shown while the program waits for the network.
// Its owner runs exec() and accepts it from the handler that receives the result.
class ProgressDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ProgressDialog)

public:
    explicit ProgressDialog(QWidget *parent = nullptr);
    ~ProgressDialog() override;

    // Whether the Abort button shows (a wait that cannot be abandoned has none).
    void setAbortable(bool abortable);

private:
    Ui::ProgressDialog *ui;
};
