// The parsed view of a show's project that the engine works from: the show-wide options, the
// slide time line, the transition of each slide, the action at each slide's end and the slide
// order (possibly random, kept per project for the life of the process).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/object.h"
#include "render/transition_params.h"
#include "project/ini_items.h"
#include "show/random.h"

namespace vix {

class TIniSection;

enum class TRepeatMode : int32_t { Repeat = 0, Close = 1, Stop = 2 };
enum class TEndAction : int32_t { None = 0, Pause = 1, Loop = 2 };

// One slide on the time line (milliseconds).
struct TSlideInfo {
    double start = 0;           // end of the previous slide
    double end = 0;             // the slide's synchronisation point
    double transitionIn = 0;    // this slide's incoming transition, at most end - start
    double nextTransition = 0;  // the next slide's incoming transition
    double endPlusNext = 0;     // end + nextTransition
    std::u16string slideId;
};


struct TTransition {
    int32_t effectClass = 0;  // 0: no transition
    int32_t effectType = 0;
    double duration = 0;
    TTransitionParams params;
};

// One effect family: its variant characters ("opt_fx_effN").
struct TEffGroup {
    std::u16string text;
    uint16_t variants = 0;  // bit v-1 set for variant v
    int32_t count = 0;      // number of variant characters
    // '1'..'8' -> 1..8, 'A'..'H' / 'a'..'h' -> 9..16, anything else 1.
    static int32_t VariantOf(char16_t c);
    int32_t VariantAt(int32_t i) const { return VariantOf(text[size_t(i)]); }
};

class TVixSource : public TCommonObject {
public:
    static constexpr int32_t kEffectGroups = 18;
    static constexpr int32_t kMaxSlides = 100000;

    struct Options {
        // A screen-saver start (".scr" program name or the "/s" token): full screen,
        // repeating, cursor hidden, whatever the project says.
        bool screenSaver = false;
        // Seeds the random source; a fresh seed when absent.
        std::optional<uint64_t> seed;
    };

    // Takes the project over; keepAlive is any object the source keeps for the show (the file
    // accessor), freed with it. A null project is a programming error.
    TVixSource(OwnPtr<TIniStorage> storage, const Options& options,
               OwnPtr<TCommonObject> keepAlive = nullptr);
    // Borrows a project that outlives the source.
    TVixSource(TIniStorage& storage, const Options& options);
    ~TVixSource() override;

    TIniStorage& Storage() const { return *m_storage; }
    TIniSection* MainSection() const { return m_main; }
    TCommonObject* Accessor() const { return m_accessor.get(); }

    // The section of the slide at playback position index (through the random order).
    TIniSection* SlideSection(int32_t index);
    TTransition GetTransition(int32_t index);
    double TransitionDuration(int32_t index);
    // Any index: -1 is the record before the show, indexes past the last slide loop.
    TSlideInfo GetSlideInfo(int32_t index, int32_t* loop = nullptr) const;
    // The first index from -1 up whose record has start <= time <= end; -1 when none.
    int32_t SlideAtTime(double time) const;
    TEndAction GetEndAction(int32_t index, double* loopLength = nullptr);
    // The program a slide runs, empty when none.
    std::u16string GetSlideRunApp(int32_t index);

    int32_t SlideCount() const { return m_slideCount; }
    double TotalTime() const { return m_totalTime; }
    TRepeatMode RepeatMode() const { return m_repeat; }
    bool TransitionsEnabled() const { return m_fxEnabled; }
    double DefaultDuration() const { return m_defaultDuration; }
    const TTransitionParams& DefaultParams() const { return m_defaults; }
    const TEffGroup& EffectGroup(int32_t n) const { return m_groups[size_t(n - 1)]; }
    uint32_t ScreenFillColor() const { return m_fillColor; }  // red in the low byte
    float UnsharpAmount() const { return m_unsharpAmount; }
    uint8_t UnsharpThreshold() const { return m_unsharpThreshold; }
    bool ScreenSaver() const { return m_screenSaver; }
    bool PauseWhenInactive() const { return m_pauseWhenInactive; }
    const std::vector<TSlideInfo>& Timeline() const { return m_timeline; }

    // Forgets the process-wide random slide orders (tests).
    static void ResetRandomOrders();

private:
    void ReadDefaults();
    void ReadSlideParams(TIniSection* slide, TTransitionParams& p);
    void BuildTimeline();
    void Shuffle();

    // One of borrowed and owned is set.
    TVixSource(TIniStorage* borrowed, OwnPtr<TIniStorage> owned, OwnPtr<TCommonObject> keepAlive,
               const Options& options);

    OwnPtr<TCommonObject> m_accessor;
    TIniStorage* m_storage;
    OwnPtr<TIniStorage> m_ownedStorage;  // set when the project is ours
    TIniSection* m_main = nullptr;
    std::vector<TSlideInfo> m_timeline;
    int32_t m_slideCount = 0;
    TRepeatMode m_repeat = TRepeatMode::Repeat;
    double m_totalTime = 0;
    bool m_fxEnabled = false;
    TTransitionParams m_defaults;
    bool m_rollVariantsRandom = false;
    double m_defaultDuration = 0;
    std::vector<TEffGroup> m_groups;
    std::vector<int32_t> m_enabled;  // shuffled group numbers (1-based)
    bool m_alternation = false;
    int64_t m_counter = 0;
    uint32_t m_fillColor = 0;
    float m_unsharpAmount = 0;
    uint8_t m_unsharpThreshold = 0;
    bool m_screenSaver = false;
    bool m_pauseWhenInactive = true;
    bool m_seeded;
    TRandom m_random;
};

}  // namespace vix
