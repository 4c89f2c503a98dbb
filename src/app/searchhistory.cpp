/*
 * Feeds each field's completer from a string list model loaded from the settings, so replacing a
 * model's list changes the completions too. Remembering a query updates model and settings
 * together.
 */
#include "searchhistory.h"

#include <QCompleter>
#include <QStringListModel>

SearchHistory::SearchHistory(QObject *parent) : QObject(parent)
{
    for (const HistoryField field : kHistoryFields) {
        auto *model = new QStringListModel(readHistory(field), this);
        auto *completer = new QCompleter(model, this);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
        entries.insert(field, model);
        completers.insert(field, completer);
    }
}

SearchHistory::~SearchHistory() = default;

QCompleter *SearchHistory::completer(HistoryField field) const
{
    return completers.value(field);
}

QStringList SearchHistory::lastQuery() const
{
    return readLastQuery();
}

void SearchHistory::remember(const QStringList &values)
{
    int i = 0;
    for (const HistoryField field : kHistoryFields) {
        // A list shorter than the fields yields empty values here, which leave the remaining
        // fields' entries as they are.
        const QString value = values.value(i++);
        if (value.isEmpty())
            continue;
        QStringListModel *model = entries.value(field);
        QStringList list = model->stringList();
        // Removed before it is prepended, so no entry repeats: remembering B in A, B, C gives B,
        // A, C.
        list.removeAll(value);
        list.prepend(value);
        list = list.mid(0, kHistoryLimit);
        model->setStringList(list);
        writeHistory(field, list);
    }
    writeLastQuery(values);
}

void SearchHistory::clear()
{
    clearHistory();
    for (QStringListModel *model : qAsConst(entries))
        model->setStringList({});
}
