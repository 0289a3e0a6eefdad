#include <gtest/gtest.h>

#include <memory>

#include "app/command_line.h"

using namespace vix;

namespace {
using Store = std::unique_ptr<TCommandsStorage, FreeDeleter>;
}

TEST(CommandLine, Tokenising) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> tokens;
    };
    for (const auto& c : std::vector<Case>{
             {u"", {}},
             {u"  a \t b  ", {u"a", u"b"}},
             {u"\"C:\\My Shows\\a b.exe\" -slide 3", {u"C:\\My Shows\\a b.exe", u"-slide", u"3"}},
             {u"ab\"c d\"e", {u"abc de"}},  // quotes inside a token vanish
             {u"\"\" x", {u"x"}},           // no empty tokens
             {u"-filename \"unterminated path", {u"-filename", u"unterminated path"}},
         })
        EXPECT_EQ(TokenizeCommandLine(c.text), c.tokens) << std::string(c.text.begin(), c.text.end());
}

TEST(CommandLine, SwitchesAndValues) {
    Store s(TCommandsStorage::FromText(
        u"prog.exe first -filename \"C:\\a b\\show.vix\" -slide 3 /s -Gdi -cover"));
    EXPECT_EQ(s->SwitchValue(u""), u"prog.exe");  // values before any switch: the empty name
    EXPECT_EQ(s->SwitchValue(u"", 1), u"first");
    EXPECT_EQ(s->SwitchValue(u"filename"), u"C:\\a b\\show.vix");
    EXPECT_EQ(s->SwitchValue(u"slide"), u"3");
    EXPECT_EQ(s->SwitchValue(u"slide", 1), u"/s");  // a token after a switch is its value
    EXPECT_TRUE(s->TokenGiven(u"/s"));
    EXPECT_FALSE(s->TokenGiven(u"/S"));
    EXPECT_TRUE(s->SwitchExists(u"cover"));
    EXPECT_FALSE(s->SwitchValue(u"cover").has_value());  // given without a value
    // Written with capitals: stored, never found (lookups lower-case the name).
    EXPECT_FALSE(s->SwitchExists(u"gdi"));
    EXPECT_FALSE(s->SwitchExists(u"Gdi"));
    EXPECT_FALSE(s->SwitchExists(u"exename"));
    EXPECT_EQ(s->StartSlide(), 2);
}

TEST(CommandLine, StartSlide) {
    for (auto [text, slide] : std::vector<std::pair<std::u16string, int>>{
             {u"p -slide 0", 0}, {u"p -slide x", 0}, {u"p -slide 3", 2}, {u"p", 0},
             {u"p -slide -4", 0}, {u"p -slide 99999999999", 0}, {u"p -slide 1", 0}}) {
        Store s(TCommandsStorage::FromText(text));
        EXPECT_EQ(s->StartSlide(), slide);
    }
}

TEST(CommandLine, ArgvElementsAreTokensAsTheyAre) {
    Store s(TCommandsStorage::FromArgs({"/usr/bin/vixplay", "-filename", "my \"show\".vix", "-log"}));
    EXPECT_EQ(s->SwitchValue(u"filename"), u"my \"show\".vix");
    EXPECT_TRUE(s->SwitchExists(u"log"));
    EXPECT_EQ(s->Tokens().size(), 4u);
}
