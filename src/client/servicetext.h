#pragma once

#include <QString>

// Texts from the service or the network, made safe to show: bounded in length and never
// guessed as rich text by the widget that shows them.

constexpr int kCellTextLimit = 1024; // a table cell or tool tip
constexpr int kMessageTextLimit = 300; // a message box's text or a status bar message
constexpr int kDetailsTextLimit = 64 * 1024; // a message box's details

// At most the first limit characters of text, ending in "…" when cut (a surrogate pair is
// never split).
QString boundedText(const QString &text, int limit);

// text, bounded, as rich text that shows exactly those characters: for tool tips and any place
// that guesses whether a text is markup.
QString plainToolTip(const QString &text, int limit = kCellTextLimit);
