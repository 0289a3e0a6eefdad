// The parameters of one transition: show-wide defaults, a slide's own settings may override them.
// They live with the drawing contract so that drawers need nothing from the show model.
#pragma once

#include <cstdint>

namespace vix {

struct TTransitionParams {
    float smoothLine = 0;    // fraction of the transition width used as soft edge
    float broomOffset = 0;   // fraction (key in percent)
    float rollDiameter = 0;  // key in thousandths
    bool rollVariants = false;
    bool rollUseBackColor = false;
    uint32_t rollBackColor = 0;  // Windows colour value: red in the low byte
    bool roll3D = false;
    float rollCurving = 0;
    bool flipCentre = false;
    float flipCurving = 0;
    bool flipSmooth = false;
    float swapDepth = 0;
    float swapWidth = 0;
    float swapMaxAngle = 0;  // degrees
    int32_t centreX = 0;     // percent
    int32_t centreY = 0;
    int32_t mosaicDx = 0;
    int32_t mosaicDy = 0;
    int32_t mosaicScale = 0;
    int32_t randomSeed = 0;  // fresh per transition
};

}  // namespace vix
