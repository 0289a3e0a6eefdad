// The command-line store: every token in order, and the switches ("-name") with their values in
// a hash table keyed by the name as written. Queries use lower-case names, so a switch written
// with capitals is stored but never found (the player's switch names are all lower case).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lists.h"

namespace vix {

class TCommandItem : public TCommonObject {
public:
    explicit TCommandItem(std::u16string value) : value(std::move(value)) {}
    std::u16string value;
};

// One switch: its values (TCommandItem entries) in order.
class TCommand : public TKeyItem {
public:
    using TKeyItem::TKeyItem;
    int32_t ValueCount() const { return Count(); }
    const std::u16string& Value(int32_t i) const { return GetAs<TCommandItem>(i)->value; }
};

// Splits a command-line text: blanks (code <= 32) separate tokens outside double quotes; quotes
// are removed from the tokens; empty tokens are not produced.
std::vector<std::u16string> TokenizeCommandLine(std::u16string_view text);

class TCommandsStorage : public THashList {
public:
    TCommandsStorage() : THashList(251) {}
    ~TCommandsStorage() override;

    // From a command-line text (the actions that carry command lines use this).
    [[nodiscard]] static OwnPtr<TCommandsStorage> FromText(std::u16string_view text);
    // From the process arguments: each argv element is one token, taken as it is.
    [[nodiscard]] static OwnPtr<TCommandsStorage> FromArgs(const std::vector<std::string>& args);

    TKeyItem* NewItem(THashItem* bucket, const std::u16string& key) override;

    bool SwitchExists(std::u16string_view name);
    // The index-th value of the switch (the name is lower-cased first).
    std::optional<std::u16string> SwitchValue(std::u16string_view name, int32_t index = 0);
    int64_t ValueAsInteger(std::u16string_view name, int64_t defaultValue, int32_t index = 0);
    // True when some raw token equals text exactly (case-sensitive).
    bool TokenGiven(std::u16string_view text) const;
    // Zero-based start slide from "-slide N" (N >= 1), else 0.
    int32_t StartSlide();

    const std::vector<std::u16string>& Tokens() const { return m_tokens; }
    const std::u16string& CommandLineText() const { return m_text; }
    // Switch names in the order first given.
    const std::vector<std::u16string>& SwitchNames() const { return m_switchNames; }

protected:
    void Cleanup() override;

private:
    void Build(std::vector<std::u16string> tokens);
    std::vector<std::u16string> m_tokens;
    std::vector<std::u16string> m_switchNames;
    std::u16string m_text;
};

// The render mode: frames drawn without a window and written as PNG files into a folder. Times
// are show milliseconds, on the command line as here.
struct TRenderRequest {
    std::string folder;          // -render DIR
    std::vector<double> atMs;    // -at T1,T2,...: these show times, in the order given
                                 // ("first": kFirstHeldFrame, the first slide once shown whole)
    double fps = 0;              // -fps N (0 with -at): frames per second from fromMs on
    double fromMs = 0;           // -from T
    std::optional<double> toMs;  // -to T; none: the show's end
    int32_t width = 0;           // -size WxH; 0: the show's own size
    int32_t height = 0;
    int32_t box = 0;             // -size N: the show's own shape, its longer side N pixels
    std::optional<uint32_t> seed;  // -seed N: the show's random choices
    bool gl = false;               // -gl: draw with OpenGL, even on a software rasteriser
    bool gdi = false;              // -gdi: never OpenGL (wins over -gl)
};

struct TRenderSwitches {
    std::optional<TRenderRequest> request;  // set for a valid render run
    std::string error;                      // set when the switches are wrong: the usage message
};

// Caps for the render switches: a frame side in pixels, frames per second, and a time in
// milliseconds (the show clock counts 32-bit milliseconds).
inline constexpr int32_t kMaxRenderSide = 16384;
inline constexpr double kMaxRenderFps = 1000;
inline constexpr double kMaxRenderMs = 2147483647;
// The -at time "first" stands for this until the show's first slide is known.
inline constexpr double kFirstHeldFrame = -1;

// Reads -render, -at, -fps, -from, -to, -size and -seed. No render switch: neither field set.
TRenderSwitches ParseRenderSwitches(TCommandsStorage& commands);

}  // namespace vix
