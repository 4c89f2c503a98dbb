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

// One line per record, fields separated by tabs; tabs and line breaks inside a field become
// spaces.
QString tabSeparatedText(const QList<QStringList> &records);
// An HTML table of the same fields, every field escaped.
QString htmlTable(const QList<QStringList> &records);
// CSV after RFC 4180 (every field quoted, CR LF line ends) with a header line, as UTF-8 with a
// byte order mark so that spreadsheet programs do not guess another encoding.
QByteArray csvDocument(const QList<QStringList> &records);
// A JSON array with one object per record.
QByteArray jsonDocument(const QList<QStringList> &records);
