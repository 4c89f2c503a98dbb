/*
 * Reads and writes the two watch settings as whole numbers; limits are applied on reading, while
 * writing stores the number as given.
 */
#include "watchsettings.h"

#include "appsettings.h"

namespace {

int boundedSetting(SettingsKey key, int fallback, int lowest, int highest)
{
    bool ok = false;
    const int value = readSetting(key).toInt(&ok);
    // The lower bound differs by setting: a stored 0 is kept as an interval, but as a hit limit it
    // gives 2000.
    return ok && value >= lowest && value <= highest ? value : fallback;
}

} // namespace

int readWatchInterval()
{
    return boundedSetting(SettingsKey::WatchInterval, kDefaultWatchInterval, 0, kMaxWatchInterval);
}

void writeWatchInterval(int minutes)
{
    writeSetting(SettingsKey::WatchInterval, minutes);
}

int readWatchMaxHits()
{
    return boundedSetting(SettingsKey::WatchMaxHits, kDefaultWatchMaxHits, 1, kMaxWatchMaxHits);
}

void writeWatchMaxHits(int hits)
{
    writeSetting(SettingsKey::WatchMaxHits, hits);
}
