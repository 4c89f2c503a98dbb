/*
 * Builds the busy dialog from its generated form, which it owns, and toggles its button box.
 */
#include "progressdialog.h"
#include "ui_progressdialog.h"

ProgressDialog::ProgressDialog(QWidget *parent) : QDialog(parent), ui(new Ui::ProgressDialog)
{
    ui->setupUi(this);
}

ProgressDialog::~ProgressDialog()
{
    delete ui;
}

void ProgressDialog::setAbortable(bool abortable)
{
    ui->buttonBox->setVisible(abortable);
}
