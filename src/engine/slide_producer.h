// Slide production, first part: where slides go on the output (the output geometry) and which
// slides cover a given show time (the production cursor).
//
// Threads: a producer belongs to the slide loader's thread; the engine sets the output geometry
// before the loader runs (or while it is stopped). Nothing here locks.
// Units: sizes in output pixels, times in milliseconds, scales in percent.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "base/geometry.h"
#include "base/object.h"
#include "engine/slide_container.h"
#include "engine/timing.h"
#include "show/vix_source.h"
#include "video/vix_video.h"

namespace vix {

enum class TOutputFit : int32_t { Inside = 0, Cover = 1, Stretch = 2 };

// The show's own screen values, read once from the main section.
struct TShowScreen {
    static constexpr double kDefaultWidth = 640;
    static constexpr double kDefaultHeight = 480;
    static constexpr int32_t kDefaultMinorVersion = 13;

    double projectWidth = kDefaultWidth;    // "opt_scr_width"
    double projectHeight = kDefaultHeight;  // "opt_scr_height"
    bool fixedSize = false;                 // "opt_scr_fullfixedsize": never enlarged
    int32_t minorVersion = kDefaultMinorVersion;  // "MinorVersion"
    std::optional<double> ratio;            // "opt_scr_ratio" when present

    // Reads the values; unusable ones take their defaults with one log line.
    static TShowScreen Read(TIniSection& main);
};

// Where the slides of one output size go.
struct TOutputGeometry {
    static constexpr int kMaxSide = 65535;

    int width = 0;  // output size
    int height = 0;
    float centreX = 0;  // output centre
    float centreY = 0;
    float scaleX = 100;  // percent
    float scaleY = 100;
    double aspect = 4.0 / 3.0;  // the show's width / height
    TOutputFit fitMode = TOutputFit::Inside;
    int slideWidth = 0;  // the slide's pixel size, 0..kMaxSide
    int slideHeight = 0;
    TRect slideRect;  // the slide centred on the output, clipped to it; {} when empty

    // Pure: safe for any input (bad project values take the defaults here without a log line,
    // a negative output side counts as 0).
    static TOutputGeometry Compute(int outputWidth, int outputHeight, const TShowScreen& screen,
                                   TOutputFit fitMode);
};

class TAccessorSlideHost;

class TSlideProducer : public TCommonObject, public TContainerSource {
public:
    // Borrows the show options (they outlive the producer) or takes them over. The timing is
    // shared with every slide produced.
    TSlideProducer(TVixSource& options, RefPtr<TTiming> currentTiming);
    TSlideProducer(OwnPtr<TVixSource> options, RefPtr<TTiming> currentTiming);
    ~TSlideProducer() override;

    // The output size comes from the engine (the display or window size).
    void SetOutputGeometry(int outputWidth, int outputHeight, TOutputFit fitMode);
    const TOutputGeometry& Geometry() const { return m_geometry; }
    TRect SlideRect() const { return m_geometry.slideRect; }
    const TShowScreen& Screen() const { return m_screen; }

    // The timing record of index (-1: the empty slide before the first; later rounds shifted
    // by whole show lengths).
    TSlideInfo SlideTiming(int32_t index) const { return m_options->GetSlideInfo(index); }
    // Moves the production cursor to time x (ms) and gives the slides that cover it. A time
    // that is not finite leaves the cursor where it is.
    TSlideRange SlideRange(double x) override;
    int32_t Cursor() const { return m_cursor; }

    // The container of index (-1 and up); null when the slide would not build (one log line).
    OwnPtr<TSlideContainer> ProduceContainer(int32_t index) override;
    // Index's timing and transition over the background alone.
    OwnPtr<TSlideContainer> ProducePlaceholder(int32_t index) override;
    // Drops the video decoders that no slide of this producer uses any more.
    void SlidesFreed() override;
    // A help or custom dialog by name (the engine thread's own producer), or null.
    OwnPtr<TVixDialog> Dialog(const std::u16string& name);

    // The host every produced slide uses (pictures through the show's accessor when it has
    // one). Its geometry follows SetOutputGeometry.
    TVixSlideHost& Host() const;
    void SetObjectFactories(TObjectFactoryChain factories) { m_factories = std::move(factories); }
    // How long drawing waits for a video's exact frame (ms; 0 live).
    void SetExactVideoWait(uint32_t ms);

    TVixSource& Options() const { return *m_options; }
    TTiming* CurrentTiming() const { return m_currentTiming.get(); }

private:
    TSlideProducer(TVixSource* borrowed, OwnPtr<TVixSource> owned, RefPtr<TTiming> timing);
    int32_t HighestIndex() const;
    // A slide of index n (-1 .. count - 1) with the output's slide size.
    std::unique_ptr<TVixSlide> NewSlide(int32_t n, bool dialog);
    OwnPtr<TSlideContainer> Wrap(std::unique_ptr<TVixSlide> slide, int32_t index);

    TVixSource* m_options;
    OwnPtr<TVixSource> m_ownedOptions;  // set when the options are ours
    TShowScreen m_screen;
    TOutputGeometry m_geometry;
    int32_t m_cursor = -1;
    // Within one round, the lowest and highest "end plus next" (for whole-round jumps).
    double m_lowEndPlusNext = 0;
    double m_highEndPlusNext = 0;
    RefPtr<TTiming> m_currentTiming;
    std::unique_ptr<TAccessorSlideHost> m_host;
    TObjectFactoryChain m_factories = VideoObjectFactories();
};

}  // namespace vix
