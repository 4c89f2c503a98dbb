#pragma once

#include <QDialog>

namespace Ui {
class WatchNameDialog;
}

// Asks for the name of a watched search, with a note on what a check will read of it.
class WatchNameDialog : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(WatchNameDialog)

public:
    explicit WatchNameDialog(QWidget *parent = nullptr);
    ~WatchNameDialog() override;

    void setName(const QString &name);
    QString name() const; // trimmed
    void setNote(const QString &note);

private:
    Ui::WatchNameDialog *ui;
};
