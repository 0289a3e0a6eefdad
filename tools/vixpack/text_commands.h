// vixpack's text forms: a text drawn from installed fonts to a PNG, with the fonts it used.
#pragma once

#include <iosfwd>
#include <string>

#include "base/object.h"
#include "imaging/bitmap.h"

namespace vix {

// Draws `lines` (lines joined by "^&") in the installed font for `font` and `style` (style text
// words: "Bold,Italic,Underline,StrikeOut") at 72 points, black, centred, to a PNG at `path`.
// Prints one "font: NAME -> FAMILY (FILE) KIND" line per font used (KIND: installed, alias,
// substitute or fallback; "none" when no font shows some characters) and "size: W x H".
// 0 on success, 1 with a message on `err` otherwise.
int DrawTextWithFont(const std::string& font, const std::string& style, const std::string& lines,
                     const std::string& path, std::ostream& out, std::ostream& err);

}  // namespace vix
