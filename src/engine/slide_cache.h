// The slide cache: the slides that cover the current show time and the next ones, produced one
// per round ahead of time. Each change of the list is reported (the loader hands the list to the
// engine and waits until the engine took it) before a dropped slide is freed, so the engine never
// draws a freed slide. Once slides were freed the source hears of it (SlidesFreed), so that what
// only they used goes with them.
//
// Threads: the slide loader's thread only. Ownership: owns its containers; a reported list
// borrows them until the next report.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

#include "engine/slide_container.h"

namespace vix {

class TSlideCache : public TCommonObject {
public:
    static constexpr int32_t kNoSlide = int32_t(0x80000001);
    // Attempts at a slide before a stand-in takes its place.
    static constexpr int32_t kMaxAttempts = 3;

    // The list as it stands, in index order. Returns false when the list could not be handed
    // over (the engine is gone): dropped containers are then kept until Clear.
    using ListChanged = std::function<bool(std::span<TSlideContainer* const> list)>;
    // A container just produced, before it joins the list (the engine prepares its drawing).
    using SlideProduced = std::function<void(TSlideContainer& container)>;

    // depth: 1 to 3 (an assertion otherwise). source is borrowed.
    TSlideCache(TContainerSource& source, int32_t depth);
    ~TSlideCache() override;

    // Follows time x (ms): drops what left the kept range, then produces at most one slide.
    // Returns whether a slide was produced.
    bool Update(double x);
    // Reports an empty list, then frees every container (also when nobody took the list: a
    // consumer that stopped taking lists has stopped drawing them).
    void Clear();

    int32_t Depth() const { return m_depth; }
    int32_t Count() const { return int32_t(m_list.size()); }
    std::vector<int32_t> Indexes() const;
    // The lowest index cached, or kNoSlide.
    int32_t FirstIndex() const { return m_list.empty() ? kNoSlide : m_list.front()->index; }

    ListChanged onListChanged;
    SlideProduced onSlideProduced;

protected:
    void Cleanup() override;

private:
    bool Report();
    // Frees dropped containers once the engine took a list without them.
    void Release(OwnPtr<TSlideContainer> container, bool handedOver);

    TContainerSource& m_source;
    int32_t m_depth;
    std::vector<OwnPtr<TSlideContainer>> m_list;  // sorted by index, at most m_depth
    std::vector<OwnPtr<TSlideContainer>> m_unreleased;  // the engine never took their removal
    std::map<int32_t, int32_t> m_failures;  // index -> failed attempts
};

}  // namespace vix
