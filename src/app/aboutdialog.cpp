#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "tallowmereconfig.h"
#include "tallowmereversion.h"

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->appNameLabel->setText(ui->appNameLabel->text().arg(QLatin1String(kVersion)));

    // The service's pages live under the deployment's domain.
    const QString domain = QLatin1String(kServiceDomain);
    const QString home = QStringLiteral("https://%1/").arg(domain);
    ui->urlLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(home.toHtmlEscaped()));
    ui->readMoreLabel->setText(ui->readMoreLabel->text().arg(domain.toHtmlEscaped()));
}

AboutDialog::~AboutDialog()
{
    delete ui;
}
