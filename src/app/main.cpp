#include "mainwindow.h"
#include "tallowmereconfig.h"
#include "tallowmereversion.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(resources);

    // Set before the application object exists: the settings store is keyed by these.
    QCoreApplication::setApplicationName(QStringLiteral("Tallowmere"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere Research Center"));
    QCoreApplication::setOrganizationDomain(QLatin1String(kServiceDomain));

    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
