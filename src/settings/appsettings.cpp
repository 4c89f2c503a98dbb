/*
 * Ties each settings key to its stored name and default through one table, and reads and writes
 * the values with QSettings. The generic functions look a key up there; the typed ones mostly wrap
 * them, converting the QVariant and applying limits. No value is cached here: every access makes a
 * short-lived QSettings, which finds its store by the application's organization and name, so
 * these have to be set before the first access.
 */
#include "appsettings.h"

#include "networksettings.h"
#include "thumbnailcache.h"
#include "watchsettings.h"

#include <QSettings>

#include <iterator>

namespace {

struct KeyEntry
{
    SettingsKey key;
    const char *name;
    QVariant defaultValue;
};

// The one list of keys and defaults.
const KeyEntry &entry(SettingsKey key)
{
    // Built on the first call and kept until the program ends, so the references handed out stay
    // valid. Rows are found by key, not by position, so their order is free. The thumbnail default
    // is turned from bytes into MiB: 67108864 bytes would become 64.
    static const KeyEntry table[] = {
        {SettingsKey::Locale, "Locale/locale", QVariant()},
        {SettingsKey::HistoryName, "History/name", QStringList()},
        {SettingsKey::HistoryCountry, "History/country", QStringList()},
        {SettingsKey::HistoryAddress, "History/address", QStringList()},
        {SettingsKey::HistoryPhone, "History/phone", QStringList()},
        {SettingsKey::HistoryDescription, "History/description", QStringList()},
        {SettingsKey::HistoryLastQuery, "History/lastQuery", QStringList()},
        {SettingsKey::MainWindowWidth, "MainWindow/width", 0},
        {SettingsKey::CacheUse, "Cache/use_cache", -1},
        {SettingsKey::CacheDirectory, "Cache/directory", QString()},
        {SettingsKey::CacheSize, "Cache/cache_size", kDefaultCacheSize},
        {SettingsKey::CachePrefer, "Cache/prefer_cache", 0},
        {SettingsKey::CacheThumbnailMemory, "Cache/thumbnailMemory",
         int(ThumbnailCache::kDefaultCapacity / (1024 * 1024))},
        {SettingsKey::ResultDialogGeometry, "ResultDialog/geometry", QByteArray()},
        {SettingsKey::ResultDialogHeaderState, "ResultDialog/headerState", QByteArray()},
        {SettingsKey::ResultDialogExportFolder, "ResultDialog/exportFolder", QString()},
        {SettingsKey::NetworkUseProxy, "Network/use_proxy", -1},
        {SettingsKey::NetworkType, "Network/type", -1},
        {SettingsKey::NetworkHostname, "Network/hostname", QString()},
        {SettingsKey::NetworkPort, "Network/port", -1},
        {SettingsKey::NetworkUsername, "Network/username", QString()},
        {SettingsKey::NetworkPlainPassword, "Network/password", QString()},
        {SettingsKey::NetworkTimeout, "Network/timeout", kDefaultTimeout},
        {SettingsKey::WatchInterval, "Watch/interval", kDefaultWatchInterval},
        {SettingsKey::WatchMaxHits, "Watch/maxHits", kDefaultWatchMaxHits},
    };
    for (const KeyEntry &row : table) {
        if (row.key == key)
            return row;
    }
    // Reached for Count, or for a key that has no row above: the name is empty and the default
    // invalid. The compiler does not report a missing row.
    static const KeyEntry none {SettingsKey::Count, "", QVariant()};
    return none;
}

SettingsKey historyKey(HistoryField field)
{
    // Description leaves the switch for the return at the end, which gives the function a result
    // on every path.
    switch (field) {
    case HistoryField::Name:
        return SettingsKey::HistoryName;
    case HistoryField::Country:
        return SettingsKey::HistoryCountry;
    case HistoryField::Address:
        return SettingsKey::HistoryAddress;
    case HistoryField::Phone:
        return SettingsKey::HistoryPhone;
    case HistoryField::Description:
        break;
    }
    return SettingsKey::HistoryDescription;
}

} // namespace

