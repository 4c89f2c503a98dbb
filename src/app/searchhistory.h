#pragma once

#include "appsettings.h"

#include <QMap>
#include <QObject>
#include <QStringList>

class QCompleter;
class QStringListModel;

// The search fields' last entries (newest first, at most kHistoryLimit each) as completions,
// and the last query, kept in the settings across runs.
class SearchHistory : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SearchHistory)

public:
    explicit SearchHistory(QObject *parent = nullptr);
    ~SearchHistory() override;

    // Completes the field's earlier entries, case-insensitively.
    QCompleter *completer(HistoryField field) const;

    // The last query, one value per field in the order of kHistoryFields; empty when none.
    QStringList lastQuery() const;

    // Puts each non-empty value first in its field's entries and keeps values as the last query.
    void remember(const QStringList &values);

    // Empties every field's entries, here and in the settings.
    void clear();

private:
    QMap<HistoryField, QStringListModel *> entries;
    QMap<HistoryField, QCompleter *> completers;
};
