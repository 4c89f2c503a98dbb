/*
 * Checks how the main window picks, lists and switches its interface language, and whether the
 * German and Russian .ts files cover the texts of the program. The window tests go one way: store
 * a locale under Locale/locale or leave it out, build a MainWindow, run posted events through
 * settle(), then read labels, menu entries and combo box items back by object name. init() empties
 * the settings first, so a locale left by one test can't decide the language of the next. The
 * catalogue test needs no window: it lets lupdate extract the texts afresh, reads the result and a
 * .ts file through readTs(), and compares them text by text.
 */
#include "aboutdialog.h"
#include "linklabel.h"
#include "mainwindow.h"
#include "modalanswerer.h"
#include "settingsdialog.h"
#include "tallowmereversion.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// context -> source -> translation (null when unfinished)
using Catalogue = QMap<QString, QMap<QString, QString>>;

// Returns what was read up to the point of failure, so an empty or partial catalogue is no sign by
// itself. `problem` is set on failure but not cleared on success: pass an empty string and look at
// it after each call.
Catalogue readTs(const QString &path, QString *problem)
{
    Catalogue catalogue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read ") + path;
        return catalogue;
    }
    QXmlStreamReader xml(&file);
    // Both outlive a turn of the loop. A .ts file puts the context's name before its messages and
    // each source before its translation, so on reaching a translation they hold its two keys.
    QString context, source;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // A finished translation has no type attribute. With any type, such as "unfinished" or
            // "vanished", the entry is stored as null below.
            const bool finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            // Plural forms: each must be there; the first stands for them all.
            QString text;
            bool complete = true;
            bool forms = false;
            // Walks to the closing tag by hand, because readElementText() reports an error when it
            // meets child elements such as numerusform.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("numerusform")) {
                    const QString form = xml.readElementText();
                    // One empty form is enough to spoil the set: "%n Treffer" followed by ""
                    // leaves complete false, and the text is cleared after the loop.
                    complete = complete && !form.isEmpty();
                    if (!forms)
                        text = form;
                    forms = true;
                } else if (xml.isCharacters() && !forms) {
                    // Line breaks and indentation before the first numerusform land here too, but
                    // the first form then replaces them; what stands between later forms is
                    // ignored.
                    text += xml.text();
                } else if (xml.isEndElement() && xml.name() == QLatin1String("translation")) {
                    break;
                }
            }
            if (forms && !complete)
                text.clear();
            // Unfinished entries are still stored, so the keys are complete even where the values
            // are null. The source text alone is the key within a context: of two messages with
            // the same source, the later one stays.
            catalogue[context][source] = finished ? text : QString();
        }
    }
    // A parse error also makes atEnd() true, so the loop ends there and the error is picked up
    // here.
    if (xml.hasError())
        *problem = xml.errorString();
    return catalogue;
}

// Collects each "%" with one digit, repeats included, and sorts them, so a translation may reorder
// but not drop or double them: "%2 of %1" gives the same list as "%1 of %2". The plural marker %n
// is not matched.
QStringList placeholders(const QString &text)
{
    QStringList found;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("%\\d")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    found.sort();
    return found;
}

// Counts the mnemonic markers. "&&" is a literal ampersand and has to go first: "Save && &Quit"
// counts 1, not 3.
int mnemonics(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1String("&&"));
    return plain.count(QLatin1Char('&'));
}

QStringList actionTexts(MainWindow &window)
{
    QStringList texts;
    for (QAction *action : window.findChild<QMenu *>(QStringLiteral("menuLanguage"))->actions())
        texts << action->text();
    return texts;
}

// Gives a null string when no entry is checked, which localeWithoutFile() expects. With several
// checked it would return the first, hence the check for an exclusive group in
// entriesAndNativeNames().
QString checkedEntry(MainWindow &window)
{
    for (QAction *action : window.findChild<QMenu *>(QStringLiteral("menuLanguage"))->actions())
        if (action->isChecked())
            return action->text();
    return QString();
}

