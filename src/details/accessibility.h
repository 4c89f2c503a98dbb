#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QObject;

// Gives a line edit's clear button a name; call it again after the button was switched on anew.
void nameClearButton(QLineEdit *edit, const QString &name);

// What a screen reader speaks for a label: its text without mnemonic marks or a final colon.
QString spokenLabel(const QLabel *label);

// Tells a screen reader that object (a status bar showing a message, say) needs attention now.
void announceAlert(QObject *object);
