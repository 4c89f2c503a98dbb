/*
 * Sorts and filters on the text each source cell gives for SearchTextRole, compared through a
 * collator this class keeps itself. A row must first pass the only-new switch, then the base
 * class's search for the filter text. The sort column and the filter text also decide whether
 * canFetchMore lets the view ask for further pages.
 */
#include "resultproxymodel.h"

#include "criminaldatamodel.h"

ResultProxyModel::ResultProxyModel(QObject *parent) : QSortFilterProxyModel(parent)
{
    setSortRole(CriminalDataModel::SearchTextRole);
    setFilterRole(CriminalDataModel::SearchTextRole);
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    updateCollation();
}

void ResultProxyModel::updateCollation()
{
    collator = QCollator(QLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare by value, so "9" sorts before "10".
    collator.setNumericMode(true);
    // Rows already sorted keep their old order until invalidated; with no sort column there is
    // nothing to reorder.
    if (sortColumn() >= 0)
        invalidate();
}

void ResultProxyModel::setFilterText(const QString &text)
{
    // Kept before the base class filters again, so that inServiceOrder already answers for the new
    // text.
    filter = text;
    setFilterFixedString(text);
}

bool ResultProxyModel::canFetchMore(const QModelIndex &parent) const
{
    return inServiceOrder() && QSortFilterProxyModel::canFetchMore(parent);
}

void ResultProxyModel::fetchMore(const QModelIndex &parent)
{
    // The source asks for a page past the last one too, if told to.
    if (canFetchMore(parent))
        QSortFilterProxyModel::fetchMore(parent);
}

bool ResultProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int order
        = collator.compare(left.data(sortRole()).toString(), right.data(sortRole()).toString());
    if (order != 0)
        return order < 0;
    return left.row() < right.row(); // equal texts keep the service's order
}

void ResultProxyModel::setOnlyNew(bool only)
{
    if (only == onlyNewRows)
        return;
    onlyNewRows = only;
    invalidateFilter();
}

bool ResultProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (onlyNewRows
        && !sourceModel()
                ->index(sourceRow, 0, sourceParent)
                .data(CriminalDataModel::NewRecordRole)
                .toBool())
        return false;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
