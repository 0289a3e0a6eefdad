/*
 * Draws two slides and a transition between them in memory. Begin fills both roots and draws the
 * still one, and At then sets the filter's position and draws one frame.
 */
#include "render/soft/transition_rig.h"

#include "render/soft/picture_slide.h"

namespace vix {

TTransitionRig::TTransitionRig(int width, int height, bool useWorkers) {
    drawer.useWorkers = useWorkers;
    AttachToMemory(drawer, width, height);
    filter.duration = 1000;
    m_transition.transition = &filter;
}

void TTransitionRig::Begin(TDrawItem& outgoing, TDrawItem& incoming) {
    // The last entry of a root is its top overlay: none here.
    m_transition.items = {&outgoing, &incoming, nullptr};
    m_still.items = {&outgoing, nullptr};
    drawer.DrawItem(m_still);
}

const TFrameBuffer& TTransitionRig::At(double progress, bool hold) {
    m_transition.hold = hold;
    // The position is in milliseconds, so progress 0.25 puts the filter at 250 ms.
    filter.position = progress * filter.duration;
    drawer.DrawItem(m_transition);
    return drawer.Window();
}

const TFrameBuffer& TTransitionRig::Still() {
    drawer.DrawItem(m_still);
    return drawer.Window();
}

}  // namespace vix
