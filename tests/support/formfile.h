#pragma once

#include <QString>
#include <QStringList>

// The items a Designer form gives the combo box objectName, read from forms/<form> itself.
QStringList formComboBoxItems(const QString &form, const QString &objectName);
