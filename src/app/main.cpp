#include "applicationidentity.h"
#include "mainwindow.h"
#include "tallowmereconfig.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    Q_INIT_RESOURCE(resources);

    // Set before the application object exists: the settings store is keyed by these.
    setApplicationIdentity();

    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    return app.exec();
}
