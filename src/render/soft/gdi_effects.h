// The software transition effects: TEffectGenerator turns a transition's class and type into a
// TGdiEffect that composes the outgoing and incoming slide surfaces into an output surface,
// cell by cell, as the effect parameter moves.
//
// Threads: used on the drawing thread only (a threshold map may be built on a helper thread,
// which the effect joins before its first step).
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/object.h"
#include "render/soft/eff_surface.h"
#include "render/transition_params.h"

namespace vix {

class TGdiEffect : public TCommonObject {
public:
    TGdiEffect(TGdiEffSurface* output, TGdiEffSurface* revealed, TGdiEffSurface* covered)
        : output(output), revealed(revealed), covered(covered) {}
    // Composes the frame for effect parameter v (between the start and end values).
    virtual void Step(float v) {}
    // The plain effect (no transition) is never stepped.
    virtual bool IsPlain() const { return true; }

    TGdiEffSurface* output;
    TGdiEffSurface* revealed;  // the incoming slide in the forward form
    TGdiEffSurface* covered;
    int32_t startValue = 0, endValue = 0;
};

class TEffectGenerator : public TCommonObject {
public:
    // output is owned; the slide surfaces belong to the drawer's targets. width, height: the
    // transition frame size (for aspect correction).
    TEffectGenerator(std::unique_ptr<TGdiEffSurface> output, TGdiEffSurface* outgoing,
                     TGdiEffSurface* incoming, int width, int height);

    void SetTransitionSize(int width, int height);
    void SetParams(const TTransitionParams& params);
    // After a new pair: the surface that held the incoming slide now holds the outgoing one.
    void SwapSlides() { std::swap(m_outgoing, m_incoming); }

    // The effect for a class and a type letter ('1'..'8', 'a'...), or null when the software
    // path has none (the incoming slide is shown at once). Sets the step range.
    OwnPtr<TGdiEffect> Create(int32_t effectClass, char typeLetter, int32_t smooth);
    // Marks every cell of the output and both slide surfaces dirty, so that a new effect's first
    // step composes the whole frame. Called once both slides are finished, so marking them does
    // not make the drawer rasterise them again.
    void MarkAllDirty();

    float rangeStart = 0, rangeEnd = 0;

    TGdiEffSurface* Output() const { return m_output.get(); }
    TGdiEffSurface* Outgoing() const { return m_outgoing; }
    TGdiEffSurface* Incoming() const { return m_incoming; }

    // The type number of a transition as its one-character letter (0..8 → '0'..'8', 9 → 'a').
    static char TypeLetter(int32_t type);

private:
    std::unique_ptr<TGdiEffSurface> m_output;
    TGdiEffSurface* m_outgoing;
    TGdiEffSurface* m_incoming;
    int m_transW, m_transH;
    TTransitionParams m_params;
    const float m_shadeMax = 255.0f, m_shadeBase = 100.0f;
};

}  // namespace vix
