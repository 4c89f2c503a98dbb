/*
 * Fills in QCoreApplication's static name, version and organization properties, which need no
 * application object; version and domain come from the configuration headers.
 */
#include "applicationidentity.h"

#include "tallowmereconfig.h"
#include "tallowmereversion.h"

#include <QCoreApplication>

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tallowmere"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
    QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere Research Center"));
    QCoreApplication::setOrganizationDomain(QLatin1String(kServiceDomain));
}
