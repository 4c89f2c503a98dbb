#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

// Every key the program keeps in its settings store, with its default. Nothing outside this
// module spells a key; windows use the typed functions of a group. A new group: its keys here
// and in the table in appsettings.cpp, then its typed functions (beside the others, or in a
// header of its own such as networksettings.h).
enum class SettingsKey {
    Locale,
    HistoryName,
    HistoryCountry,
    HistoryAddress,
    HistoryPhone,
    HistoryDescription,
    HistoryLastQuery,
    MainWindowWidth,
    CacheUse,
    CacheDirectory,
    CacheSize,
    CachePrefer,
    CacheThumbnailMemory,
    ResultDialogGeometry,
    ResultDialogHeaderState,
    ResultDialogExportFolder,
    NetworkUseProxy,
    NetworkType,
    NetworkHostname,
    NetworkPort,
    NetworkUsername,
    NetworkPlainPassword, // older settings only: the password lives in the credential store
    NetworkTimeout,
    WatchInterval,
    WatchMaxHits,
    Count // not a key
};

QString settingsKeyName(SettingsKey key); // "Group/key" as stored
QVariant settingsDefault(SettingsKey key);

// The stored value, or the key's default when nothing is stored.
QVariant readSetting(SettingsKey key);
void writeSetting(SettingsKey key, const QVariant &value);
bool hasSetting(SettingsKey key);
void removeSetting(SettingsKey key);

// "Locale/locale": the interface language; the system's when none was chosen.
QLocale readLocale();
void writeLocale(const QLocale &locale);

// "History": the last entries of each search field, newest first, and the last query.
inline constexpr int kHistoryLimit = 50;
enum class HistoryField { Name, Country, Address, Phone, Description };
inline constexpr HistoryField kHistoryFields[]
    = {HistoryField::Name, HistoryField::Country, HistoryField::Address, HistoryField::Phone,
       HistoryField::Description};
QStringList readHistory(HistoryField field); // at most kHistoryLimit entries
void writeHistory(HistoryField field, const QStringList &entries);
// One value per field, in the order of kHistoryFields; empty unless it has exactly that many.
QStringList readLastQuery();
void writeLastQuery(const QStringList &values);
void clearHistory();

// "MainWindow/width": 0 when none was kept.
int readMainWindowWidth();
void writeMainWindowWidth(int width);

// "ResultDialog": the last result window's geometry and table header.
QByteArray readResultDialogGeometry();
QByteArray readResultDialogHeaderState();
void writeResultDialogLayout(const QByteArray &geometry, const QByteArray &headerState);
// "ResultDialog/exportFolder": the folder of the last export; empty when none was made.
QString readResultDialogExportFolder();
void writeResultDialogExportFolder(const QString &folder);

// "Cache/thumbnailMemory": MiB of decoded thumbnails kept; anything unreadable or outside
// 8..1024 means the default.
int defaultThumbnailMemory();
int readThumbnailMemory();
int thumbnailMemoryFrom(const QVariant &value);
