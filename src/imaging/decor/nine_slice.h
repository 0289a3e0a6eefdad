// Nine-slice drawing: a skin picture's rectangle cut into 3 × 3 cells by four margins and drawn
// into a target rectangle: corners copied, edges and centre stretched by bilinear sampling (or
// the centre filled with one colour), every pixel blended over the target.
//
// Threads: plain functions; one thread per target bitmap.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "imaging/bitmap.h"

namespace vix {

enum : uint8_t { kNineSliceSolidCentre = 1 };

struct TNineSlice {
    const TSysBitmap* skin = nullptr;  // "A8R8G8B8"; null draws nothing
    TRect source;                      // in the skin
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    uint8_t flags = 0;
};

// The three cells of [a, b) along one axis: [a, a + m1), [a + m1, b - m2), [b - m2, b). Margins
// are taken as 0..(b - a); a cell may come out empty.
struct TNineSliceSpan {
    int begin = 0, end = 0;
};
void NineSliceCells(int a, int b, int m1, int m2, TNineSliceSpan cells[3]);

// Where target offset i of a cell n long samples a source cell m long: the first neighbour's
// offset and the 16-bit weight of the second one.
struct TNineSliceSample {
    int first = 0;
    int weight = 0;  // 0..65535
};
TNineSliceSample NineSliceSample(int i, int n, int m);

// The blend of the nine-slice drawing: source pixel over target pixel (memory B, G, R, A).
void NineSliceBlend(uint8_t* target, const uint8_t* source);

// Draws into the target rectangle clipped to clip and to the bitmap. A target that is not
// "A8R8G8B8", or a skin that is not, draws nothing.
void DrawNineSlice(TSysBitmap& target, const TRect& targetRect, const TRect& clip,
                   const TNineSlice& slice);
void DrawNineSlice(TSysBitmap& target, const TRect& targetRect, const TNineSlice& slice);

}  // namespace vix
