// The vixpack commands that look inside a show: the slide time line for `info`, the check for
// missing pictures, and decoding pictures to PNG.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "base/stream.h"

namespace vix {

class TFileAccessor;
class TIniFile;
class TVixShowLocator;

// A package (appended or separate), an ".app" bundle or a bare ".vix" project; null with the
// reason written to err.
OwnPtr<TVixShowLocator> OpenShowForTools(const std::string& name, std::ostream& err);

// "slides", "length_ms" and, with perSlide, one "slide" line per slide:
// index (1-based), start, end, transition-in, effect class, effect type, end action.
std::vector<std::pair<std::string, std::string>> SlideSummaryLines(TIniFile& project,
                                                                   bool perSlide);

// Builds every slide's object tree and gives the picture names its objects ask for, once each
// (letter case aside), generated names through the names they are made from, in asking order.
std::vector<std::u16string> AskedPictureNames(TIniFile& project);

// Builds every slide's object tree and lists each picture name an object asks for that cannot
// be opened (generated names through the names they are made from), then the missing button
// theme files; "missing: N" last.
// Returns 0 when nothing is missing, 1 otherwise.
int CheckShow(TVixShowLocator& show, std::ostream& out);

// The button theme files a show needs that cannot be opened, once each: every button theme's
// "btn.ini" below "PathToButtons" (and "aqua"'s for a theme that cannot be had) and the part
// pictures a loaded description names. CheckShow lists them after the pictures.
std::vector<std::u16string> MissingThemeFiles(TIniFile& project, TFileAccessor& accessor);

// The overlay files a show needs that cannot be opened, once each: the logo, the navigation
// skin and the skin pictures the bar asks for. CheckShow lists them after the theme files.
std::vector<std::u16string> MissingOverlayFiles(TIniFile& project, TFileAccessor& accessor);

// The picture under the decoder its name selects, at a mip level, as an 8-bit RGBA PNG.
int DecodeToPng(TStream& stream, const std::u16string& name, int level, const std::string& path,
                std::ostream& err);

// The plain names a generated picture name is made from ("Gray: a.jpg" -> "a.jpg"); preset
// masks and texts need no file and give none.
std::vector<std::u16string> SourceNames(const std::u16string& name);

}  // namespace vix
