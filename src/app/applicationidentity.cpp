#include "applicationidentity.h"

#include "tallowmereconfig.h"

#include <QCoreApplication>

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tallowmere"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere Research Center"));
    QCoreApplication::setOrganizationDomain(QLatin1String(kServiceDomain));
}
