#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class Criminal;

// What a record is exported and copied with.
enum class RecordField {
    Name,
    Transliteration,
    Country,
    Address,
    Phone,
    Description,
    Page,
    Photos
};

// The fields for the table's columns in the order they are shown (the name column gives name and
// transliteration, the photo column nothing), then the page address and the photo addresses.
QList<RecordField> exportFields(const QList<int> &columnsShown);
// A field's key in JSON objects.
QString fieldKey(RecordField field);
// A field's title in a header row, in the language of the interface.
QString fieldTitle(RecordField field);
// A record's texts for those fields; the photos are its full-size addresses, space separated.
QStringList recordFields(const Criminal &criminal, const QString &plainDescription,
                         const QList<RecordField> &fields);

// The rows of an export or a copy: one list of texts per record, parallel to the fields.
struct RecordTable
{
    QList<RecordField> fields;
    QList<QStringList> records;
};

// A field as an exported cell: C0 controls other than tab and line breaks dropped and, where a
// spreadsheet could read the cell as a formula (it starts with "=", "+", "-", "@", a tab or a
// line break, or a full-width "=", "+", "-" or "@"), a "'" put in front, so it stays text.
// Phone numbers ("+380…") are such cells too.
QString spreadsheetCell(const QString &field);
// The same without the "'": for formats no spreadsheet reads as formulas.
QString withoutControls(const QString &field);

// A header line of titles, then one line per record; fields separated by tabs, each a
// spreadsheet cell whose tabs and line breaks became spaces.
QString tabSeparatedText(const RecordTable &table);
// An HTML table of the same cells, every one escaped, the titles in its header row.
QString htmlTable(const RecordTable &table);
// CSV of spreadsheet cells after RFC 4180 (every field quoted, CR LF line ends) with a header
// line of titles, as UTF-8 with a byte order mark so that spreadsheet programs do not guess
// another encoding.
QByteArray csvDocument(const RecordTable &table);
// A JSON array with one object per record, its keys in the fields' order, its texts without
// controls, the photo addresses as an array.
QByteArray jsonDocument(const RecordTable &table);

// A file name for an export of a search (no suffix): its texts, lower case, in letters and
// digits joined by "-"; "results" when nothing is left.
QString exportBaseName(const QStringList &queryTexts);
