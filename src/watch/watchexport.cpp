/*
 * Turns watched searches into an indented JSON document and reads such a document back. The root
 * object carries a format name, a version and the array of searches; an entry has a name and a
 * query object with five texts. Reading checks the size, the syntax and format name, the version
 * and the number of searches, in that order, before it looks at an entry, and one bad entry
 * refuses the whole file.
 */
#include "watchexport.h"

#include "watchstore.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString formatName = QStringLiteral("tallowmere-watch-list");
constexpr int formatVersion = 1;

} // namespace

QByteArray watchListJson(const QList<WatchedSearch> &searches)
{
    QJsonArray list;
    for (const WatchedSearch &search : searches) {
        const QJsonObject query {{QStringLiteral("name"), search.query.name},
                                 {QStringLiteral("country"), search.query.country},
                                 {QStringLiteral("address"), search.query.address},
                                 {QStringLiteral("phone"), search.query.phone},
                                 {QStringLiteral("description"), search.query.description}};
        list.append(QJsonObject {{QStringLiteral("name"), search.name},
                                 {QStringLiteral("query"), query}});
    }
    const QJsonObject root {{QStringLiteral("format"), formatName},
                            {QStringLiteral("version"), formatVersion},
                            {QStringLiteral("searches"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool parseWatchListJson(const QByteArray &json, QList<ExportedSearch> *searches, QString *error)
{
    // Stores the reason and gives false in one step. The reasons use the dialog's translation
    // context, as a free function has no tr() of its own.
    const auto refuse = [error](const QString &why) {
        *error = why;
        return false;
    };
    if (json.size() > kMaxWatchListFile)
        return refuse(QCoreApplication::translate("WatchListDialog", "The file is larger than %1 MiB.").arg(kMaxWatchListFile / 1048576));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    const QJsonObject root = document.object();
    if (parseError.error != QJsonParseError::NoError || !document.isObject()
        || root.value(QStringLiteral("format")).toString() != formatName)
        return refuse(QCoreApplication::translate("WatchListDialog", "The file is not a watch list."));
    // toInt() gives 0 for a missing value, a string or a fraction, so these are refused like a
    // foreign version number.
    if (root.value(QStringLiteral("version")).toInt() != formatVersion)
        return refuse(QCoreApplication::translate("WatchListDialog", "The watch list is of a format this version does not read."));
    const QJsonValue listValue = root.value(QStringLiteral("searches"));
    if (!listValue.isArray())
        return refuse(QCoreApplication::translate("WatchListDialog", "The file is not a watch list."));
    const QJsonArray list = listValue.toArray();
    if (list.size() > kMaxImportedSearches)
        return refuse(QCoreApplication::translate("WatchListDialog", "The file holds more than %1 searches.").arg(kMaxImportedSearches));

    // Filled apart from *searches, which is assigned once all entries have passed; on false the
    // caller's list is as it was.
    QList<ExportedSearch> result;
    for (int i = 0; i < list.size(); ++i) {
        // An entry that is not an object reads as an empty one and is then refused for its empty
        // name.
        const QJsonObject entry = list.at(i).toObject();
        const QJsonObject query = entry.value(QStringLiteral("query")).toObject();
        ExportedSearch search;
        search.name = entry.value(QStringLiteral("name")).toString().trimmed();
        // fields[f] receives the text under keys[f], so both arrays must keep the same order.
        QString *fields[] = {&search.query.name, &search.query.country, &search.query.address,
                             &search.query.phone, &search.query.description};
        const char *keys[] = {"name", "country", "address", "phone", "description"};
        bool fits = search.name.size() <= kMaxWatchText;
        for (int f = 0; f < 5; ++f) {
            // A missing key counts as an empty text, while null, a number or another type refuses
            // the entry.
            const QJsonValue value = query.value(QLatin1String(keys[f]));
            if (!value.isString() && !value.isUndefined())
                fits = false;
            *fields[f] = value.toString();
            fits = fits && fields[f]->size() <= kMaxWatchText && !fields[f]->contains(QChar(0));
        }
        if (!fits || search.name.isEmpty() || search.query.texts().isEmpty())
            return refuse(QCoreApplication::translate("WatchListDialog", "Search %1 of the file is not a valid watched search.").arg(i + 1));
        result << search;
    }
    *searches = result;
    return true;
}
