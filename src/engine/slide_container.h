// A produced slide: the slide object with its start offset (TDrawContainer), its timing record,
// its transition and its index in the production order (later rounds continue past the slide
// count; -1 is the empty slide before the first).
//
// Threads: made on the slide loader's thread, then drawn on the engine thread once the engine
// has taken the list that holds it; never used by both at once for anything but reading.
// Ownership: the slide cache owns its containers; the engine only borrows them between two
// slide lists.
#pragma once

#include <cstdint>

#include "engine/timing.h"
#include "render/draw_interface.h"
#include "show/vix_object.h"
#include "show/vix_source.h"

namespace vix {

// The slides that cover one moment: first is the slide shown, last the one whose transition
// may already run (first or first + 1). Indexes past the slide count are later rounds.
struct TSlideRange {
    int32_t first = -1;
    int32_t last = -1;
    bool operator==(const TSlideRange&) const = default;
};

class TSlideContainer : public TDrawContainer {
public:
    // slide is taken over.
    TSlideContainer(TVixSlide* slide, int32_t index, int32_t round, const TSlideInfo& info,
                    RefPtr<TTiming> timing)
        : TDrawContainer(slide, 0), index(index), round(round), info(info),
          timing(std::move(timing)) {}

    // Whether entering this slide runs a transition effect.
    bool HasEffect() const { return filter.effectClass != 0; }

    const int32_t index;
    const int32_t round;  // index div slide count (0 for the empty slide)
    const TSlideInfo info;
    TVixFilter filter;    // effectClass 0: none
    RefPtr<TTiming> timing;
    bool placeholder = false;  // made in place of a slide that would not build
};

// What the slide cache produces from: the production cursor and containers. The slide
// producer is the real one; tests script their own.
class TContainerSource {
public:
    virtual ~TContainerSource() = default;
    virtual TSlideRange SlideRange(double x) = 0;
    // Null when the slide would not build.
    virtual OwnPtr<TSlideContainer> ProduceContainer(int32_t index) = 0;
    // The stand-in for a slide that keeps failing: never null.
    virtual OwnPtr<TSlideContainer> ProducePlaceholder(int32_t index) = 0;
    // Containers it made were freed: what no remaining slide uses may go (video decoders).
    virtual void SlidesFreed() {}
};

}  // namespace vix
