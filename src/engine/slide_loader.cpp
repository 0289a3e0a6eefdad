/*
 * Runs the slide loader: the constructor reads the window settings from the show's main section
 * and builds the producer and the cache, which share one timing object. Each Step drains the
 * queue, lets the cache follow the current time and then waits. Every list change goes through
 * HandOver to a deliver hook or the engine's queue. Cleanup stops the thread before it frees the
 * cache and the producer.
 */
#include "engine/slide_loader.h"

#include "base/exceptions.h"
#include "project/ini_items.h"
#include "show/speed_curve.h"

namespace vix {

TVixSlideLoader::TVixSlideLoader(TVixSource& options, int32_t depth, TSlideLoaderSetup setup)
    : TVixSlideLoader(&options, nullptr, depth, std::move(setup)) {}

TVixSlideLoader::TVixSlideLoader(OwnPtr<TVixSource> options, int32_t depth,
                                 TSlideLoaderSetup setup)
    : TVixSlideLoader(nullptr, std::move(options), depth, std::move(setup)) {}

// Members are set in their declaration order, so m_ownedOptions already holds the taken-over
// options when m_options picks between them and the borrowed pointer.
TVixSlideLoader::TVixSlideLoader(TVixSource* borrowed, OwnPtr<TVixSource> owned, int32_t depth,
                                 TSlideLoaderSetup setup)
    : m_ownedOptions(std::move(owned)),
      m_options(m_ownedOptions ? m_ownedOptions.get() : borrowed),
      m_timing(MakeRef<TTiming>()),
      m_setup(std::move(setup)) {
    VIX_ASSERT(m_options != nullptr, "TVixSlideLoader needs show options");
    TIniSection& main = *m_options->MainSection();
    m_windowKind = main.ReadInteger(u"opt_scr_full", 1);
    if (m_setup.screenSize) m_outputSize = m_setup.screenSize();
    // Kinds 0 and 3 start from the project's own size, rounded half to even, for example 640 x
    // 480, and ignore the screenSize hook.
    if (m_windowKind == 0 || m_windowKind == 3) {
        // A window of the show's own size; the engine replaces it with the real one.
        TShowScreen screen = TShowScreen::Read(main);
        m_outputSize = {int32_t(RoundHalfEven(screen.projectWidth)),
                        int32_t(RoundHalfEven(screen.projectHeight))};
    }
    m_projectName = main.ReadString(u"projectname", u"VixShow");
    // Only a non-full-screen window with "opt_withoutborder" off gets a frame, and only a framed
    // window reads the caption.
    m_framed = m_windowKind != 1 && !main.ReadBool(u"opt_withoutborder", true);
    if (m_framed) m_projectName = main.ReadString(u"opt_scr_caption", m_projectName);

    m_producer = MakeOwn<TSlideProducer>(*m_options, m_timing);
    m_producer->SetExactVideoWait(m_setup.exactVideoWaitMs);
    m_producer->SetObjectFactories(m_setup.objectFactories);
    m_cache = MakeOwn<TSlideCache>(*m_producer, depth);
    m_cache->onListChanged = [this](std::span<TSlideContainer* const> list) {
        return HandOver(list);
    };
    m_cache->onSlideProduced = [this](TSlideContainer& c) {
        if (m_setup.onPrepared) m_setup.onPrepared(c);
    };
    // Gives the host an Inside-fit geometry before any slide is built.
    SetCover(false);
}

TVixSlideLoader::~TVixSlideLoader() = default;

void TVixSlideLoader::Cleanup() {
    // The thread first: it uses everything below.
    TVixThread::Cleanup();
    // Past this point nobody takes lists any more; the engine dropped its own when it stopped us.
    if (m_cache) m_cache->onListChanged = nullptr;
    // The cache holds a reference to the producer, so it must go first.
    m_cache = nullptr;
    m_producer = nullptr;
    m_ownedOptions = nullptr;
}

void TVixSlideLoader::SetOutputSize(int32_t width, int32_t height) {
    m_outputSize = {width, height};
    // Keeps the current fit mode and recomputes the geometry for the new size.
    SetCover(m_cover);
}

void TVixSlideLoader::SetCover(bool cover) {
    m_cover = cover;
    m_producer->SetOutputGeometry(m_outputSize.x, m_outputSize.y,
                                  cover ? TOutputFit::Cover : TOutputFit::Inside);
}

TWindowKind TVixSlideLoader::DrawWindowKind() const {
    if (m_windowKind == 1) return TWindowKind::FullScreen;
    return m_framed ? TWindowKind::Framed : TWindowKind::Borderless;
}

bool TVixSlideLoader::Acceleration() const {
    return m_options->MainSection()->ReadBool(u"opt_scr_acceleration", true);
}

// Only the first kMax (3) containers pass: a list of four hands over its first three in order.
bool TVixSlideLoader::HandOver(std::span<TSlideContainer* const> list) {
    TSlideData data;
    for (TSlideContainer* c : list) {
        if (data.count == TSlideData::kMax) break;
        data.containers[data.count++] = c;
    }
    if (m_setup.deliver) return m_setup.deliver(data);
    if (!m_setup.engineQueue) return true;  // nobody draws: nothing can hold a slide
    return m_setup.engineQueue->Send(m_setup.listEvent, &data);
}

bool TVixSlideLoader::UpdateOnce() { return m_cache->Update(m_timing->CurrentTime()); }

// The queue is drained before the cache round; the thread then waits up to kRoundMs (10 ms) for
// work.
void TVixSlideLoader::Step() {
    Queue().Drain();
    UpdateOnce();
    WaitForWork(kRoundMs);
}

}  // namespace vix
