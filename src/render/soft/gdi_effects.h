// The software transition effects: TEffectGenerator turns a transition's class and type into a
// TGdiEffect that composes the outgoing and incoming slide surfaces into an output surface,
// cell by cell, as the effect parameter moves.
//
// Threads: effects and the generator are used on the drawing thread only. Threshold maps are
// plain values: BuildThresholdMap runs on any thread (a loader prepares them ahead), and a map
// once built is only read, by any number of effects.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "base/object.h"
#include "render/soft/eff_surface.h"
#include "render/transition_params.h"

namespace vix {

// A threshold map: for every pixel of the output surface the front value at which it turns from
// the covered to the revealed slide, with each 8×8 cell's smallest and largest value, and the
// effect's step range (widened so that its ends show one slide exactly).
struct TThresholdMap {
    int width = 0, height = 0;
    int cellCols = 0, cellRows = 0;
    int32_t ramp = 1;  // steps of the effect value per 256 of threshold
    int32_t startValue = 0, endValue = 0;
    std::vector<int32_t> values;  // width × height, row by row
    std::vector<int32_t> cellMin, cellMax;

    // The threshold the front has reached at effect value p.
    int32_t Front(int32_t p) const;
};

// Everything a threshold map depends on: two transitions with equal keys have equal maps.
struct TThresholdKey {
    int32_t effectClass = 0;  // without its sign
    char typeLetter = '?';
    int width = 0, height = 0;            // output surface
    int transWidth = 0, transHeight = 0;  // transition frame (aspect correction)
    int32_t smooth = 0;                   // soft edge, pixels
    int32_t centreX = 0, centreY = 0;     // circle centre, output pixels
    int32_t broomOffset = 0;              // pixels
    int32_t mosaicDx = 0, mosaicDy = 0, mosaicScale = 0;
    uint32_t seed = 0;

    bool operator==(const TThresholdKey&) const = default;
};

// The key of a transition drawn on an output surface of width × height within a transition
// frame of transWidth × transHeight (non-positive: the surface's size).
TThresholdKey MakeThresholdKey(int32_t effectClass, char typeLetter, int32_t smooth, int width,
                               int height, int transWidth, int transHeight,
                               const TTransitionParams& params);
// The map for a key, or null when its class and type have no threshold map (the other effects
// set up in no time). Any thread.
std::shared_ptr<const TThresholdMap> BuildThresholdMap(const TThresholdKey& key);

// A transition's map built ahead, kept by the filter it was built for.
class TPreparedTransition : public TCommonObject {
public:
    TThresholdKey key;
    std::shared_ptr<const TThresholdMap> map;
};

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
    // path has none (the incoming slide is shown at once). Sets the step range. A prepared map
    // is used when it was built for this transition, size and parameters; otherwise the map is
    // built here.
    OwnPtr<TGdiEffect> Create(int32_t effectClass, char typeLetter, int32_t smooth,
                              const TPreparedTransition* prepared = nullptr);
    // The key Create would build a map for (with the parameters last set).
    TThresholdKey KeyFor(int32_t effectClass, char typeLetter, int32_t smooth) const;
    // Threshold maps Create built itself (not taken prepared).
    uint64_t MapsBuilt() const { return m_mapsBuilt; }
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
    uint64_t m_mapsBuilt = 0;
    const float m_shadeMax = 255.0f, m_shadeBase = 100.0f;
};

}  // namespace vix
