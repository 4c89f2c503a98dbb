/*
 * Lets a name be typed and trims it, keeping OK disabled while there is nothing but white space.
 */
#include "watchnamedialog.h"
#include "ui_watchnamedialog.h"

#include <QLayout>
#include <QPushButton>

WatchNameDialog::WatchNameDialog(QWidget *parent) : QDialog(parent), ui(new Ui::WatchNameDialog)
{
    ui->setupUi(this);
    ui->noteLabel->hide();
    connect(ui->nameLineEdit, &QLineEdit::textChanged, this, [this] {
        ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!name().isEmpty());
    });
}

WatchNameDialog::~WatchNameDialog()
{
    delete ui;
}

void WatchNameDialog::setName(const QString &name)
{
    ui->nameLineEdit->setText(name);
    ui->nameLineEdit->selectAll();
    // Set here too, because textChanged is not emitted when the text stays the same, as with an
    // empty name in an empty field.
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!this->name().isEmpty());
}

QString WatchNameDialog::name() const
{
    return ui->nameLineEdit->text().trimmed();
}

void WatchNameDialog::setNote(const QString &note)
{
    ui->noteLabel->setText(note);
    ui->noteLabel->setVisible(!note.isEmpty());
    // The wrapped note needs its lines' height at the dialog's width.
    layout()->activate();
    // Only ever grows the dialog; a greater height is kept.
    resize(width(), qMax(height(), layout()->totalHeightForWidth(width())));
}
