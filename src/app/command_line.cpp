/*
 * Turns a command line into switches with their values, and reads the render switches from them.
 * TokenizeCommandLine splits the text into tokens, and TCommandsStorage, a hash list keyed by
 * switch name, files every token that does not start with '-' under the switch read most recently.
 * ParseRenderSwitches then reads -render and its companions through TRenderReader, which keeps
 * only the first error message. The result carries either a filled request or that error, never
 * both.
 */
#include "app/command_line.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "base/strings.h"

namespace vix {

// Any character at or below 32 separates tokens unless it is inside quotes. Quotes vanish, so a"b
// c"d gives the one token ab cd, and a bare "" gives an empty token, which is dropped.
std::vector<std::u16string> TokenizeCommandLine(std::u16string_view text) {
    std::vector<std::u16string> tokens;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] <= 32) ++i;
        if (i >= text.size()) break;
        bool quoted = false;
        std::u16string token;
        for (; i < text.size(); ++i) {
            char16_t c = text[i];
            if (c == u'"') {
                quoted = !quoted;  // every quote toggles and is dropped from the token
                continue;
            }
            if (c < 33 && !quoted) break;
            token += c;
        }
        if (!token.empty()) tokens.push_back(std::move(token));
    }
    return tokens;
}

// The store owns its values.
TCommandsStorage::~TCommandsStorage() {
    Clear(true);
}

// Values are freed first, while the hash list's items that point to them still exist.
void TCommandsStorage::Cleanup() {
    Clear(true);
    THashList::Cleanup();
}

TKeyItem* TCommandsStorage::NewItem(THashItem* bucket, const std::u16string& key) {
    return new TCommand(bucket, key);
}

OwnPtr<TCommandsStorage> TCommandsStorage::FromText(std::u16string_view text) {
    auto s = MakeOwn<TCommandsStorage>();
    s->m_text.assign(text);
    s->Build(TokenizeCommandLine(text));
    return s;
}

// Rebuilds a readable text by joining the arguments with spaces and quoting empty ones and those
// with a space or tab: {"-at", "1, 2"} gives -at "1, 2". Empty arguments appear in the text but
// not among the tokens.
OwnPtr<TCommandsStorage> TCommandsStorage::FromArgs(const std::vector<std::string>& args) {
    auto s = MakeOwn<TCommandsStorage>();
    std::vector<std::u16string> tokens;
    for (const auto& a : args) {
        std::u16string t = FromUtf8(a);
        if (!s->m_text.empty()) s->m_text += u' ';
        bool quote = t.empty() || t.find_first_of(u" \t") != std::u16string::npos;
        s->m_text += quote ? u"\"" + t + u"\"" : t;
        if (!t.empty()) tokens.push_back(std::move(t));
    }
    s->Build(std::move(tokens));
    return s;
}

// current starts empty, so values given before any switch are filed under an empty name. A
// repeated switch adds values to the same entry, and m_switchNames lists each name once, in
// first-seen order.
void TCommandsStorage::Build(std::vector<std::u16string> tokens) {
    m_tokens = std::move(tokens);
    std::u16string current;
    for (const auto& t : m_tokens) {
        if (!t.empty() && t[0] == u'-') {
            current = t.substr(1);
            bool created;
            GetEx(current, created);
            if (created) m_switchNames.push_back(current);
        } else {
            Get(current)->Add(MakeOwn<TCommandItem>(t).release());  // the store frees its values
        }
    }
}

bool TCommandsStorage::SwitchExists(std::u16string_view name) {
    return Exists(FoldCase(name));
}

std::optional<std::u16string> TCommandsStorage::SwitchValue(std::u16string_view name,
                                                            int32_t index) {
    auto* cmd = static_cast<TCommand*>(Find(FoldCase(name)));
    // A negative index or one past the last value gives no value rather than failing.
    if (!cmd || index < 0 || index >= cmd->ValueCount()) return std::nullopt;
    return cmd->Value(index);
}

