// The frame's root item for a moment of the show: which produced slide shows, whether a
// transition runs between two of them (or the next one is staged for a transition that has not
// begun), and the overlay on top.
//
// Threads: the engine thread (built and drawn there). Items are borrowed from the slide list
// the engine holds.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/slide_container.h"
#include "render/draw_interface.h"

namespace vix {

class TVixRootItem : public TRootItem {
public:
    // Sets the slides' time to t (ms) and builds the item list. slides: in index order. overlay
    // may be null; the list always ends with its slot, as the drawers expect. False when nothing is to be drawn (no slide has started).
    bool Build(double t, std::span<TSlideContainer* const> slides, TDrawItem* overlay);

    bool InTransition() const { return m_inTransition; }
    // The item list of the frame before the last Build.
    const std::vector<TDrawItem*>& PreviousItems() const { return m_previous; }

private:
    void Place(TDrawItem* item);
    void SetTransition(TVixFilter* filter);

    std::vector<TDrawItem*> m_previous;
    bool m_inTransition = false;
    TVixFilter* m_previousTransition = nullptr;
    double m_previousProgress = -1;
};

}  // namespace vix
