/*
 * Checks how a command line is split into tokens, how tokens are grouped under switches, and how
 * render switches become either a render request or an error message. A whole text line goes
 * through TCommandsStorage::FromText, which tokenises with quote handling. An argv array goes
 * through FromArgs, which keeps each element as one token. ParseRenderSwitches reads a storage and
 * fills a TRenderSwitches with a request or an error; in the valid and invalid cases checked, it
 * never fills both. Store holds each storage through a unique_ptr with FreeDeleter, so it is
 * released at the end of each test or loop pass.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "app/command_line.h"

using namespace vix;

namespace {
using Store = std::unique_ptr<TCommandsStorage, FreeDeleter>;
}

// Quotes group text that contains spaces and are themselves dropped. Spaces and tabs both separate
// tokens. An unclosed quote runs to the end of the text, so the last case keeps "unterminated
// path" as one token.
TEST(CommandLine, Tokenising) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> tokens;
    };
    // The failure message narrows each char16_t to char, which is enough for the ASCII cases here.
    for (const auto& c : std::vector<Case>{
             {u"", {}},
             {u"  a \t b  ", {u"a", u"b"}},
             {u"\"C:\\My Shows\\a b.exe\" -slide 3", {u"C:\\My Shows\\a b.exe", u"-slide", u"3"}},
             {u"ab\"c d\"e", {u"abc de"}},  // quotes inside a token vanish
             {u"\"\" x", {u"x"}},           // no empty tokens
             {u"-filename \"unterminated path", {u"-filename", u"unterminated path"}},
         })
        EXPECT_EQ(TokenizeCommandLine(c.text), c.tokens)
            << std::string(c.text.begin(), c.text.end());
}

TEST(CommandLine, SwitchesAndValues) {
    // Tokens before the first switch are listed under the empty name, in order: index 0 is the
    // program path and index 1 is first. A token that does not start a new switch becomes the next
    // value of the switch before it, so /s is the second value of slide.
    Store s(TCommandsStorage::FromText(
        u"prog.exe first -filename \"C:\\a b\\show.vix\" -slide 3 /s -Gdi -cover"));
    EXPECT_EQ(s->SwitchValue(u""), u"prog.exe");  // values before any switch: the empty name
    EXPECT_EQ(s->SwitchValue(u"", 1), u"first");
    EXPECT_EQ(s->SwitchValue(u"filename"), u"C:\\a b\\show.vix");
    EXPECT_EQ(s->SwitchValue(u"slide"), u"3");
    EXPECT_EQ(s->SwitchValue(u"slide", 1), u"/s");  // a token after a switch is its value
    // TokenGiven matches a raw token exactly, case included.
    EXPECT_TRUE(s->TokenGiven(u"/s"));
    EXPECT_FALSE(s->TokenGiven(u"/S"));
    EXPECT_TRUE(s->SwitchExists(u"cover"));
    EXPECT_FALSE(s->SwitchValue(u"cover").has_value());  // given without a value
    // Written with capitals: stored, never found (lookups lower-case the name).
    EXPECT_FALSE(s->SwitchExists(u"gdi"));
    EXPECT_FALSE(s->SwitchExists(u"Gdi"));
    EXPECT_FALSE(s->SwitchExists(u"exename"));
    // StartSlide turns the one-based -slide number into a zero-based index, so 3 becomes 2.
    EXPECT_EQ(s->StartSlide(), 2);
}

// -slide 1 and a missing switch give 0, the first slide. A 0, a negative, text, or a number too
// large for an int also give 0 rather than an error.
TEST(CommandLine, StartSlide) {
    for (auto [text, slide] :
         std::vector<std::pair<std::u16string, int>>{{u"p -slide 0", 0},
                                                     {u"p -slide x", 0},
                                                     {u"p -slide 3", 2},
                                                     {u"p", 0},
                                                     {u"p -slide -4", 0},
                                                     {u"p -slide 99999999999", 0},
                                                     {u"p -slide 1", 0}}) {
        Store s(TCommandsStorage::FromText(text));
        EXPECT_EQ(s->StartSlide(), slide);
    }
}

// FromArgs does no quote processing: the quotes inside the third element survive. The token count
// equals the element count, program path included.
TEST(CommandLine, ArgvElementsAreTokensAsTheyAre) {
    Store s(
        TCommandsStorage::FromArgs({"/usr/bin/vixplay", "-filename", "my \"show\".vix", "-log"}));
    EXPECT_EQ(s->SwitchValue(u"filename"), u"my \"show\".vix");
    EXPECT_TRUE(s->SwitchExists(u"log"));
    EXPECT_EQ(s->Tokens().size(), 4u);
}

namespace {

// One failing render case: the arguments and the start of the message it must produce.
struct RenderCase {
    std::vector<std::string> args;  // after the program name
    std::string error;              // empty: valid
};

// Puts a program path in front, as argv would have it, so each case lists only the switches under
// test.
TRenderSwitches ParseArgs(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"/usr/bin/vixplay"};
    all.insert(all.end(), args.begin(), args.end());
    Store s(TCommandsStorage::FromArgs(all));
    return ParseRenderSwitches(*s);
}

}  // namespace

// Each valid case fills only what its switches set; unset numbers stay 0 and unset optionals stay
// empty. -at takes comma-separated milliseconds, fractions allowed. -size accepts x or X, and
// -seed takes the full unsigned 32-bit range up to 4294967295. A stray value before -render, such
// as show.exe, does not stop the parse.
TEST(CommandLine, RenderSwitchesAreReadIntoARequest) {
    struct Case {
        std::vector<std::string> args;
        std::vector<double> atMs;
        double fps, fromMs;
        std::optional<double> toMs;
        int32_t width, height;
        std::optional<uint32_t> seed;
    };
    for (const Case& c : std::vector<Case>{
             {{"-render", "out", "-at", "0,1500,3200"}, {0, 1500, 3200}, 0, 0, {}, 0, 0, {}},
             {{"-render", "out", "-at", "0,2.5"}, {0, 2.5}, 0, 0, {}, 0, 0, {}},
             {{"show.exe", "-render", "out", "-at", "7"}, {7}, 0, 0, {}, 0, 0, {}},
             {{"-render", "out", "-fps", "25"}, {}, 25, 0, {}, 0, 0, {}},
             {{"-render", "out", "-fps", "29.97", "-from", "1500", "-to", "3000"},
              {},
              29.97,
              1500,
              3000,
              0,
              0,
              {}},
             {{"-render", "out", "-fps", "1", "-to", "1"}, {}, 1, 0, 1, 0, 0, {}},
             {{"-render", "out", "-at", "1000", "-size", "1280x720", "-seed", "42"},
              {1000},
              0,
              0,
              {},
              1280,
              720,
              42u},
             {{"-render", "out", "-at", "1000", "-size", "16384X1", "-seed", "4294967295"},
              {1000},
              0,
              0,
              {},
              16384,
              1,
              4294967295u},
         }) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        const TRenderSwitches r = ParseArgs(c.args);
        // ASSERT ends this case before the request is dereferenced below.
        ASSERT_TRUE(r.request.has_value()) << what << ": " << r.error;
        EXPECT_EQ(r.error, "") << what;
        EXPECT_EQ(r.request->folder, "out") << what;
        EXPECT_EQ(r.request->atMs, c.atMs) << what;
        EXPECT_EQ(r.request->fps, c.fps) << what;
        EXPECT_EQ(r.request->fromMs, c.fromMs) << what;
        EXPECT_EQ(r.request->toMs, c.toMs) << what;
        EXPECT_EQ(r.request->width, c.width) << what;
        EXPECT_EQ(r.request->height, c.height) << what;
        EXPECT_EQ(r.request->seed, c.seed) << what;
    }
    // Not a render run.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {"show.exe", "-slide", "3"}}) {
        // Without -render and without any render-only switch, the result is neither a request nor
        // an error, so a normal show can start.
        const TRenderSwitches r = ParseArgs(args);
        EXPECT_FALSE(r.request.has_value());
        EXPECT_EQ(r.error, "");
    }
}

// What a thumbnailer asks for: one number as the longer side, and the first whole slide's time.
TEST(CommandLine, ASingleSizeIsABoxAndFirstIsTheFirstWholeSlide) {
    // A single number in -size is a box for the longer side, from 1 to 16384; WIDTHxHEIGHT leaves
    // box at 0. The word first in -at becomes kFirstHeldFrame and can be mixed with plain times,
    // as in first,500.
    for (const auto& [args, box, at] : std::vector<std::tuple<std::vector<std::string>, int32_t, std::vector<double>>>{
             {{"-render", "t.png", "-at", "first", "-size", "256"}, 256, {kFirstHeldFrame}},
             {{"-render", "t.png", "-at", "first,500", "-size", "1"}, 1, {kFirstHeldFrame, 500}},
             {{"-render", "t.png", "-at", "7", "-size", "16384"}, 16384, {7}},
             {{"-render", "t.png", "-at", "7", "-size", "64x48"}, 0, {7}},
         }) {
        const TRenderSwitches r = ParseArgs(args);
        // In every row, args[3] is the -at value and args[5] is the -size value.
        ASSERT_TRUE(r.request.has_value()) << args[3] << " " << args[5] << ": " << r.error;
        EXPECT_EQ(r.request->box, box) << args[5];
        EXPECT_EQ(r.request->atMs, at) << args[3];
        // A box leaves the sides to the show's shape.
        if (box > 0) { EXPECT_EQ(r.request->width, 0) << args[5]; }
    }
}

// Messages are matched by prefix (rfind at position 0), so a row may give only the start of a
// message. The limits shown: times must be numbers, finite, not negative and below 2147483648 ms.
// -fps must be above 0 and at most 1000. -to must be later than -from, which defaults to 0, so -to
// 0 fails. Sides and a box must be 1 to 16384. -seed must fit in 32 unsigned bits.
TEST(CommandLine, BadRenderSwitchesGiveAMessage) {
    // The message names what is wrong; the part checked here is what the user must recognise.
    for (const RenderCase& c : std::vector<RenderCase>{
             {{"-render"}, "-render needs a value"},
             {{"-render", "out"}, "-render needs -at T1,T2,... or -fps N"},
             {{"-render", "out", "-at", "1", "-fps", "5"}, "-at and -fps cannot be used together"},
             {{"-at", "1"}, "-at is only read with -render DIR"},
             {{"-fps", "25"}, "-fps is only read with -render DIR"},
             {{"-size", "10x10"}, "-size is only read with -render DIR"},
             {{"-render", "out", "-at"}, "-at needs a value"},
             {{"-render", "out", "-at", "1,x"}, "-at: \"x\" is not a time in milliseconds"},
             {{"-render", "out", "-at", "1,,2"}, "-at: \"\" is not a time in milliseconds"},
             {{"-render", "out", "-at", "1,"}, "-at: \"\" is not a time in milliseconds"},
             {{"-render", "out", "-at", "nan"}, "-at: \"nan\" is not a time in milliseconds"},
             {{"-render", "out", "-at", "inf"}, "-at: \"inf\" is not a time in milliseconds"},
             {{"-render", "out", "-at", "1s"}, "-at: \"1s\" is not a time in milliseconds"},
             {{"-render", "out", "-at", "2,-1"}, "-at: -1 is negative"},
             {{"-render", "out", "-at", "-1"}, "-at: -1 is negative"},
             {{"-render", "out", "-at", "2147483648"}, "-at: 2147483648 is beyond the longest show"},
             {{"-render", "out", "-at", "1", "-from", "0"},
              "-from and -to go with -fps, not with -at"},
             {{"-render", "out", "-fps", "0"},
              "-fps: \"0\" is not a frame rate above 0 and up to 1000"},
             {{"-render", "out", "-fps", "-5"}, "-fps: -5 is negative"},
             {{"-render", "out", "-fps", "1001"}, "-fps: \"1001\" is not a frame rate"},
             {{"-render", "out", "-fps", "fast"}, "-fps: \"fast\" is not a frame rate"},
             {{"-render", "out", "-fps", "25", "-from", "-2"}, "-from: -2 is negative"},
             {{"-render", "out", "-fps", "25", "-from", "3", "-to", "3"},
              "-to must be later than -from"},
             {{"-render", "out", "-fps", "25", "-to", "0"}, "-to must be later than -from"},
             {{"-render", "out", "-fps", "25", "-to"}, "-to needs a value"},
             {{"-render", "out", "-at", "1", "-size", "0x10"},
              "-size: \"0x10\" is not WIDTHxHEIGHT"},
             {{"-render", "out", "-at", "1", "-size", "16385x10"}, "-size: \"16385x10\""},
             {{"-render", "out", "-at", "1", "-size", "0"}, "-size: \"0\""},
             {{"-render", "out", "-at", "1", "-size", "16385"}, "-size: \"16385\""},
             {{"-render", "out", "-at", "1", "-size", "640y"}, "-size: \"640y\""},
             {{"-render", "out", "-at", "first1"}, "-at: \"first1\" is not a time"},
             {{"-render", "out", "-at", "1", "-size", "640x"}, "-size: \"640x\""},
             {{"-render", "out", "-at", "1", "-size", "-640x480"}, "-size: -640x480 is negative"},
             {{"-render", "out", "-at", "1", "-seed", "4294967296"},
              "-seed: \"4294967296\" is not a number"},
             {{"-render", "out", "-at", "1", "-seed", "lucky"}, "-seed: \"lucky\" is not a number"},
         }) {
        std::string what;
        for (const auto& a : c.args) what += a + " ";
        const TRenderSwitches r = ParseArgs(c.args);
        EXPECT_FALSE(r.request.has_value()) << what;
        EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << what << "gave: " << r.error;
    }
}
