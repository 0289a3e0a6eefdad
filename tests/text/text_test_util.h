// Helpers of the text tests: polygons as paths, and FreeType's smooth rasteriser as the
// reference coverage of a path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap.h"
#include "text/raster.h"

namespace vix::test {

using Polygon = std::vector<TVec2>;

// One closed contour per polygon.
TPath PolygonPath(const std::vector<Polygon>& contours);

// FreeType's coverage (0..255, row by row, y down) of a path in pixels on a w x h grid.
std::vector<uint8_t> FreeTypeCoverage(const TPath& path, int w, int h, bool evenOdd = false);

// FreeType's own rendering of a glyph of a font file (unhinted, ppem pixels per em), its origin
// at (originX, originY) of a w x h grid (y down). Empty when the glyph cannot be loaded.
std::vector<uint8_t> FreeTypeGlyphCoverage(const std::string& file, unsigned glyph, double ppem,
                                           int originX, int originY, int w, int h);

// The standard output of a command run through popen; empty when it cannot run or fails.
std::string CommandOutput(const std::string& command);
// A python3 that imports fontTools ("/usr/bin/python3" or the one on PATH), or empty.
std::string FontToolsPython();

// The alpha channel of an "A8R8G8B8" bitmap, row by row.
std::vector<uint8_t> AlphaOf(const TBitmap& bitmap);

}  // namespace vix::test
