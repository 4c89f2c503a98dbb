#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QComboBox;

// The search form's country box: the countries by their names in the interface language,
// "(any country)" first and the others in that language's order; each item sends the service's
// own (Russian) name, typed text goes out as typed.
class CountryChooser
{
    Q_DISABLE_COPY(CountryChooser)

public:
    explicit CountryChooser(QComboBox *box);

    // Fills the box anew in the current translation, sorted for collation, keeping its value.
    void retranslate(const QLocale &collation);

    QString value() const;
    void setValue(const QString &value);

private:
    QComboBox *box;
};

// The countries the search form offers, as the service names them; the first is none.
QStringList offeredCountries();
