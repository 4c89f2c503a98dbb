#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class Criminal;

// The fields of a record as the result window copies and exports them, in this order: name,
// transliteration, country, address, phone, plain description, page address.
QStringList recordFields(const Criminal &criminal, const QString &plainDescription);
// The keys of those fields in a CSV header and in JSON objects.
QStringList recordFieldKeys();

// A field as an exported cell: C0 controls other than tab and line breaks dropped and, where a
// spreadsheet could read the cell as a formula (it starts with "=", "+", "-", "@", a tab or a
// line break, or a full-width "=", "+", "-" or "@"), a "'" put in front, so it stays text.
// Phone numbers ("+380…") are such cells too.
QString spreadsheetCell(const QString &field);
// The same without the "'": for formats no spreadsheet reads as formulas.
QString withoutControls(const QString &field);

// One line per record, fields separated by tabs, each a spreadsheet cell whose tabs and line
// breaks became spaces.
QString tabSeparatedText(const QList<QStringList> &records);
// An HTML table of the same cells, every one escaped.
QString htmlTable(const QList<QStringList> &records);
// CSV of spreadsheet cells after RFC 4180 (every field quoted, CR LF line ends) with a header line, as UTF-8 with a
// byte order mark so that spreadsheet programs do not guess another encoding.
QByteArray csvDocument(const QList<QStringList> &records);
// A JSON array with one object per record, its texts without controls.
QByteArray jsonDocument(const QList<QStringList> &records);
