/*
 * Converts polygon lists into path records, and renders paths or font glyphs with FreeType's
 * anti-aliased rasteriser into 8-bit coverage grids (row by row, y down) that the text tests
 * compare against. It also runs shell commands to capture their output, finds a python3 that
 * imports fontTools, and reads a bitmap's alpha channel. Each FreeType helper creates and frees
 * its own library instance, so calls share no state.
 */
#include "text_test_util.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

namespace vix::test {

namespace {
// FreeType's smooth rasteriser: `outline` into a w x h 8-bit coverage grid.
bool RenderGray(FT_Library lib, FT_Outline& outline, int w, int h, std::vector<uint8_t>& cover) {
    cover.assign(size_t(w * h), 0);
    FT_Bitmap bm{};
    bm.rows = unsigned(h);
    bm.width = unsigned(w);
    // A positive pitch puts FreeType's top row first in memory, so cover reads row by row from the
    // top.
    bm.pitch = w;
    bm.buffer = cover.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &bm;
    params.flags = FT_RASTER_FLAG_AA;
    return FT_Outline_Render(lib, &outline, &params) == 0;
}
}  // namespace

TPath PolygonPath(const std::vector<Polygon>& contours) {
    TPath path;
    for (const Polygon& p : contours) {
        for (size_t i = 0; i < p.size(); ++i)
            path.push_back({p[i].x, p[i].y, i == 0 ? kPathMoveTo : kPathLineTo});
        // The Close record repeats the first point, but FreeTypeCoverage adds no point for it
        // because FreeType closes contours by itself.
        path.push_back({p[0].x, p[0].y, kPathClose});
    }
    return path;
}

std::vector<uint8_t> FreeTypeCoverage(const TPath& path, int w, int h, bool evenOdd) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    auto add = [&](const TPathRecord& r, char tag) {
        // 26.6 fixed point, y up from the bitmap's bottom.
        points.push_back({FT_Pos(std::lround(r.x * 64.0)), FT_Pos(std::lround((h - r.y) * 64.0))});
        tags.push_back(tag);
    };
    auto endContour = [&] {
        // Close and the next MoveTo both call this, so the check keeps one end per contour. For a
        // square of four points, Close records end 3, and the following MoveTo or final call sees
        // 3 again and adds nothing.
        if (!points.empty() && (ends.empty() || ends.back() != short(points.size() - 1)))
            ends.push_back(short(points.size() - 1));
    };
    for (size_t i = 0; i < path.size(); ++i) {
        switch (path[i].command) {
            case kPathMoveTo: endContour(); add(path[i], FT_CURVE_TAG_ON); break;
            case kPathLineTo: add(path[i], FT_CURVE_TAG_ON); break;
            // A quadratic takes its control record and the next record as its on-curve end, so i
            // skips past both.
            case kPathQuadratic:
                add(path[i], FT_CURVE_TAG_CONIC);
                add(path[++i], FT_CURVE_TAG_ON);
                break;
            case kPathCubic:
                add(path[i], FT_CURVE_TAG_CUBIC);
                add(path[++i], FT_CURVE_TAG_CUBIC);
                add(path[++i], FT_CURVE_TAG_ON);
                break;
            case kPathClose: endContour(); break;
        }
    }
    endContour();
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType");
    FT_Outline outline{};
    outline.n_points = short(points.size());
    outline.n_contours = short(ends.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    // Without the even-odd flag, FreeType fills by nonzero winding.
    outline.flags = evenOdd ? FT_OUTLINE_EVEN_ODD_FILL : 0;
    std::vector<uint8_t> cover;
    const bool ok = RenderGray(lib, outline, w, h, cover);
    FT_Done_FreeType(lib);
    if (!ok) throw std::runtime_error("FT_Outline_Render");
    return cover;
}

std::vector<uint8_t> FreeTypeGlyphCoverage(const std::string& file, unsigned glyph, double ppem,
                                           int originX, int originY, int w, int h) {
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType");
    std::vector<uint8_t> cover;
    FT_Face face;
    if (FT_New_Face(lib, file.c_str(), 0, &face) == 0) {
        // At 72 dpi one point is one pixel, so ppem 12.5 becomes 800 in 26.6 units.
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(ppem * 64)), 72, 72) == 0 &&
            FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            FT_Outline& o = face->glyph->outline;
            // The bitmap's bottom row is y = 0 for FreeType, which is h in our y-down grid.
            FT_Outline_Translate(&o, originX * 64, (h - originY) * 64);
            if (!RenderGray(lib, o, w, h, cover)) cover.clear();
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return cover;
}

std::string CommandOutput(const std::string& command) {
    FILE* f = popen(command.c_str(), "r");
    if (!f) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    // A nonzero exit status discards whatever was read.
    return pclose(f) == 0 ? out : std::string();
}

std::string FontToolsPython() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (!CommandOutput(std::string(py) + " -c 'import fontTools; print(1)' 2>/dev/null").empty())
            return py;
    return {};
}

std::vector<uint8_t> AlphaOf(const TBitmap& bitmap) {
    std::vector<uint8_t> a;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) a.push_back(bitmap.RowAddress(y)[x * 4 + 3]);
    return a;
}

}  // namespace vix::test
