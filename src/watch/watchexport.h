#pragma once

#include "searchquery.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct WatchedSearch;

// The watch list's searches as a JSON file, without what their checks found.
struct ExportedSearch
{
    QString name;
    SearchQuery query;
};

inline constexpr qint64 kMaxWatchListFile = 4 * 1024 * 1024;
inline constexpr int kMaxImportedSearches = 1000;
inline constexpr int kMaxWatchText = 1024; // a name or a query text, as the form allows

QByteArray watchListJson(const QList<WatchedSearch> &searches);
// False with a one-line reason for a file that is not a watch list, or one past the limits.
bool parseWatchListJson(const QByteArray &json, QList<ExportedSearch> *searches, QString *error);
