#pragma once

#include <QString>

// Limits of what shapeServiceHtml lets through.
inline constexpr int kMaxServiceHtml = 256 * 1024; // characters; the rest is cut off
inline constexpr int kMaxTableDepth = 2; // tables inside deeper tables lose their structure
inline constexpr int kMaxElementDepth = 64; // elements nested deeper lose their tags
inline constexpr int kMaxElements = 4000; // elements past this lose their tags
inline constexpr int kMaxTableCells = 1000; // grid cells of all tables; rows and cells past
                                            // this join the last one kept
inline constexpr int kMaxImages = 256; // pictures past this are left out
inline constexpr int kMaxListItems = 1000; // items of one list past this join the last one kept
inline constexpr int kMaxUnbrokenRun = 128; // characters without room to break
inline constexpr int kMaxMarks = 32; // combining marks on one letter; the rest are left out

// The service's HTML made cheap to lay out, with its text kept: cut to kMaxServiceHtml, tables
// nested deeper than kMaxTableDepth flattened, element nesting, element and grid cell counts
// capped, pictures and list items capped, table parts outside their table flattened, long
// unbreakable runs given a zero-width space, combining marks past kMaxMarks on a letter, comments,
// processing instructions, style elements and links to other style sheets dropped.
QString shapeServiceHtml(const QString &html);

// The style sheet of the resource bundle, the one a service page may link to.
inline constexpr char kBundleStyleSheet[] = ":/resources/style.css";
bool isBundleStyleSheet(const QString &href);
