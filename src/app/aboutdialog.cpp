#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "safelinks.h"
#include "tallowmereconfig.h"
#include "tallowmereversion.h"

#include <QLayout>

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent), ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->appNameLabel->setText(ui->appNameLabel->text().arg(QLatin1String(kVersion)));

    // The service's pages live under the deployment's domain.
    const QString domain = QLatin1String(kServiceDomain);
    const QString home = QStringLiteral("https://%1/").arg(domain);
    ui->urlLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(home.toHtmlEscaped()));
    ui->readMoreLabel->setText(ui->readMoreLabel->text().arg(domain.toHtmlEscaped()));
    // Opened here, so that a link nothing can open is said, not lost.
    for (QLabel *label : {ui->urlLabel, ui->readMoreLabel}) {
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, this,
                [this](const QString &link) { openSafeLink(QUrl(link, QUrl::StrictMode), this); });
    }

    // Grow with the texts of the language: never narrower than the links need, never lower
    // than the wrapped sentence needs at that width.
    const int width = qMax(this->width(), minimumSizeHint().width());
    const int height = qMax(this->height(), layout()->totalHeightForWidth(width));
    setMinimumSize(minimumSizeHint().width(),
                   layout()->totalHeightForWidth(minimumSizeHint().width()));
    resize(width, height);
}

AboutDialog::~AboutDialog()
{
    delete ui;
}
