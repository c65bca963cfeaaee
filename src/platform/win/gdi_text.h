// Fonts and text. "Microsoft YaHei" (the user interface's face) is drawn
// with Noto Sans CJK SC. A positive font height is the cell (ascent plus
// descent): the largest pixel size whose line fits it is taken. Noto's line
// is taller than the original face's (cell 22 gives a 15-pixel em), so its
// glyphs come out a little smaller; the rule is kept so that text always
// fits the cells the layouts were made for. A negative height is the em.
// Texts are UTF-8; bytes that are not show as U+FFFD.
#pragma once

#include "platform/win/gdi_objects.h"

#include <QString>

namespace plat::win {

// The face that draws a requested one.
QString FaceFor(const char *requested);

// A font object, not yet in the table.
GdiPtr MakeFontObject(int height, int weight, bool italic, bool underline, bool strikeOut, const char *face);

// A text argument: length -1 means up to the terminating zero.
QString TextArgument(const char *text, int length);

} // namespace plat::win
