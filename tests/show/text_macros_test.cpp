// Text macros: the order of expansion, the file-name cuts, and values that hold macros.
#include <gtest/gtest.h>

#include <map>

#include "show/text_macros.h"

namespace vix {
namespace {

// Stands in for the show's values: each lookup is counted in asked, and a macro without a value
// gives an empty text.
struct TValues {
    std::map<std::u16string, std::u16string> values;
    std::map<std::u16string, int> asked;
    TMTParser Parser() {
        // The callback captures this, so the TValues must outlive the parser; each test uses both
        // within one expression.
        return TMTParser([this](const std::u16string& m) {
            ++asked[m];
            auto it = values.find(m);
            return it == values.end() ? std::u16string() : it->second;
        });
    }
};

TEST(TextMacros, Cases) {
    // Values every case shares; a case's overrides replace single entries before expanding.
    const std::map<std::u16string, std::u16string> show = {
        {kMacroSlideIndex, u"3"},
        {kMacroSlidesCount, u"10"},
        {kMacroMainWidth, u"640"},
        {kMacroMainHeight, u"480"},
        {kMacroPathNameExt, u"C:\\Photos\\2011\\Beach.day.JPG"},
        {kValueExifDateTime, u"2011:04:20 14:05:00"},
        {kMacroExifDescription, u"  sunset \t"},
    };
    struct Case {
        const char* what;
        std::u16string text, want;
        std::map<std::u16string, std::u16string> overrides = {};
    } cases[] = {
        {"slide of slides, any case", u"Slide <%slideindex%> of <%SlidesCount%>", u"Slide 3 of 10"},
        {"every occurrence", u"<%SlideIndex%>/<%SLIDEINDEX%>", u"3/3"},
        {"size", u"<%MainImg.Width%>x<%MainImg.Height%>", u"640x480"},
        {"date and time", u"<%MainImg.Exif.Date%> at <%MainImg.Exif.Time%>", u"2011:04:20 at 14:05:00"},
        {"date and time without a blank", u"[<%MainImg.Exif.Date%>|<%MainImg.Exif.Time%>]", u"[2011:04:20|]",
         {{kValueExifDateTime, u"2011:04:20"}}},
        {"description trimmed", u"<%MainImg.Exif.Description%>!", u"sunset!"},
        {"only an empty comment: one blank", u"<%MainImg.Exif.Comment%>", u" "},
        {"empty text: one blank", u"", u" "},
        {"path as written", u"<%MainImg.PathNameExt%>", u"C:\\Photos\\2011\\Beach.day.JPG"},
        {"file name", u"<%MainImg.FileName%>", u"Beach.day"},
        {"path without extension", u"<%MainImg.PathName%>", u"C:\\Photos\\2011\\Beach.day"},
        {"file name with extension", u"<%MainImg.FileNameExt%>", u"Beach.day.JPG"},
        {"folder path", u"<%MainImg.FolderPath%>", u"C:\\Photos\\2011\\"},
        {"folder name", u"<%MainImg.FolderName%>", u"2011"},
        {"folder name in a drive's root", u"[<%MainImg.FolderName%>]", u"[]", {{kMacroPathNameExt, u"C:\\pic.jpg"}}},
        {"forward slashes split too", u"<%MainImg.FolderName%>/<%MainImg.FileName%>", u"b/c",
         {{kMacroPathNameExt, u"a/b/c.png"}}},
        {"no main picture", u"[<%MainImg.FileName%><%MainImg.FolderPath%>]", u"[]", {{kMacroPathNameExt, u""}}},
        {"unfinished macro stays", u"<%SlideIndex", u"<%SlideIndex"},
        // A value holding its own macro is inserted once, not expanded forever.
        {"comment holding itself", u"<%MainImg.Exif.Comment%>", u"<%MainImg.Exif.Comment%>",
         {{kMacroExifComment, u"<%MainImg.Exif.Comment%>"}}},
        {"two comments holding themselves", u"<%MainImg.Exif.Comment%>-<%MainImg.Exif.Comment%>",
         u"x<%MainImg.Exif.Comment%>-x<%MainImg.Exif.Comment%>",
         {{kMacroExifComment, u"x<%MainImg.Exif.Comment%>"}}},
        // A macro of a later step inside a value is expanded by that step; an earlier one stays.
        {"later macro in a value", u"<%MainImg.Exif.Comment%>", u"Beach.day on <%SlideIndex%>",
         {{kMacroExifComment, u"<%MainImg.FileName%> on <%SlideIndex%>"}}},
    };
    // The cases show names matched in any case, every occurrence replaced, the Exif date and time
    // split at the blank, descriptions trimmed, an empty result turned into one blank, and paths
    // cut at the last dot and at either slash, the folder path keeping its trailing separator.
    for (const Case& c : cases) {
        TValues v;
        v.values = show;
        for (const auto& [k, val] : c.overrides) v.values[k] = val;
        EXPECT_EQ(v.Parser().Expand(c.text), c.want) << c.what;
    }
}

// Both caps on growth: on the inserted values and on the text before any expansion.
TEST(TextMacros, GrowthIsCut) {
    TValues v;
    // Ten macros of 30000 characters each would expand to 300000 characters without the cap.
    v.values[kMacroSlideIndex] = std::u16string(30000, u'x');
    std::u16string text;
    for (int i = 0; i < 10; ++i) text += u"<%SlideIndex%>";
    const std::u16string out = v.Parser().Expand(text);
    EXPECT_EQ(out.size(), kMaxExpandedText);
    EXPECT_EQ(out.find(u'<'), std::u16string::npos);  // the cut comes after the values
    EXPECT_EQ(v.asked[kMacroSlideIndex], 3);           // nothing asked once the cap is hit
    // A text longer than the cap is cut before anything is expanded.
    EXPECT_EQ(v.Parser().Expand(std::u16string(kMaxExpandedText + 5, u'a')).size(), kMaxExpandedText);
}

}  // namespace
}  // namespace vix
