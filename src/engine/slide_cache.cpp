#include "engine/slide_cache.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

TSlideCache::TSlideCache(TContainerSource& source, int32_t depth)
    : m_source(source), m_depth(depth) {
    VIX_ASSERT(depth >= 1 && depth <= 3, "TSlideCache: depth must be 1 to 3");
}

TSlideCache::~TSlideCache() = default;

void TSlideCache::Cleanup() {
    Clear();
    TCommonObject::Cleanup();
}

std::vector<int32_t> TSlideCache::Indexes() const {
    std::vector<int32_t> v;
    for (auto& c : m_list) v.push_back(c->index);
    return v;
}

bool TSlideCache::Report() {
    if (!onListChanged) return true;
    std::vector<TSlideContainer*> view;
    for (auto& c : m_list) view.push_back(c.get());
    return onListChanged(view);
}

void TSlideCache::Release(OwnPtr<TSlideContainer> container, bool handedOver) {
    if (handedOver) {
        container.reset();
        m_source.SlidesFreed();
    } else {
        m_unreleased.push_back(std::move(container));
    }
}

bool TSlideCache::Update(double x) {
    const TSlideRange range = m_source.SlideRange(x);
    const int32_t first = range.first;
    // In 64 bits: first + depth must not wrap near the top of the index range.
    const int64_t keepEnd = int64_t(first) + m_depth;  // exclusive
    auto outside = [&](const OwnPtr<TSlideContainer>& c) {
        return c->index < first || int64_t(c->index) >= keepEnd;
    };

    // Drop one at a time, each removal reported before its container goes.
    while (m_list.size() > 1) {
        auto it = std::find_if(m_list.begin(), m_list.end(), outside);
        if (it == m_list.end()) break;
        OwnPtr<TSlideContainer> gone = std::move(*it);
        m_list.erase(it);
        Release(std::move(gone), Report());
    }

    int32_t next = kNoSlide;
    for (int64_t i = first; i < keepEnd; ++i) {
        bool cached = std::any_of(m_list.begin(), m_list.end(),
                                  [&](const auto& c) { return c->index == i; });
        if (!cached) {
            next = int32_t(i);
            break;
        }
    }
    if (next == kNoSlide) return false;

    OwnPtr<TSlideContainer> made = m_source.ProduceContainer(next);
    if (!made) {
        // A slide that keeps failing would stall the show: after a few rounds its stand-in
        // (timing, transition, background) plays in its place.
        if (++m_failures[next] < kMaxAttempts) return false;
        LogWrite("Slide " + std::to_string(next) + " failed to build " +
                 std::to_string(kMaxAttempts) + " times; its background is shown instead");
        made = m_source.ProducePlaceholder(next);
        if (!made) return false;
    }
    m_failures.erase(next);
    if (onSlideProduced) onSlideProduced(*made);
    auto at = std::upper_bound(m_list.begin(), m_list.end(), made->index,
                               [](int32_t v, const auto& c) { return v < c->index; });
    m_list.insert(at, std::move(made));
    // A slide whose hand-over failed stays ours, in the list; the next report retries.
    Report();
    return true;
}

void TSlideCache::Clear() {
    if (m_list.empty() && m_unreleased.empty()) return;
    std::vector<OwnPtr<TSlideContainer>> gone = std::move(m_list);
    m_list.clear();
    // Whether or not the empty list reached anyone, the containers go now: a consumer that did
    // not take it has stopped drawing them (the engine drops its list when it stops the loader).
    if (!gone.empty()) Report();
    gone.clear();
    m_unreleased.clear();
    m_failures.clear();
    m_source.SlidesFreed();
}

}  // namespace vix
