/*
 * Checks how ExtractPath turns each UTF-16 entry name into a '/'-separated relative UTF-8 path, or
 * refuses it with an empty path and a reason. The cases drop drive letters and server names,
 * collapse '.' and doubled separators, and refuse parent steps, device names, colons and control
 * characters.
 */
#include <gtest/gtest.h>

#include "extract_all.h"

using namespace vix;

// Where each entry name lands when a package is extracted whole, or why it does not.
TEST(ExtractAll, EntryNamesBecomeRelativePathsOrAreRefused) {
    struct Case {
        std::u16string name;
        std::string path;  // empty: refused
    };
    const Case cases[] = {
        {u"Project.vix", "Project.vix"},
        {u"pics\\a.jpg", "pics/a.jpg"},
        {u"C:\\Users\\Ann\\Pics\\A.JPG", "Users/Ann/Pics/A.JPG"},
        {u"c:/x/y.png", "x/y.png"},
        {u"D:rel.txt", "rel.txt"},
        {u"\\\\server\\share\\b.jpg", "share/b.jpg"},
        {u"//server/share/b.jpg", "share/b.jpg"},
        {u"\\rooted\\c.jpg", "rooted/c.jpg"},
        {u"x\\.\\\\y.txt", "x/y.txt"},
        {u"caf\u00e9\\\u00fcber.jpg", "caf\xc3\xa9/\xc3\xbc" "ber.jpg"},
        {u"console.txt", "console.txt"},  // only the device names themselves
        {u"com10", "com10"},
        {u"..\\..\\etc\\passwd", ""},
        {u"pics\\..\\..\\x", ""},
        {u"a\\..", ""},
        {u"/etc/hosts", ""},
        {u"\\\\server", ""},
        {u"C:\\", ""},
        {u"", ""},
        {u"CON", ""},
        {u"sub\\nul.txt", ""},
        {u"Aux", ""},
        {u"lpt9.log", ""},
        {u"COM1 .txt", ""},
        {u"sub\\x:y.txt", ""},
        {u"bad\u0001name", ""},
        {std::u16string(u"nul\0byte", 8), ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(ExtractPath(c.name, why), c.path) << why;
        // A reason is given exactly when the path is refused, so both results are checked
        // together.
        EXPECT_EQ(why.empty(), !c.path.empty()) << c.path;
    }
}
