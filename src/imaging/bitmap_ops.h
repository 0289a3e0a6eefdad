// Whole-bitmap operations on row-pointer bitmaps. Operations that report progress call the
// bitmap's callback per row and stop quietly when it answers false (what was written stays).
// Format contracts (mostly exactly "A8R8G8B8") are assertion failures when broken.
#pragma once

#include <cstdint>
#include <functional>

#include "imaging/bitmap.h"

namespace vix {

// Called after each row by the long-running operations; false stops the work.
using TYieldHook = std::function<bool()>;

void SetAlphaRect(TSysBitmap& bitmap, const TRect& rect, uint8_t alpha);
void ToGrayscale(TSysBitmap& bitmap);
void ToSepia(TSysBitmap& bitmap);
// 24-bit colour picture to a 32-bit mask of the same size.
void MaskFromColor(const TSysBitmap& source, TSysBitmap& target);
// True when every alpha is 0 or every alpha is 255; grey is set when every pixel is neutral.
bool AnalyzeAlpha(const TSysBitmap& bitmap, bool& grey);
void MaskFromColorInPlace(TSysBitmap& bitmap, bool grey);
bool IsSingleColor(const TSysBitmap& bitmap);
void Whiten(TSysBitmap& bitmap);
void Rotate180(TSysBitmap& bitmap);
void Rotate90CW(const TSysBitmap& source, TSysBitmap& target);
void Rotate90CCW(const TSysBitmap& source, TSysBitmap& target);
// No bitmap, or one not 4 bytes per pixel, does nothing.
void Desaturate(TSysBitmap* bitmap);
void DesaturateDimmed(TSysBitmap* bitmap);
// Tiles the source rectangle over the target rectangle; phase shifts the tile grid.
void TileRect(TSysBitmap& target, const TSysBitmap& source, const TRect& targetRect, TPoint phase,
              const TRect& sourceRect);
// TileRect with the target clipped to bounds and the grid anchored at the bounds' corner.
void TileRectInBounds(TSysBitmap& target, const TSysBitmap& source, const TRect& targetRect,
                      const TRect& bounds, const TRect& sourceRect);
// Source over target with straight alpha; false when nothing remains after clipping.
bool AlphaBlendRect(TSysBitmap& target, int x, int y, const TSysBitmap& source, int sx, int sy,
                    int w, int h);
// One pixel of the same blend: colour (0xAARRGGBB, straight alpha) over the 4 bytes at pixel
// (memory B, G, R, A).
void AlphaBlendPixel(uint8_t* pixel, uint32_t colour);
// Lightness and saturation in percent, hue in degrees; rect must lie inside the bitmap.
void AdjustHSL(TSysBitmap& bitmap, const TRect& rect, int lightness, int saturation, int hue,
               const TYieldHook& yield = {});

}  // namespace vix
