// Two slides and one transition between them, drawn by a software drawer into memory: the rig
// the effect tests, vixfx and the benchmark share, so all three show a transition the same way.
#pragma once

#include "render/draw_interface.h"
#include "render/soft/affinn_drawer.h"

namespace vix {

class TTransitionRig {
public:
    // A drawer attached to a memory output of width × height pixels; the filter lasts 1000 ms
    // and has no class yet.
    TTransitionRig(int width, int height, bool useWorkers = true);

    // The two slides (borrowed; they must outlive the rig's frames). The outgoing one is drawn
    // alone first, as a show has it on screen before its transition starts.
    void Begin(TDrawItem& outgoing, TDrawItem& incoming);
    // A frame of the transition at progress (0: its start, 1: its end).
    const TFrameBuffer& At(double progress, bool hold = false);
    // A frame of the outgoing slide alone (a still slide).
    const TFrameBuffer& Still();

    TAffinnDrawer drawer;
    TVixFilter filter;

private:
    TRootItem m_transition, m_still;
};

}  // namespace vix
