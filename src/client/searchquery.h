#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// The five texts of the search form, as the service receives them (the server is not part of
// a query: the same search runs against whichever server is chosen).
struct SearchQuery
{
    QString name;
    QString country;
    QString address;
    QString phone;
    QString description;

    // The non-empty texts, trimmed, in the form's order.
    QStringList texts() const
    {
        QStringList result;
        for (const QString *text : {&name, &country, &address, &phone, &description}) {
            if (!text->trimmed().isEmpty())
                result << text->trimmed();
        }
        return result;
    }

    bool operator==(const SearchQuery &other) const
    {
        return name == other.name && country == other.country && address == other.address
            && phone == other.phone && description == other.description;
    }
    bool operator!=(const SearchQuery &other) const { return !(*this == other); }
};
Q_DECLARE_METATYPE(SearchQuery)
