#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// One person of the service's database. photoUrls holds two addresses per photo (thumbnail at
// even, full size at odd positions); the pictures themselves live in the windows that show
// them. Records live in the result model's list and keep their address there.
class Criminal
{
public:
    QString name;
    QString transliteratedName;
    QString country;
    QString address;
    QString phone;
    QString description;
    QString plainDescription; // null until the result model computes it
    QUrl pageUrl;
    QString supplementaryDescription;
    QList<QUrl> photoUrls;
    int id = 0;
};
