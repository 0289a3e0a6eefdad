// Macros in slide texts ("<%SlideIndex%>" and the facts of the slide's main picture), expanded
// in a fixed order through a value callback.
//
// Each macro's step scans the text once from left to right and goes on after the value it
// inserted: a value that holds its own macro (an EXIF comment "<%MainImg.Exif.Comment%>") stays
// as it is instead of expanding forever; a macro of a later step inside a value is expanded by
// that step. Threads: any; the callback runs on the caller's thread.
#pragma once

#include <functional>
#include <string>

#include "base/object.h"

namespace vix {

// The macro names, as written in texts (compared without regard to case).
extern const char16_t kMacroSlideIndex[];
extern const char16_t kMacroSlidesCount[];
extern const char16_t kMacroMainWidth[];
extern const char16_t kMacroMainHeight[];
extern const char16_t kMacroExifComment[];
extern const char16_t kMacroExifDescription[];
extern const char16_t kMacroPathNameExt[];
extern const char16_t kMacroFileName[];
extern const char16_t kMacroPathName[];
extern const char16_t kMacroFileNameExt[];
extern const char16_t kMacroFolderPath[];
extern const char16_t kMacroFolderName[];
extern const char16_t kMacroExifDate[];
extern const char16_t kMacroExifTime[];
// Not a macro of texts: what the date and time macros ask the callback for (the EXIF DateTime
// text, "YYYY:MM:DD HH:MM:SS").
extern const char16_t kValueExifDateTime[];

// Expanded texts are cut at this many UTF-16 code units.
constexpr size_t kMaxExpandedText = 65536;

class TMTParser : public TCommonObject {
public:
    // Answers one macro name (one of the constants above, as written there) with its value.
    using TValueCallback = std::function<std::u16string(const std::u16string& macro)>;

    explicit TMTParser(TValueCallback values) : m_values(std::move(values)) {}

    // Every macro replaced by its value; an empty result is one blank.
    std::u16string Expand(std::u16string text) const;

private:
    TValueCallback m_values;
};

}  // namespace vix
