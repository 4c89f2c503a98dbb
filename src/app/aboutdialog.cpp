#include "aboutdialog.h"
#include "ui_aboutdialog.h"

#include "linklabel.h"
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
    ui->urlLabel->setLink(QUrl(home));
    // One link a label: a screen reader finds each as a link of its own.
    const struct
    {
        LinkLabel *label;
        const char *path;
        QString caption;
    } links[] = {{ui->aboutLink, "about/", tr("About the Research Center")},
                 {ui->legalBasisLink, "legal-basis/", tr("The legal basis of our work")},
                 {ui->crimesLink, "crimes/", tr("The crimes we research")},
                 {ui->supportLink, "contacts/#support", tr("How to support us")},
                 {ui->complaintsLink, "complaints/", tr("Complaints and requests for removal")}};
    for (const auto &link : links)
        link.label->setLink(QUrl(home + QLatin1String(link.path)), link.caption);
    // Opened here, so that a link nothing can open is said, not lost.
    for (LinkLabel *label : findChildren<LinkLabel *>()) {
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
