// Preset masks ("PresetedMask: "): soft-edged rounded rectangles and ellipses made at a size.
//
// Threads: stateless but for the yield hook; any thread.
#pragma once

#include <string>

#include "imaging/bitmap_ops.h"
#include "imaging/image_store.h"
#include "show/decor_keys.h"

namespace vix {

// The mask value of a point at distance f from the shape's centre line, its edge at d, with a
// soft band e wide inside the edge: 255 inside, 0 outside, an ease-in-out ramp between. A band
// of width 0 gives 0 at f = d.
uint8_t MaskEdgeValue(double f, double d, double e);

class TMaskGenerator {
public:
    // Asked after each row; false stops (the rows below stay 0).
    TYieldHook yield;

    // An "R8G8B8" picture, named by the mask's key, whose three channels hold the mask. Null
    // (the reason in `why`) for sizes out of range or a shape other than 0 and 1. Softness and
    // corner are read as 0..100 (not finite: 0).
    OwnPtr<TImage> Generate(const TPresetMaskParams& params, std::string* why = nullptr) const;
};

}  // namespace vix
