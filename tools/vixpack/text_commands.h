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

class TVixShowLocator;

// Every text of the show's slides (or of slide `slide`, 1-based; 0: all), each slide after a
// "Slide 3 of 10" header: per text its object name, the expanded lines ("expanded: " joined by
// "^&"), "size: W x H" of its picture at the box size, and "glyphs: package" or
// "glyphs: installed: FAMILY". With `dir`, each picture is written there as
// slideN_textK.png. 0 on success, 1 when the show has no such slide.
int ShowTexts(TVixShowLocator& show, int slide, const std::string& dir, std::ostream& out,
              std::ostream& err);

// Any picture name of the show opened as the player opens it (generated names and texts
// included; a missing picture gives the placeholder), level 0 written to `path` as PNG.
int ShowPicture(TVixShowLocator& show, const std::u16string& name, const std::string& path,
                std::ostream& out, std::ostream& err);

}  // namespace vix
