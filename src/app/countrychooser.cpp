/*
 * Fills a combo box from one fixed table, with the translated name as an item's text and the
 * service's name as its data. value() and setValue() convert between the two, and retranslate()
 * relies on both to carry the choice across a change of language. The box belongs to the caller
 * and is not deleted here.
 */
#include "countrychooser.h"

#include <QCollator>
#include <QComboBox>
#include <QCoreApplication>
#include <QSignalBlocker>

#include <algorithm>

namespace {

struct Country
{
    const char *value; // what the service expects, UTF-8
    const char *name; // shown, in the interface language
};

// The "(any country)" entry has to stay first, since retranslate() leaves the first item out of
// its sort. The macro only marks the names for translation; the look-up in retranslate() must use
// the same "MainWindow" context.
const Country countries[] = {
    {"", QT_TRANSLATE_NOOP("MainWindow", "(any country)")},
    {"Украина", QT_TRANSLATE_NOOP("MainWindow", "Ukraine")},
    {"Россия", QT_TRANSLATE_NOOP("MainWindow", "Russia")},
    {"Австрия", QT_TRANSLATE_NOOP("MainWindow", "Austria")},
    {"Азербайджан", QT_TRANSLATE_NOOP("MainWindow", "Azerbaijan")},
    {"Армения", QT_TRANSLATE_NOOP("MainWindow", "Armenia")},
    {"Беларусь", QT_TRANSLATE_NOOP("MainWindow", "Belarus")},
    {"Бразилия", QT_TRANSLATE_NOOP("MainWindow", "Brazil")},
    {"Великобритания", QT_TRANSLATE_NOOP("MainWindow", "United Kingdom")},
    {"Германия", QT_TRANSLATE_NOOP("MainWindow", "Germany")},
    {"Греция", QT_TRANSLATE_NOOP("MainWindow", "Greece")},
    {"Грузия", QT_TRANSLATE_NOOP("MainWindow", "Georgia")},
    {"Израиль", QT_TRANSLATE_NOOP("MainWindow", "Israel")},
    {"Испания", QT_TRANSLATE_NOOP("MainWindow", "Spain")},
    {"Италия", QT_TRANSLATE_NOOP("MainWindow", "Italy")},
    {"Казахстан", QT_TRANSLATE_NOOP("MainWindow", "Kazakhstan")},
    {"Китай", QT_TRANSLATE_NOOP("MainWindow", "China")},
    {"Кыргызстан", QT_TRANSLATE_NOOP("MainWindow", "Kyrgyzstan")},
    {"Латвия", QT_TRANSLATE_NOOP("MainWindow", "Latvia")},
    {"Молдова", QT_TRANSLATE_NOOP("MainWindow", "Moldova")},
    {"Сербия", QT_TRANSLATE_NOOP("MainWindow", "Serbia")},
    {"Словакия", QT_TRANSLATE_NOOP("MainWindow", "Slovakia")},
    {"США", QT_TRANSLATE_NOOP("MainWindow", "United States")},
    {"Таджикистан", QT_TRANSLATE_NOOP("MainWindow", "Tajikistan")},
    {"Туркменистан", QT_TRANSLATE_NOOP("MainWindow", "Turkmenistan")},
    {"Узбекистан", QT_TRANSLATE_NOOP("MainWindow", "Uzbekistan")},
    {"Финляндия", QT_TRANSLATE_NOOP("MainWindow", "Finland")},
    {"Франция", QT_TRANSLATE_NOOP("MainWindow", "France")},
    {"Чехия", QT_TRANSLATE_NOOP("MainWindow", "Czechia")},
    {"Эстония", QT_TRANSLATE_NOOP("MainWindow", "Estonia")},
    {"Япония", QT_TRANSLATE_NOOP("MainWindow", "Japan")},
};

} // namespace

QStringList offeredCountries()
{
    QStringList values;
    for (const Country &country : countries)
        values << QString::fromUtf8(country.value);
    return values;
}

CountryChooser::CountryChooser(QComboBox *box) : box(box) { }

void CountryChooser::retranslate(const QLocale &collation)
{
    struct Item
    {
        QString name;
        QString value;
    };
    QList<Item> items;
    for (const Country &country : countries)
        items.append({QCoreApplication::translate("MainWindow", country.name),
                      QString::fromUtf8(country.value)});
    QCollator collator(collation);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Sorting starts at the second item; names the collator holds equal keep their table order.
    std::stable_sort(items.begin() + 1, items.end(), [&collator](const Item &a, const Item &b) {
        return collator.compare(a.name, b.name) < 0;
    });

    // Taken before the box is cleared, and as the service's name, which does not depend on the
    // language: "Germany" is kept as "Германия" and found again under its new translation. Typed
    // text that matches no item comes back as typed.
    const QString kept = value();
    {
        // Clearing and refilling would otherwise signal passing selections. The block ends before
        // setValue(), so the box's signals work again when the kept value is restored.
        const QSignalBlocker blocker(box);
        box->clear();
        for (const Item &item : qAsConst(items))
            box->addItem(item.name, item.value);
    }
    setValue(kept);
}

QString CountryChooser::value() const
{
    // Goes by the text, not the current index, because typing in the box can leave the index on an
    // earlier item. The match is exact, so "germany" is sent as typed.
    const int item = box->findText(box->currentText());
    return item >= 0 ? box->itemData(item).toString() : box->currentText();
}

void CountryChooser::setValue(const QString &value)
{
    const int item = box->findData(value);
    if (item >= 0) {
        box->setCurrentIndex(item);
        // Setting an index that is already current changes nothing, so text typed over that item
        // would remain without this line.
        box->setEditText(box->itemText(item));
    } else {
        // The current index stays where it was; value() reads the text, so it still returns this
        // value.
        box->setEditText(value);
    }
}