QString settingsKeyName(SettingsKey key)
{
    return QLatin1String(entry(key).name);
}

QVariant settingsDefault(SettingsKey key)
{
    return entry(key).defaultValue;
}

QVariant readSetting(SettingsKey key)
{
    // Some stores hand a number back as text, so the typed readers convert the result instead of
    // relying on its type.
    return QSettings().value(settingsKeyName(key), settingsDefault(key));
}

void writeSetting(SettingsKey key, const QVariant &value)
{
    QSettings().setValue(settingsKeyName(key), value);
}

bool hasSetting(SettingsKey key)
{
    return QSettings().contains(settingsKeyName(key));
}

void removeSetting(SettingsKey key)
{
    QSettings().remove(settingsKeyName(key));
}

QLocale readLocale()
{
    // Passes its own fallback because the table's default for this key is an invalid QVariant. The
    // system's locale is asked for at each read, so it is followed until writeLocale stores a
    // choice.
    return QSettings().value(settingsKeyName(SettingsKey::Locale), QLocale::system()).toLocale();
}

void writeLocale(const QLocale &locale)
{
    writeSetting(SettingsKey::Locale, locale);
}

QStringList readHistory(HistoryField field)
{
    // Cut on reading as well as on writing, since the store may hold a longer list: of 60 entries
    // the first 50 are returned, a shorter list comes back whole.
    return QStringList(readSetting(historyKey(field)).toStringList().mid(0, kHistoryLimit));
}

void writeHistory(HistoryField field, const QStringList &entries)
{
    writeSetting(historyKey(field), QStringList(entries.mid(0, kHistoryLimit)));
}

QStringList readLastQuery()
{
    const QStringList values = readSetting(SettingsKey::HistoryLastQuery).toStringList();
    // Callers may index the result by field once it is not empty. With five fields, a stored list
    // of four values counts as no query at all.
    return values.size() == int(std::size(kHistoryFields)) ? values : QStringList();
}

void writeLastQuery(const QStringList &values)
{
    writeSetting(SettingsKey::HistoryLastQuery, values);
}

// Removing a group's name removes every key below it, so the last query goes along with the field
// histories.
void clearHistory()
{
    // The whole group, entries of older versions included.
    QSettings().remove(QStringLiteral("History"));
}

int readMainWindowWidth()
{
    // Text that is no number converts to 0 and so reads like a width never kept.
    return readSetting(SettingsKey::MainWindowWidth).toInt();
}

void writeMainWindowWidth(int width)
{
    writeSetting(SettingsKey::MainWindowWidth, width);
}

QByteArray readResultDialogGeometry()
{
    return readSetting(SettingsKey::ResultDialogGeometry).toByteArray();
}

QByteArray readResultDialogHeaderState()
{
    return readSetting(SettingsKey::ResultDialogHeaderState).toByteArray();
}

void writeResultDialogLayout(const QByteArray &geometry, const QByteArray &headerState)
{
    writeSetting(SettingsKey::ResultDialogGeometry, geometry);
    writeSetting(SettingsKey::ResultDialogHeaderState, headerState);
}

QString readResultDialogExportFolder()
{
    return readSetting(SettingsKey::ResultDialogExportFolder).toString();
}

void writeResultDialogExportFolder(const QString &folder)
{
    writeSetting(SettingsKey::ResultDialogExportFolder, folder);
}

int defaultThumbnailMemory()
{
    return settingsDefault(SettingsKey::CacheThumbnailMemory).toInt();
}

int readThumbnailMemory()
{
    return thumbnailMemoryFrom(readSetting(SettingsKey::CacheThumbnailMemory));
}

// Takes the value as a parameter, so the check does not depend on where the value came from. Both
// bounds are allowed and numeric text converts: 8, 1024 and "256" are kept, while 7, 2048 and
// "abc" give the default.
int thumbnailMemoryFrom(const QVariant &value)
{
    bool ok = false;
    const int mib = value.toInt(&ok);
    return ok && mib >= 8 && mib <= 1024 ? mib : defaultThumbnailMemory();
}