// Compares the whole text and returns null if nothing matches. The callers trigger the result at
// once, so they must pass the native name exactly as the menu shows it.
QAction *entry(MainWindow &window, const QString &text)
{
    for (QAction *action : window.findChild<QMenu *>(QStringLiteral("menuLanguage"))->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Delivers the posted events first, then lets the loop handle whatever those set off. Call it
// after making a window or triggering a language entry and before reading texts, unless the state
// before delivery is what is being tested.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The label must exist under this name; the result of the search is used without a check.
QString label(QWidget &w, const char *name)
{
    return w.findChild<QLabel *>(QLatin1String(name))->text();
}

} // namespace

// Runs beside copies of the program's translation files and a file that is not one
// (vexholm_fr.qm), as the program finds them beside its executable.
class LanguagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void entriesAndNativeNames();
    void systemLocaleDecides();
    void storedGerman();
    void switching();
    // Qt Test calls the _data function once, then the test once per row, with init() before each
    // row.
    void countriesByShownName_data();
    void countriesByShownName();
    void localeWithoutFile();
    void cLocaleIsEnglish();
    void garbageFileStillListed();
    void translatorsInstalledOnce();
    void catalogues_data();
    void catalogues();
};

void LanguagesTest::initTestCase()
{
    initTestEnvironment();
}

void LanguagesTest::init()
{
    // Removes everything stored for this application, not just the locale, so a window made next
    // starts without a stored language.
    QSettings().clear();
}

void LanguagesTest::entriesAndNativeNames()
{
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(QStringLiteral("de_DE")));
    MainWindow window;
    settle(); // the toolkit posts the language change
    // The English name is asked from QLocale because its wording belongs to Qt's own locale data.
    // French is expected too, though its file holds no translation: being listed doesn't depend on
    // being loadable.
    const QStringList expected {QLocale(QStringLiteral("en-US")).nativeLanguageName(),
                                QStringLiteral("Deutsch"), QStringLiteral("français"),
                                QStringLiteral("русский")};
    QCOMPARE(actionTexts(window), expected);
    for (QAction *action : window.findChild<QMenu *>(QStringLiteral("menuLanguage"))->actions()) {
        QVERIFY(action->isCheckable());
        QVERIFY(action->actionGroup() && action->actionGroup()->isExclusive());
    }
    QCOMPARE(window.findChild<QMenu *>(QStringLiteral("menuLanguage"))->title(),
             QStringLiteral("S&prache"));
    // The menu's title must follow the new language while its entries keep their own names, so
    // both are compared again after the switch.
    entry(window, QStringLiteral("русский"))->trigger();
    settle();
    QCOMPARE(actionTexts(window), expected); // never translated
    QCOMPARE(window.findChild<QMenu *>(QStringLiteral("menuLanguage"))->title(),
             QStringLiteral("&Язык"));
}

void LanguagesTest::systemLocaleDecides()
{
    // Needs an environment with a German system locale; under any other the test is reported as
    // skipped. init() has left no stored locale, so the system's is the one at work.
    if (QLocale::system().language() != QLocale::German)
        QSKIP("runs with LANG=de_DE.UTF-8 (the tst_languages_system registration)");
    MainWindow window;
    settle(); // the toolkit posts the language change
    QCOMPARE(checkedEntry(window), QStringLiteral("Deutsch"));
    QCOMPARE(label(window, "surnameNameLabel"), QStringLiteral("&Nachname, Vorname"));
    QVERIFY(!QSettings().contains(QStringLiteral("Locale/locale"))); // nothing written yet
}

