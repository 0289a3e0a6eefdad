/*
 * Rebuilds the frame's draw list for time t from the produced slides and records the previous
 * frame's list. Place and SetTransition raise the inherited changed flag whenever the list or the
 * transition state differs from the last frame. Build must run each frame before drawing, because
 * it also advances the slides' time.
 */
#include "engine/root_item.h"

#include <algorithm>

namespace vix {

void TVixRootItem::Place(TDrawItem* item) {
    size_t at = items.size();
    items.push_back(item);
    // Compares slot by slot with the last frame. changed is only ever set here, never cleared.
    if (at >= m_previous.size() || m_previous[at] != item) changed = true;
}

void TVixRootItem::SetTransition(TVixFilter* filter) {
    transition = filter;
    double progress = filter ? filter->Progress() : -1;
    // While a next slide is staged (hold), a new filter or progress does not mark the frame
    // changed. hold is set before this call on the staged path.
    if (!hold && (filter != m_previousTransition || progress != m_previousProgress)) changed = true;
    m_previousTransition = filter;
    m_previousProgress = progress;
}

bool TVixRootItem::Build(double t, std::span<TSlideContainer* const> slides, TDrawItem* overlay) {
    m_previous = std::move(items);
    items.clear();
    transition = nullptr;
    hold = false;
    m_inTransition = false;
    const size_t previousCount = m_previous.size();

    // A shorter list whose entries all matched the old prefix still counts as a change.
    auto finish = [&](bool drawn) {
        if (items.size() != previousCount) changed = true;
        return drawn;
    };
    if (slides.empty()) {
        SetTransition(nullptr);
        return finish(false);
    }

    // Walks from the last slide back to the first, so the latest slide that has started wins.
    for (size_t i = slides.size(); i-- > 0;) {
        TSlideContainer& in = *slides[i];
        if (t < in.info.start) continue;
        size_t b = i;
        if (i > 0 && in.info.transitionIn > 0) {
            const TSlideInfo& prev = slides[i - 1]->info;
            // The earlier slide is still within its time plus the next slide's, so both take part
            // in the entering transition.
            if (t >= prev.start && t <= prev.endPlusNext) b = i - 1;
        }
        for (size_t k = b; k <= i; ++k) {
            // Only the entering slide is capped at its endPlusNext; the earlier one gets t
            // unchanged.
            double tk = k == i ? std::min(t, slides[k]->info.endPlusNext) : t;
            slides[k]->Advance(tk);
        }
        if (b < i) {
            Place(slides[b]->Slide());
            if (!in.HasEffect()) {
                SetTransition(nullptr);
            } else {
                Place(in.Slide());
                // For example, start 5000, t 5300 and duration 1000 give a filter position of 300.
                in.filter.position = std::clamp(t - in.info.start, 0.0, in.filter.duration);
                SetTransition(&in.filter);
                m_inTransition = true;
            }
        } else {
            Place(in.Slide());
            // The next slide waits behind this one so its transition can start without a frame's delay.
            bool staged = i + 1 < slides.size() && slides[i + 1]->HasEffect();
            if (staged) {
                TSlideContainer& next = *slides[i + 1];
                Place(next.Slide());
                hold = true;
                next.filter.position = 0;
                SetTransition(&next.filter);
            } else {
                SetTransition(nullptr);
            }
        }
        Place(overlay);  // the last entry is the overlay's slot, empty or not
        return finish(true);
    }
    // Reached when t precedes every slide's start.
    SetTransition(nullptr);
    return finish(false);
}

}  // namespace vix
