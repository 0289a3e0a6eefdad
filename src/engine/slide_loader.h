// The slide loader: a thread of its own that keeps the slide cache following the show time, so
// slides are built and their pictures decoded before the engine draws them. Every change of the
// cached list is handed to the engine with a synchronous Send of event_SlideList (a TSlideData);
// the engine prepares each new slide's drawing on this thread through the on-prepared hook.
//
// Threads: constructed, configured (output size, cover) and freed on the engine's thread while
// the loader thread is not running; the loop runs on its own thread. The shared timing is written
// by the engine and read here without a lock (atomics).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/draw_controller.h"
#include "engine/slide_cache.h"
#include "engine/slide_producer.h"
#include "tasks/vix_thread.h"

namespace vix {

// The list handed to the engine: up to three borrowed containers in index order, valid until
// the next list arrives.
class TSlideData : public TCommonObject {
public:
    static constexpr int32_t kMax = 3;
    TSlideContainer* containers[kMax] = {};
    int32_t count = 0;
};

// What the loader needs from its surroundings.
struct TSlideLoaderSetup {
    // The engine's queue (receives event_SlideList); borrowed, outlives the loader's thread.
    TPostingEventList* engineQueue = nullptr;
    int32_t listEvent = 101;
    // Instead of the queue: takes each list directly on the loader's caller (tests that run the
    // loader's rounds on the engine's own thread). True: taken.
    std::function<bool(TSlideData&)> deliver;
    // The screen size (the window side answers from the display, render mode with its size).
    std::function<TPoint()> screenSize;
    // Called on the loader thread for each slide produced, before the engine sees it.
    std::function<void(TSlideContainer&)> onPrepared;
    // Handed to the slide host: how long drawing waits for a video's exact frame (ms).
    uint32_t exactVideoWaitMs = 0;
    // Handed to the producer: how the objects of a slide are made.
    TObjectFactoryChain objectFactories = VideoObjectFactories();
};

class TVixSlideLoader : public TVixThread {
public:
    static constexpr uint32_t kRoundMs = 10;

    // Borrows the options (they outlive the loader) or takes them over. depth: 1 to 3.
    TVixSlideLoader(TVixSource& options, int32_t depth, TSlideLoaderSetup setup);
    TVixSlideLoader(OwnPtr<TVixSource> options, int32_t depth, TSlideLoaderSetup setup);
    ~TVixSlideLoader() override;

    // Output size in pixels (the engine's real output); recomputes the geometry.
    void SetOutputSize(int32_t width, int32_t height);
    TPoint OutputSize() const { return m_outputSize; }
    void SetCover(bool cover);
    TRect SlideRect() const { return m_producer->SlideRect(); }

    int32_t WindowKind() const { return m_windowKind; }  // "opt_scr_full"
    TWindowKind DrawWindowKind() const;
    bool Framed() const { return m_framed; }
    bool Acceleration() const;
    const std::u16string& ProjectName() const { return m_projectName; }

    TTiming& Timing() { return *m_timing; }
    RefPtr<TTiming> SharedTiming() const { return m_timing; }
    TSlideProducer& Producer() { return *m_producer; }
    TSlideCache& Cache() { return *m_cache; }

    // One cache round at the current time (the thread's loop; tests call it directly).
    bool UpdateOnce();

protected:
    void Step() override;
    void Cleanup() override;

private:
    TVixSlideLoader(TVixSource* borrowed, OwnPtr<TVixSource> owned, int32_t depth,
                    TSlideLoaderSetup setup);
    bool HandOver(std::span<TSlideContainer* const> list);

    TPoint m_outputSize;
    std::u16string m_projectName;
    bool m_framed = false;
    OwnPtr<TVixSource> m_ownedOptions;
    TVixSource* m_options;
    int32_t m_windowKind = 1;
    bool m_cover = false;
    RefPtr<TTiming> m_timing;
    OwnPtr<TSlideProducer> m_producer;
    OwnPtr<TSlideCache> m_cache;
    TSlideLoaderSetup m_setup;
};

}  // namespace vix