void LanguagesTest::storedGerman()
{
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(QStringLiteral("de_DE")));
    MainWindow window;
    // Made in German, with no change of language to wait for before it is painted.
    QCOMPARE(label(window, "phoneLabel"), QStringLiteral("Tele&fon"));
    // Item 0 is the entry for any country, so item 1 is the first country in German order.
    QCOMPARE(window.findChild<QComboBox *>(QStringLiteral("countryComboBox"))->itemText(1),
             QStringLiteral("Armenien"));
    settle();
    QCOMPARE(checkedEntry(window), QStringLiteral("Deutsch"));
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("searchButton"))->text(),
             QStringLiteral("&Suchen"));
    // Read a second time because the language change has been delivered by now and must not undo
    // the German text.
    QCOMPARE(label(window, "phoneLabel"), QStringLiteral("Tele&fon"));
    // The mnemonic follows the translation; Return still searches.
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("searchButton"))->shortcut(),
             QKeySequence(Qt::ALT | Qt::Key_S));
    // An unnamed search returns the first shortcut found, so this relies on Return being created
    // before the window's other shortcuts.
    QCOMPARE(window.findChild<QShortcut *>()->key(), QKeySequence(Qt::Key_Return));
    // The toolkit's own texts come from its German file.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Abort"), QStringLiteral("Abbrechen"));

    AboutDialog about(&window);
    QCOMPARE(about.windowTitle(), QStringLiteral("Über Tallowmere"));
    QCOMPARE(label(about, "appNameLabel"),
             QString(QLatin1String("Tallowmere ") + QLatin1String(kVersion)));
    QCOMPARE(label(about, "readMoreLabel"), QStringLiteral("Weiterlesen:"));
    QCOMPARE(about.findChild<LinkLabel *>(QStringLiteral("crimesLink"))->caption(),
             QStringLiteral("Die Straftaten, die wir untersuchen"));
}

void LanguagesTest::switching()
{
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(QStringLiteral("de_DE")));
    MainWindow window;
    settle(); // the toolkit posts the language change
    // Built while German is active and kept open over the switch, to be compared with a dialog
    // made afterwards.
    SettingsDialog openBefore(&window);
    QCOMPARE(openBefore.windowTitle(), QStringLiteral("Einstellungen"));

    entry(window, QStringLiteral("русский"))->trigger();
    settle();
    QCOMPARE(checkedEntry(window), QStringLiteral("русский"));
    QCOMPARE(label(window, "surnameNameLabel"), QStringLiteral("Фамилия, &имя"));
    // The entry names a language alone, yet the stored locale carries the country as well: ru_RU,
    // and en_US further down.
    QCOMPARE(QSettings().value(QStringLiteral("Locale/locale")).toLocale(),
             QLocale(QStringLiteral("ru_RU")));
    QCOMPARE(openBefore.windowTitle(),
             QStringLiteral("Einstellungen")); // only the main window follows
    SettingsDialog openAfter(&window);
    QCOMPARE(openAfter.windowTitle(), QStringLiteral("Настройки"));
    // Asks the installed translators directly, so no ResultDialog has to be built for its text.
    QCOMPARE(QCoreApplication::translate("ResultDialog", "Loading more data…"),
             QStringLiteral("Загрузка дополнительных данных…"));
    // The country items are data, not texts.
    auto *countries = window.findChild<QComboBox *>(QStringLiteral("countryComboBox"));
    QCOMPARE(countries->itemData(countries->findText(QStringLiteral("Украина"))).toString(),
             QStringLiteral("Украина"));

    // English is the language of the source texts. A Russian translator still installed after this
    // switch would keep answering and show up in the labels.
    entry(window, QLocale(QStringLiteral("en-US")).nativeLanguageName())->trigger();
    settle();
    QCOMPARE(label(window, "surnameNameLabel"), QStringLiteral("Surname, &Name"));
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("searchButton"))->text(),
             QStringLiteral("&Search"));
    QCOMPARE(QSettings().value(QStringLiteral("Locale/locale")).toLocale(),
             QLocale(QStringLiteral("en_US")));
}

