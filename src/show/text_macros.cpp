/*
 * Expands the macros of a slide text by running one step per macro in the fixed order of a table.
 * Each step finds its macro without regard to ASCII case and asks the callback for the value once
 * per occurrence. It splices the value in and goes on scanning just after it. The path macros are
 * all derived from the single PathNameExt value, split at its last backslash or slash and its last
 * dot. The date and time macros split the EXIF DateTime value at its first blank. The text is cut
 * to kMaxExpandedText before the scan and again after any replacement that makes it longer.
 */
#include "show/text_macros.h"

namespace vix {

const char16_t kMacroSlideIndex[] = u"<%SlideIndex%>";
const char16_t kMacroSlidesCount[] = u"<%SlidesCount%>";
const char16_t kMacroMainWidth[] = u"<%MainImg.Width%>";
const char16_t kMacroMainHeight[] = u"<%MainImg.Height%>";
const char16_t kMacroExifComment[] = u"<%MainImg.Exif.Comment%>";
const char16_t kMacroExifDescription[] = u"<%MainImg.Exif.Description%>";
const char16_t kMacroPathNameExt[] = u"<%MainImg.PathNameExt%>";
const char16_t kMacroFileName[] = u"<%MainImg.FileName%>";
const char16_t kMacroPathName[] = u"<%MainImg.PathName%>";
const char16_t kMacroFileNameExt[] = u"<%MainImg.FileNameExt%>";
const char16_t kMacroFolderPath[] = u"<%MainImg.FolderPath%>";
const char16_t kMacroFolderName[] = u"<%MainImg.FolderName%>";
const char16_t kMacroExifDate[] = u"<%MainImg.Exif.Date%>";
const char16_t kMacroExifTime[] = u"<%MainImg.Exif.Time%>";
const char16_t kValueExifDateTime[] = u"<%MainImg.Exif.DateTime%>";

namespace {

// Only A to Z are folded, so any non-ASCII character matches only itself.
char16_t AsciiFold(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// First occurrence of the (ASCII) macro at or after `from`, without regard to case.
size_t FindMacro(const std::u16string& text, const std::u16string& macro, size_t from) {
    // An empty macro would match everywhere, so it finds nothing; a text shorter than the macro
    // cannot hold it.
    if (macro.empty() || text.size() < macro.size()) return std::u16string::npos;
    // A `from` at or past the end simply runs no iterations and returns npos.
    for (size_t i = from; i + macro.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < macro.size() && AsciiFold(text[i + k]) == AsciiFold(macro[k])) ++k;
        if (k == macro.size()) return i;
    }
    return std::u16string::npos;
}

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Blanks and control characters off both ends.
std::u16string Trimmed(const std::u16string& s) {
    // Everything up to U+0020 counts as blank, so tabs, line breaks and other control characters
    // are cut as well.
    size_t a = 0, b = s.size();
    while (a < b && s[a] <= u' ') ++a;
    while (b > a && s[b - 1] <= u' ') --b;
    return s.substr(a, b - a);
}

struct TNameParts {
    std::u16string folder;  // with its trailing separator
    std::u16string name;    // without extension
    std::u16string ext;     // with its dot
};

// Splits at the last separator and then at the last dot of the file part only, so a dot in a
// folder is never taken. Example: "C:\pics\a.b.jpg" gives folder "C:\pics\", name "a.b" and ext
// ".jpg"; ".hidden" gives an empty name and ext ".hidden".
TNameParts SplitName(const std::u16string& path) {
    TNameParts p;
    size_t slash = path.size();
    while (slash > 0 && !IsSeparator(path[slash - 1])) --slash;
    p.folder = path.substr(0, slash);
    const std::u16string file = path.substr(slash);
    const size_t dot = file.rfind(u'.');
    p.name = dot == std::u16string::npos ? file : file.substr(0, dot);
    p.ext = dot == std::u16string::npos ? std::u16string() : file.substr(dot);
    return p;
}

// The text between the last two separators; empty with fewer than two.
std::u16string FolderName(const std::u16string& path) {
    // Example: "C:\pics\a.jpg" has last = 7 and before = 2, so it returns "pics". A path whose
    // only separator is at index 0 gives an empty result.
    const size_t last = path.find_last_of(u"\\/");
    if (last == std::u16string::npos || last == 0) return {};
    const size_t before = path.find_last_of(u"\\/", last - 1);
    if (before == std::u16string::npos) return {};
    return path.substr(before + 1, last - before - 1);
}

}  // namespace

std::u16string TMTParser::Expand(std::u16string text) const {
    using TValue = std::function<std::u16string()>;
    // Without a callback every macro expands to an empty text.
    auto ask = [this](const char16_t* name) { return m_values ? m_values(name) : std::u16string(); };
    auto dateTime = [&ask] { return ask(kValueExifDateTime); };
    // Later steps scan the values inserted by earlier ones, so a path value that holds a folder
    // macro is expanded by that macro's own step. Each name ends in "%>", so FileName never
    // matches inside FileNameExt.
    const std::pair<const char16_t*, TValue> steps[] = {
        {kMacroSlideIndex, [&] { return ask(kMacroSlideIndex); }},
        {kMacroSlidesCount, [&] { return ask(kMacroSlidesCount); }},
        {kMacroMainWidth, [&] { return ask(kMacroMainWidth); }},
        {kMacroMainHeight, [&] { return ask(kMacroMainHeight); }},
        {kMacroExifComment, [&] { return Trimmed(ask(kMacroExifComment)); }},
        {kMacroExifDescription, [&] { return Trimmed(ask(kMacroExifDescription)); }},
        {kMacroPathNameExt, [&] { return ask(kMacroPathNameExt); }},
        {kMacroFileName, [&] { return SplitName(ask(kMacroPathNameExt)).name; }},
        {kMacroPathName,
         [&] {
             const TNameParts p = SplitName(ask(kMacroPathNameExt));
             return p.folder + p.name;
         }},
        {kMacroFileNameExt,
         [&] {
             const TNameParts p = SplitName(ask(kMacroPathNameExt));
             return p.name + p.ext;
         }},
        {kMacroFolderPath, [&] { return SplitName(ask(kMacroPathNameExt)).folder; }},
        {kMacroFolderName, [&] { return FolderName(ask(kMacroPathNameExt)); }},
        {kMacroExifDate,
         [&] {
             // The date is the part before the first blank; a value with no blank is returned
             // whole. For example, "YYYY:MM:DD HH:MM:SS" gives "YYYY:MM:DD".
             const std::u16string v = dateTime();
             return v.substr(0, v.find(u' '));
         }},
        {kMacroExifTime,
         [&] {
             const std::u16string v = dateTime();
             const size_t blank = v.find(u' ');
             // Unlike the date, the time is empty when the value has no blank.
             return blank == std::u16string::npos ? std::u16string() : v.substr(blank + 1);
         }},
    };
    if (text.size() > kMaxExpandedText) text.resize(kMaxExpandedText);
    for (const auto& [macro, value] : steps) {
        const std::u16string name = macro;
        size_t at = 0;
        while ((at = FindMacro(text, name, at)) != std::u16string::npos) {
            // The callback is asked again for each occurrence, so its answer may change between
            // occurrences.
            const std::u16string v = value();
            text.replace(at, name.size(), v);
            at += v.size();  // never rescans what it inserted
            // After the cut, this macro's scan stops, but later steps still scan the cut text.
            if (text.size() > kMaxExpandedText) {
                text.resize(kMaxExpandedText);
                break;
            }
        }
    }
    // An empty result becomes a single blank.
    if (text.empty()) text.assign(1, u' ');
    return text;
}

}  // namespace vix
