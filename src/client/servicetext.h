#pragma once

#include <QString>

// Texts from the service or the network, made safe to show: bounded in length and never
// guessed as rich text by the widget that shows them.

constexpr int kCellTextLimit = 1024; // a table cell or tool tip
constexpr int kMessageTextLimit = 300; // a message box's text or a status bar message
constexpr int kDetailsTextLimit = 8 * 1024; // a message box's details (laid out unbroken)

// At most the first limit characters of text, ending in "…" when cut (a surrogate pair is
// never split).
QString boundedText(const QString &text, int limit);

// text, bounded, for tool tips and any place that guesses whether a text is markup: as it is
// when it cannot be taken for markup, else as rich text that shows exactly its characters.
QString plainToolTip(const QString &text, int limit = kCellTextLimit);

// The first non-empty line of an untrusted body, as plain text (controls made spaces, blanks
// simplified) of at most limit characters.
QString firstPlainLine(const QByteArray &body, int limit = kMessageTextLimit);