// The expected lists follow the collation of each language, not code points. "США" stands after
// "Словакия" although its second letter is a capital, and "Österreich" stands between "Moldau" and
// "Russland".
void LanguagesTest::countriesByShownName_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("de") << "de_DE"
                        << QStringList {"(beliebiges Land)", "Armenien", "Aserbaidschan", "Belarus",
                                        "Brasilien", "China", "Deutschland", "Estland", "Finnland",
                                        "Frankreich", "Georgien", "Griechenland", "Israel",
                                        "Italien", "Japan", "Kasachstan", "Kirgisistan", "Lettland",
                                        "Moldau", "Österreich", "Russland", "Serbien", "Slowakei",
                                        "Spanien", "Tadschikistan", "Tschechien", "Turkmenistan",
                                        "Ukraine", "Usbekistan", "Vereinigte Staaten",
                                        "Vereinigtes Königreich"};
    QTest::newRow("ru") << "ru_RU"
                        << QStringList {"(любая страна)", "Австрия", "Азербайджан", "Армения",
                                        "Беларусь", "Бразилия", "Великобритания", "Германия",
                                        "Греция", "Грузия", "Израиль", "Испания", "Италия",
                                        "Казахстан", "Китай", "Кыргызстан", "Латвия", "Молдова",
                                        "Россия", "Сербия", "Словакия", "США", "Таджикистан",
                                        "Туркменистан", "Узбекистан", "Украина", "Финляндия",
                                        "Франция", "Чехия", "Эстония", "Япония"};
}

// In each language the box follows that language's order (Ö beside O, not after Z), and each
// item still sends the service's own name; a chosen country survives a change of language.
void LanguagesTest::countriesByShownName()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, names);
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(QStringLiteral("en_US")));
    MainWindow window;
    settle();
    auto *box = window.findChild<QComboBox *>(QStringLiteral("countryComboBox"));
    // Austria is a telling choice because its place moves: item 2 in English, 19 in German, 1 in
    // Russian. Keeping the index instead of the country would leave Aserbaidschan selected in
    // German.
    box->setCurrentIndex(box->findText(QStringLiteral("Austria")));
    QCOMPARE(window.countryValue(), QStringLiteral("Австрия"));

    // The locale's native name is also the text of its menu entry, so de_DE finds "Deutsch" and
    // ru_RU finds "русский".
    entry(window, QLocale(locale).nativeLanguageName())->trigger();
    settle();
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, names);
    QCOMPARE(window.countryValue(), QStringLiteral("Австрия"));
    QCOMPARE(box->currentText(), box->itemText(box->findData(QStringLiteral("Австрия"))));
    // The first country differs by language: Armenien must send "Армения", while Австрия sends the
    // very name it shows.
    QCOMPARE(box->itemData(box->findText(names.at(1))).toString(),
             locale == QLatin1String("de_DE") ? QStringLiteral("Армения")
                                              : QStringLiteral("Австрия"));
    QCOMPARE(box->itemData(0).toString(), QString());
}

void LanguagesTest::localeWithoutFile()
{
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(QStringLiteral("ja_JP")));
    MainWindow window;
    settle(); // the toolkit posts the language change
    // Nothing is checked, not even English, although the texts below are English.
    QCOMPARE(checkedEntry(window), QString());
    QCOMPARE(label(window, "surnameNameLabel"), QStringLiteral("Surname, &Name"));
}

void LanguagesTest::cLocaleIsEnglish()
{
    // This test runs with LANG=C.UTF-8; the same holds for a stored C locale.
    for (const bool stored : {false, true}) {
        // init() runs once for the whole function, so the second round has to clear the settings
        // itself.
        QSettings().clear();
        if (stored)
            QSettings().setValue(QStringLiteral("Locale/locale"), QLocale::c());
        else if (QLocale::system().language() != QLocale::C)
            continue;
        MainWindow window;
        settle();
        QCOMPARE(checkedEntry(window), QLocale(QStringLiteral("en-US")).nativeLanguageName());
        QCOMPARE(label(window, "surnameNameLabel"), QStringLiteral("Surname, &Name"));
    }
}

