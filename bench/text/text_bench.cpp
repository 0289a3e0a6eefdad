// Texts across a 1080p frame: 200 words at about 40 pixels per em (Liberation Sans), drawn by
// our scanline rasteriser against FreeType's smooth rasteriser filling the same outlines at the
// same places (warm: outlines made beforehand). The cold start is the process's first text;
// vectorising the words into a fresh glyph cache shows the cost of a text whose glyphs are not
// cached yet (layout, shaping, outlines).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "text/raster.h"
#include "text/text_layout.h"

namespace vix {
namespace {

constexpr float kPointSize = 30.0f;  // 40 pixels per em at 96 dpi

std::vector<std::u16string> Words() {
    static const char16_t* const kWords[] = {u"Slideshow", u"quiet", u"harbour", u"morning",
                                             u"light", u"over", u"the", u"water", u"gently",
                                             u"Wedding", u"album", u"2024", u"family", u"jumps"};
    std::vector<std::u16string> lines;
    // 20 lines of 10 words: 200 words.
    for (int l = 0; l < 20; ++l) {
        std::u16string line;
        for (int w = 0; w < 10; ++w) {
            if (w) line += u' ';
            line += kWords[(l * 7 + w * 3) % 14];
        }
        lines.push_back(line);
    }
    return lines;
}

// The first text of the process: fontconfig reads its configuration and font list, FreeType
// opens the faces, then the 200 words are laid out and their outlines taken. Registered first
// and run once, so that nothing before it has touched the font libraries.
void BM_ColdStart(benchmark::State& state) {
    for (auto _ : state) {
        TFontCache fonts;
        OwnPtr<TCachedVectorText> text = Vectorise({u"Arial", 0, kPointSize}, Words(), fonts);
        benchmark::DoNotOptimize(text.get());
    }
}
BENCHMARK(BM_ColdStart)->Iterations(1)->Unit(benchmark::kMillisecond);

struct TPlaced {
    TPath path;
    float x, y;
};

// Every glyph of the 200 words with its place in a 1920 x 1080 frame.
const std::vector<TPlaced>& Scene() {
    static const std::vector<TPlaced> scene = [] {
        std::vector<TPlaced> out;
        TFontCache fonts;
        OwnPtr<TCachedVectorText> text = Vectorise({u"Arial", 0, kPointSize}, Words(), fonts);
        for (int l = 0; text && l < text->lineCount; ++l)
            for (int g = 0; g < text->GlyphCount(l); ++g)
                out.push_back({text->GlyphPath(l, g), 20.0f + float(text->GlyphInfo(l, g).x),
                               50.0f + 52.0f * float(l)});
        return out;
    }();
    return scene;
}

void BM_ScanlineRasteriser(benchmark::State& state) {
    const auto& scene = Scene();
    TRasterHelper helper;
    helper.paintColor = 0xFF000000;
    TVec2 at;
    helper.SetPointTransform([&at](TVec2 p) { return TVec2{p.x + at.x, p.y + at.y}; });
    for (auto _ : state) {
        helper.BeginPaint(1920, 1080);
        for (const TPlaced& g : scene) {
            at = {g.x, g.y};
            helper.FillPath(g.path, false);
        }
        OwnPtr<TSysBitmap> bm = helper.EndPaint();
        benchmark::DoNotOptimize(bm->RowAddress(0));
    }
    state.counters["glyphs"] = double(scene.size());
}
BENCHMARK(BM_ScanlineRasteriser)->Unit(benchmark::kMillisecond);

// The same outlines as FreeType outlines (26.6, y up from the frame's bottom), filled by its
// smooth rasteriser into an 8-bit frame.
void BM_FreeTypeSmooth(benchmark::State& state) {
    const auto& scene = Scene();
    struct TOutlineData {
        std::vector<FT_Vector> points;
        std::vector<char> tags;
        std::vector<short> ends;
    };
    std::vector<TOutlineData> outlines;
    for (const TPlaced& g : scene) {
        TOutlineData o;
        auto add = [&](const TPathRecord& r, char tag) {
            o.points.push_back({FT_Pos(std::lround((r.x + g.x) * 64)), FT_Pos(std::lround((1080 - r.y - g.y) * 64))});
            o.tags.push_back(tag);
        };
        for (size_t i = 0; i < g.path.size(); ++i) {
            const TPathRecord& r = g.path[i];
            if (r.command == kPathMoveTo && !o.points.empty() && (o.ends.empty() || o.ends.back() != short(o.points.size() - 1)))
                o.ends.push_back(short(o.points.size() - 1));
            if (r.command == kPathMoveTo || r.command == kPathLineTo) add(r, FT_CURVE_TAG_ON);
            if (r.command == kPathQuadratic) add(r, FT_CURVE_TAG_CONIC), add(g.path[++i], FT_CURVE_TAG_ON);
            if (r.command == kPathCubic)
                add(r, FT_CURVE_TAG_CUBIC), add(g.path[i + 1], FT_CURVE_TAG_CUBIC), add(g.path[i + 2], FT_CURVE_TAG_ON), i += 2;
        }
        if (!o.points.empty()) o.ends.push_back(short(o.points.size() - 1));
        outlines.push_back(std::move(o));
    }
    FT_Library lib;
    FT_Init_FreeType(&lib);
    std::vector<uint8_t> frame(1920 * 1080);
    for (auto _ : state) {
        std::fill(frame.begin(), frame.end(), 0);
        for (TOutlineData& o : outlines) {
            if (o.points.empty()) continue;
            FT_Outline outline{};
            outline.n_points = short(o.points.size());
            outline.n_contours = short(o.ends.size());
            outline.points = o.points.data();
            outline.tags = o.tags.data();
            outline.contours = o.ends.data();
            FT_Bitmap bm{};
            bm.rows = 1080;
            bm.width = 1920;
            bm.pitch = 1920;
            bm.buffer = frame.data();
            bm.num_grays = 256;
            bm.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Raster_Params params{};
            params.target = &bm;
            params.flags = FT_RASTER_FLAG_AA;
            FT_Outline_Render(lib, &outline, &params);
        }
        benchmark::DoNotOptimize(frame.data());
    }
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeSmooth)->Unit(benchmark::kMillisecond);

// Layout, shaping and outlines of the 200 words into an empty glyph cache.
void BM_VectoriseUncached(benchmark::State& state) {
    const auto words = Words();
    for (auto _ : state) {
        TFontCache fonts;
        OwnPtr<TCachedVectorText> text = Vectorise({u"Arial", 0, kPointSize}, words, fonts);
        benchmark::DoNotOptimize(text.get());
    }
}
BENCHMARK(BM_VectoriseUncached)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vix

BENCHMARK_MAIN();
