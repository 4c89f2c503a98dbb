#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

// Sorts and filters the loaded rows of a result model by their whole plain texts: sorted as the
// user's language orders words, case-insensitive; a filter matches any text column.
class ResultProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_DISABLE_COPY(ResultProxyModel)

public:
    explicit ResultProxyModel(QObject *parent = nullptr);

    // Takes the language of the interface after a change.
    void updateCollation();

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    QCollator collator;
};
