#pragma once

#include <QString>

// The service writes bgcolor values without their "#" (bgcolor="ffcc00"); every double-quoted
// bgcolor value that lacks one gets it, so the toolkit's HTML reader takes it as a colour.
QString hashBareBgcolors(const QString &html);