void LanguagesTest::garbageFileStillListed()
{
    QSettings().setValue(QStringLiteral("Locale/locale"), QLocale(QStringLiteral("fr_FR")));
    MainWindow window;
    settle(); // the toolkit posts the language change
    // The entry is checked by the stored locale even though the file can't be loaded; the labels
    // stay in the source language.
    QCOMPARE(checkedEntry(window), QStringLiteral("français"));
    QCOMPARE(label(window, "surnameNameLabel"), QStringLiteral("Surname, &Name"));
    entry(window, QStringLiteral("français"))->trigger(); // loads nothing, breaks nothing
    settle();
    QCOMPARE(label(window, "surnameNameLabel"), QStringLiteral("Surname, &Name"));
}

void LanguagesTest::translatorsInstalledOnce()
{
    MainWindow window;
    settle(); // the toolkit posts the language change
    // The translators are children of the window, which is how the test gets at them.
    // removeTranslator() returns true only for one that is installed.
    const QList<QTranslator *> translators = window.findChildren<QTranslator *>();
    QCOMPARE(translators.size(), 2);
    for (QTranslator *translator : translators) {
        QVERIFY(QCoreApplication::removeTranslator(translator));
        QVERIFY(!QCoreApplication::removeTranslator(translator)); // it was there once
    }
    // Puts them back so that the window is destroyed in the state it set up itself.
    for (QTranslator *translator : translators)
        QCoreApplication::installTranslator(translator);
}

void LanguagesTest::catalogues_data()
{
    QTest::addColumn<QString>("file");
    // The path is joined while compiling, so TALLOWMERE_SOURCE_DIR has to be a string literal.
    QTest::newRow("de") << QStringLiteral(TALLOWMERE_SOURCE_DIR "/translations/vexholm_de.ts");
    QTest::newRow("ru") << QStringLiteral(TALLOWMERE_SOURCE_DIR "/translations/vexholm_ru.ts");
}

void LanguagesTest::catalogues()
{
    QFETCH(QString, file);
    // Every text of the sources and forms, as lupdate finds it now.
    QTemporaryDir dir;
    const QString fresh = dir.filePath(QStringLiteral("fresh.ts"));
    QProcess lupdate;
    // The arguments "src" and "forms" are relative and resolve against this directory.
    lupdate.setWorkingDirectory(QStringLiteral(TALLOWMERE_SOURCE_DIR));
    lupdate.start(QStringLiteral(TALLOWMERE_LUPDATE),
                  {QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("src"),
                   QStringLiteral("forms"), QStringLiteral("-ts"), fresh});
    // False if lupdate did not start or was still running after 60 seconds.
    QVERIFY(lupdate.waitForFinished(60000));
    QCOMPARE(lupdate.exitCode(), 0);
    QString problem;
    // In the fresh file every translation is unfinished, so only the keys of this catalogue count.
    const Catalogue sources = readTs(fresh, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const Catalogue translated = readTs(file, &problem);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Also guards the loop below, which would find no faults if lupdate had extracted nothing. The
    // number has to change when a class gets its first text or loses its last.
    QCOMPARE(sources.size(), 18); // one context per class with texts, and the link opener

    // Collected rather than checked one by one, so that a single run names every faulty text.
    QStringList faults;
    for (auto context = sources.begin(); context != sources.end(); ++context) {
        for (auto it = context->begin(); it != context->end(); ++it) {
            const QString where = context.key() + QLatin1String(": ") + it.key();
            // value() gives an empty string for an absent context or text, so absent, unfinished
            // and incomplete plural entries are all reported as untranslated. Only the first fault
            // of a text is listed.
            const QString text = translated.value(context.key()).value(it.key());
            if (text.isEmpty())
                faults << QLatin1String("untranslated ") + where;
            else if (placeholders(text) != placeholders(it.key()))
                faults << QLatin1String("placeholders differ in ") + where;
            else if (mnemonics(text) != mnemonics(it.key()))
                faults << QLatin1String("mnemonics differ in ") + where;
            else if (text.count(QChar(0x2026)) != it.key().count(QChar(0x2026))
                     || text.count(QLatin1String("...")) != it.key().count(QLatin1String("...")))
                faults << QLatin1String("ellipsis differs in ") + where;
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(LanguagesTest)
#include "tst_languages.moc"
