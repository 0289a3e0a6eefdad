// Helpers of the text tests: polygons as paths, and FreeType's smooth rasteriser as the
// reference coverage of a path.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap.h"
#include "text/raster.h"

namespace vix::test {

using Polygon = std::vector<TVec2>;

// One closed contour per polygon.
TPath PolygonPath(const std::vector<Polygon>& contours);

// FreeType's coverage (0..255, row by row, y down) of a path in pixels on a w x h grid.
std::vector<uint8_t> FreeTypeCoverage(const TPath& path, int w, int h, bool evenOdd = false);

// The alpha channel of an "A8R8G8B8" bitmap, row by row.
std::vector<uint8_t> AlphaOf(const TBitmap& bitmap);

}  // namespace vix::test
