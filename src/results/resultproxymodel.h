#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

// Sorts and filters the loaded rows of a result model by their whole plain texts: sorted as the
// user's language orders words, case-insensitive; a filter matches any text column. Only in the
// service's order, unfiltered, does reaching the end fetch further pages: sorted or filtered
// rows would move under the user, and a short filtered view would keep fetching.
class ResultProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY(ResultProxyModel)

public:
    explicit ResultProxyModel(QObject *parent = nullptr);

    // Takes the language of the interface after a change.
    void updateCollation();
    void setFilterText(const QString &text);
    QString filterText() const { return filter; }
    // Rows as the service sent them, all of them: the view may fetch further pages.
    bool inServiceOrder() const { return sortColumn() < 0 && filter.isEmpty(); }

    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    // Only the records a watched search found new.
    void setOnlyNew(bool only);
    bool onlyNew() const { return onlyNewRows; }

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QCollator collator;
    QString filter;
    bool onlyNewRows = false;
};