int64_t TCommandsStorage::ValueAsInteger(std::u16string_view name, int64_t defaultValue,
                                         int32_t index) {
    auto v = SwitchValue(name, index);
    if (!v) return defaultValue;
    // A value that is not an integer falls back to the default, just like a missing one.
    return ParseInt64(*v).value_or(defaultValue);
}

bool TCommandsStorage::TokenGiven(std::u16string_view text) const {
    for (const auto& t : m_tokens)
        if (t == text) return true;
    return false;
}

// -slide counts from 1: -slide 5 gives index 4. A value of 0, a negative one, a non-number or one
// above INT32_MAX all start at index 0.
int32_t TCommandsStorage::StartSlide() {
    int64_t n = ValueAsInteger(u"slide", 0);
    return (n >= 1 && n <= INT32_MAX) ? int32_t(n - 1) : 0;
}

namespace {

// The whole text as a finite decimal number (no sign allowed before it but '-').
std::optional<double> ParseNumber(const std::string& text) {
    // from_chars rejects a leading '+' or space. Trailing text such as "1.5ms" fails the end
    // check. "inf" and "nan" parse but fail isfinite.
    if (text.empty()) return std::nullopt;
    double v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

class TRenderReader {
public:
    explicit TRenderReader(TCommandsStorage& commands) : m_commands(commands) {}

    // The switch's first value; none (with the error set) when it was given without one.
    std::optional<std::string> Value(const char* name) {
        const std::u16string key = AsciiToU16(name);
        if (auto v = m_commands.SwitchValue(key)) return ToUtf8(*v);
        // "-from -5" reads as two switches: name the negative number rather than a missing value.
        const auto& tokens = m_commands.Tokens();
        for (size_t i = 0; i + 1 < tokens.size(); ++i) {
            if (tokens[i] != u"-" + key) continue;
            const std::string next = ToUtf8(tokens[i + 1]);
            if (next.size() > 1 && (std::isdigit(uint8_t(next[1])) || next[1] == '.'))
                return Fail(std::string("-") + name + ": " + next + " is negative");
        }
        return Fail(std::string("-") + name + " needs a value");
    }

    // A time in milliseconds.
    std::optional<double> Time(const char* name, const std::string& text) {
        // Checks run in order: number, then sign, then the limit, so "-3" is reported as negative
        // rather than as too long.
        auto v = ParseNumber(text);
        if (!v)
            return Fail(std::string("-") + name + ": \"" + text + "\" is not a time in milliseconds");
        if (*v < 0) return Fail(std::string("-") + name + ": " + text + " is negative");
        if (*v > kMaxRenderMs)
            return Fail(std::string("-") + name + ": " + text + " is beyond the longest show");
        return *v;
    }

    // Returns nullopt so optional-returning readers can end with return Fail(...). Later failures
    // never overwrite the first message.
    std::nullopt_t Fail(std::string message) {
        if (error.empty()) error = std::move(message);
        return std::nullopt;
    }
    bool Given(const char* name) { return m_commands.SwitchExists(AsciiToU16(name)); }

    std::string error;

private:
    TCommandsStorage& m_commands;
};

// Splits at the first x or X: "640x480" gives 640 and 480. Both sides must parse and lie from 1 to
// kMaxRenderSide. On failure width and height keep their old values.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    auto w = ParseInt64(std::string_view(text).substr(0, x));
    auto h = ParseInt64(std::string_view(text).substr(x + 1));
    if (!w || !h || *w < 1 || *h < 1 || *w > kMaxRenderSide || *h > kMaxRenderSide) return false;
    width = int32_t(*w);
    height = int32_t(*h);
    return true;
}

// Steps run in a fixed order: folder and flags, then exactly one of -at and -fps, then the time
// list or the rate, then size and seed. A conflict between switches returns at once.
void ReadRenderSwitches(TRenderReader& in, TRenderRequest& r) {
    if (auto dir = in.Value("render")) r.folder = *dir;
    r.gl = in.Given("gl");
    r.gdi = in.Given("gdi");
    const bool at = in.Given("at"), fps = in.Given("fps");
    if (at && fps) {
        in.Fail("-at and -fps cannot be used together");
        return;
    }
    if (!at && !fps) {
        in.Fail("-render needs -at T1,T2,... or -fps N");
        return;
    }
    if (at && (in.Given("from") || in.Given("to"))) {
        in.Fail("-from and -to go with -fps, not with -at");
        return;
    }
    if (at) {
        if (auto list = in.Value("at")) {
            size_t start = 0;
            for (;;) {
                // When no comma is left, comma is npos and substr takes the rest. "100,first,250"
                // pushes 100, kFirstHeldFrame and 250. An empty item between commas fails Time,
                // and items before it stay pushed.
                const size_t comma = list->find(',', start);
                const std::string item = list->substr(start, comma - start);
                auto t = item == "first" ? std::optional<double>(kFirstHeldFrame) : in.Time("at", item);
                if (!t) return;
                r.atMs.push_back(*t);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
    } else if (auto text = in.Value("fps")) {
        // A rate must be a finite number above 0 and no more than kMaxRenderFps: "0" and "abc"
        // both fail.
        auto v = ParseNumber(*text);
        if (!v || *v <= 0 || *v > kMaxRenderFps) {
            in.Fail("-fps: \"" + *text + "\" is not a frame rate above 0 and up to 1000");
            return;
        }
        r.fps = *v;
        // A bad -from still sets the error through Time. value_or keeps fromMs at 0 only so the
        // next check has a number.
        if (in.Given("from"))
            if (auto t = in.Value("from")) r.fromMs = in.Time("from", *t).value_or(0);
        if (in.Given("to"))
            if (auto t = in.Value("to")) r.toMs = in.Time("to", *t);
        // Skipped once an error exists, so a bad -to is not reported a second time as being out of
        // order.
        if (in.error.empty() && r.toMs && *r.toMs <= r.fromMs)
            in.Fail("-to must be later than -from");
    }
    // A text without x is read as a single box side: "800" sets box to 800. "800x" contains an x,
    // so it is neither form and fails.
    if (in.Given("size"))
        if (auto text = in.Value("size"); text && !ParseSize(*text, r.width, r.height)) {
            // A single number (a thumbnailer's box): the longer side.
            auto side = text->find_first_of("xX") == std::string::npos ? ParseInt64(*text) : std::nullopt;
            if (side && *side >= 1 && *side <= kMaxRenderSide)
                r.box = int32_t(*side);
            else
                in.Fail("-size: \"" + *text + "\" is not WIDTHxHEIGHT or N with sides from 1 to 16384");
        }
    if (in.Given("seed"))
        if (auto text = in.Value("seed")) {
            auto v = ParseInt64(*text);
            // The range check happens in 64 bits, so the cast to uint32_t below never truncates.
            if (!v || *v < 0 || *v > int64_t(UINT32_MAX))
                in.Fail("-seed: \"" + *text + "\" is not a number from 0 to 4294967295");
            else
                r.seed = uint32_t(*v);
        }
}

}  // namespace

// Without -render, the first companion switch found, in the listed order, is reported. The request
// is filled only when reading finished with no error.
TRenderSwitches ParseRenderSwitches(TCommandsStorage& commands) {
    TRenderSwitches result;
    TRenderReader in(commands);
    if (!in.Given("render")) {
        for (const char* name : {"at", "fps", "from", "to", "size", "seed"})
            if (in.Given(name)) {
                result.error = std::string("-") + name + " is only read with -render DIR";
                return result;
            }
        return result;
    }
    TRenderRequest request;
    ReadRenderSwitches(in, request);
    if (in.error.empty())
        result.request = std::move(request);
    else
        result.error = std::move(in.error);
    return result;
}

}  // namespace vix
