/*
 * Lays lines of UTF-16 text out in installed fonts and turns them into vector text backed by glyph
 * caches. LayoutLine splits a line into bidirectional runs and gives each grapheme cluster the
 * first font covering all of it, trying the requested font and then the fallbacks. It merges
 * adjacent clusters of one font into runs and places glyphs along a pen in whole pixels: HarfBuzz
 * shapes covered runs, and characters no font covers get one frowning-face or .notdef glyph each.
 * Fallback fonts are sized so their ascent fits the requested font's. VectoriseInto lays out each
 * line, adds every uncached glyph with its metrics and outline to the cache of its font name and
 * style, records each glyph's index, key, x and size per line, and finally resolves the text
 * against those caches.
 */
#include "text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <hb-ft.h>
#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"

namespace vix {

namespace {

// Both entry points cut the family name to this many code units, so layout and cache keys agree.
constexpr size_t kMaxFontName = 31;

struct TVisualRun {
    int start = 0, length = 0;
    bool rtl = false;
};

// Bidirectional runs in visual order; the whole line left to right when ICU fails.
std::vector<TVisualRun> VisualRuns(const std::u16string& text) {
    std::vector<TVisualRun> runs;
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &err);
    if (U_SUCCESS(err)) ubidi_setPara(bidi, text.data(), int32_t(text.size()), UBIDI_DEFAULT_LTR, nullptr, &err);
    const int32_t n = U_SUCCESS(err) ? ubidi_countRuns(bidi, &err) : 0;
    for (int32_t i = 0; U_SUCCESS(err) && i < n; ++i) {
        int32_t start = 0, length = 0;
        const UBiDiDirection dir = ubidi_getVisualRun(bidi, i, &start, &length);
        runs.push_back({start, length, dir == UBIDI_RTL});
    }
    if (bidi) ubidi_close(bidi);
    // An empty result also becomes one left-to-right run over the whole line.
    if (U_FAILURE(err) || runs.empty()) runs = {{0, int(text.size()), false}};
    return runs;
}

// Grapheme cluster boundaries of the line (first 0, last the length).
std::vector<int> ClusterBounds(const std::u16string& text) {
    std::vector<int> bounds;
    UErrorCode err = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", text.data(), int32_t(text.size()), &err);
    if (U_SUCCESS(err)) {
        for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) bounds.push_back(b);
    }
    if (it) ubrk_close(it);
    // Unless ICU ends its iteration exactly at the length, every code unit is its own cluster.
    if (bounds.empty() || bounds.back() != int(text.size())) {  // one cluster per code unit
        bounds.clear();
        for (int i = 0; i <= int(text.size()); ++i) bounds.push_back(i);
    }
    return bounds;
}

bool CoversAll(const TInstalledFont& font, const std::u16string& text, int start, int end) {
    for (int i = start; i < end;) {
        UChar32 c;
        U16_NEXT(text.data(), i, end, c);
        if (!font.Covers(char32_t(c))) return false;
    }
    return true;
}

}  // namespace

float FitSubstituteSize(TInstalledFont& sub, const TFontMetrics& target, float size, uint8_t style) {
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    TInstalledFont::TFitMemo& memo = sub.fitMemo;
    // The memo answers when the target ascent, descent and style match the last fit.
    if (memo.valid && memo.ascent == target.ascent && memo.descent == target.descent && memo.style == style)
        return memo.size;
    const double r = kScreenDpi;
    auto ascentAt = [&](int64_t pixels) { return sub.Metrics(double(pixels)).ascent; };
    // h counts the character height in pixels, negative as the platform asks for it.
    int64_t h = -int64_t(std::llround(std::min(double(size) + 10, 16000.0) * r / 72));
    while (h <= 0) {  // shrink until the ascent fits
        if (ascentAt(-h) <= target.ascent) break;
        ++h;
    }
    float fitted = size;
    for (;;) {  // then grow to the first height whose ascent passes the target
        const int64_t before = h;
        // fitted is set before the test, so the size returned is the first height whose ascent
        // exceeds the target. Example: target 11, ascent 11 at 14 px and 12 at 15 px and above:
        // the shrink stops at h = -14 and the result is 15 px, 11.25 pt.
        fitted = float(double(1 - h) * 72 / r);
        if (ascentAt(1 - h) > target.ascent) break;
        --h;
        // Growth stops once a height of 256 px or more has been tried without passing the target;
        // that height's size is returned.
        if (before <= -255) break;
    }
    memo = {true, target.ascent, target.descent, style, fitted};
    return fitted;
}

TFontCache& InstalledFontCache() {
    static TNeverDestroyed<TFontCache> cache;
    return cache.Get();
}

TLineLayout LayoutLine(const std::u16string& text, const TFontRequest& request) {
    TLineLayout out;
    const std::u16string name = request.name.substr(0, kMaxFontName);
    // Only bold and italic choose the face; the other style bits stay in request.style.
    const uint8_t faceStyle = request.style & (kStyleBold | kStyleItalic);
    const TFontChoice requested = FindInstalledFont(name, faceStyle);
    if (!requested.font || text.empty()) return out;
    const std::vector<RefPtr<TInstalledFont>> fallbacks = FallbackFonts(name, faceStyle);
    // Returns the first font covering the whole cluster, trying the requested font first; null
    // when none does.
    auto fontFor = [&](int start, int end) -> TInstalledFont* {
        if (CoversAll(*requested.font, text, start, end)) return requested.font.get();
        for (const auto& f : fallbacks)
            if (CoversAll(*f, text, start, end)) return f.get();
        return nullptr;
    };
    auto nameOf = [&](const TInstalledFont* f) {
        // The requested font keeps the requested name, which may be its alias; other fonts use
        // their own family.
        return f == requested.font.get() ? name : FromUtf8(f->family);
    };
    // The font of the frowning face, for characters nobody shows.
    TInstalledFont* faceFont = nullptr;
    if (requested.font->Covers(kNoFontCharacter)) faceFont = requested.font.get();
    // The first font holding the frowning face, trying the requested font and then the fallbacks;
    // null if none does.
    for (size_t i = 0; !faceFont && i < fallbacks.size(); ++i)
        if (fallbacks[i]->Covers(kNoFontCharacter)) faceFont = fallbacks[i].get();

    const std::vector<int> bounds = ClusterBounds(text);
    const TFontMetrics requestedMetrics = requested.font->Metrics(PointsToPixels(request.size));
    for (const TVisualRun& vr : VisualRuns(text)) {
        // Runs of one font in logical order inside the bidirectional run.
        std::vector<TTextRun> pieces;
        TInstalledFont* current = nullptr;
        for (size_t b = 0; b + 1 < bounds.size(); ++b) {
            const int s = bounds[b], e = bounds[b + 1];
            // Only clusters starting in this bidirectional run count, and each is cut at the run's
            // end.
            if (s < vr.start || s >= vr.start + vr.length) continue;
            TInstalledFont* f = fontFor(s, std::min(e, vr.start + vr.length));
            const int end = std::min(e, vr.start + vr.length);
            // Adjacent clusters of the same font, including no font at all, extend the last piece.
            if (!pieces.empty() && f == current && pieces.back().start + pieces.back().length == s) {
                pieces.back().length += end - s;
                continue;
            }
            TTextRun run;
            // A cluster no font covers is drawn in the face font, else in the requested font, and
            // is marked with substituted false.
            run.font = RefPtr<TInstalledFont>(f ? f : (faceFont ? faceFont : requested.font.get()));
            run.fontName = nameOf(run.font.get());
            run.start = s;
            run.length = end - s;
            run.substituted = f != nullptr;
            run.rightToLeft = vr.rtl;
            run.size = request.size;
            if (f && f != requested.font.get())
                run.size = FitSubstituteSize(*f, requestedMetrics, request.size, request.style);
            pieces.push_back(run);
            current = f;
        }
        // Reversed so the pieces of a right-to-left run come out in visual order; each piece stays
        // logical inside.
        if (vr.rtl) std::reverse(pieces.begin(), pieces.end());
        for (TTextRun& r : pieces) out.runs.push_back(std::move(r));
    }

    // Glyph lookup and shaping go through the faces, which need the font library lock.
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    int32_t pen = 0;
    for (size_t ri = 0; ri < out.runs.size(); ++ri) {
        const TTextRun& run = out.runs[ri];
        const double ppem = PointsToPixels(run.size);
        if (!run.substituted) {
            // One frowning face per character (or the requested font's .notdef).
            std::vector<TPlacedGlyph> faces;
            // Glyph 0 (.notdef) when no font holds the frowning face.
            const uint32_t glyph = faceFont ? run.font->GlyphIndex(kNoFontCharacter) : 0;
            const auto abc = run.font->GlyphAbc(glyph, ppem);
            for (int i = run.start; i < run.start + run.length;) {
                UChar32 c;
                // One glyph per code point, not per code unit, so a surrogate pair gives one
                // glyph.
                U16_NEXT(text.data(), i, run.start + run.length, c);
                faces.push_back({glyph, int(ri), 0});
            }
            for (TPlacedGlyph& g : faces) {
                g.x = pen;
                pen += abc.a + abc.b + abc.c;
                out.glyphs.push_back(g);
            }
            continue;
        }
        hb_font_t* font = run.font->ShapingFont(ppem);
        // A font that gives no shaping font adds no glyphs and no advance.
        if (!font) continue;
        hb_buffer_t* buf = hb_buffer_create();
        // The whole line is passed as context, but only the run's range is shaped.
        hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()),
                            unsigned(run.start), run.length);
        hb_buffer_set_direction(buf, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buf);
        // Kerning and standard and contextual ligatures are turned off.
        hb_feature_t features[3];
        hb_feature_from_string("-kern", -1, &features[0]);
        hb_feature_from_string("-liga", -1, &features[1]);
        hb_feature_from_string("-clig", -1, &features[2]);
        hb_shape(font, buf, features, 3);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
        for (unsigned i = 0; i < count; ++i) {
            // HarfBuzz positions are 26.6 fixed point, so they are divided by 64 and rounded; the
            // offset moves only the glyph, the advance moves the pen, and y offsets are not used.
            const int32_t x = pen + int32_t(std::lround(pos[i].x_offset / 64.0));
            out.glyphs.push_back({info[i].codepoint, int(ri), x});
            pen += int32_t(std::lround(pos[i].x_advance / 64.0));
        }
        hb_buffer_destroy(buf);
    }
    return out;
}

OwnPtr<TCachedVectorText> Vectorise(const TFontRequest& request, const std::vector<std::u16string>& lines,
                                    TFontCache& fonts) {
    auto text = MakeOwn<TCachedVectorText>();
    if (!VectoriseInto(*text, request, lines, fonts)) return nullptr;
    return text;
}

OwnPtr<TSimpleVectorText> TSimpleVectorText::Make(const TFontRequest& request,
                                                  const std::vector<std::u16string>& lines) {
    auto text = MakeOwn<TSimpleVectorText>();
    if (!VectoriseInto(*text, request, lines, InstalledFontCache())) return nullptr;
    return text;
}

bool VectoriseInto(TCachedVectorText& out, const TFontRequest& request, const std::vector<std::u16string>& lines,
                   TFontCache& fonts) {
    const std::u16string name = request.name.substr(0, kMaxFontName);
    const uint8_t faceStyle = request.style & (kStyleBold | kStyleItalic);
    const TFontChoice requested = FindInstalledFont(name, faceStyle);
    if (!requested.font) {
        LogWrite(u"No outline font is installed for the text in " + name);
        return false;
    }
    TCachedVectorText* text = &out;
    text->lineCount = int32_t(lines.size());
    // The text's metrics are the requested font's, whatever fonts its runs use.
    text->metrics = requested.font->Metrics(PointsToPixels(request.size));
    text->lines.clear();
    text->lines.resize(lines.size());
    // The caches used, held until the text has found its glyphs in them.
    std::map<std::u16string, RefPtr<TGlyphCache>> held;
    for (size_t l = 0; l < lines.size(); ++l) {
        const TLineLayout layout = LayoutLine(lines[l], request);
        std::vector<TFontMetrics> runMetrics;
        for (const TTextRun& r : layout.runs) runMetrics.push_back(r.font->Metrics(PointsToPixels(r.size)));
        for (const TPlacedGlyph& g : layout.glyphs) {
            const TTextRun& run = layout.runs[size_t(g.run)];
            const std::u16string key = FontKey(run.fontName, request.style);
            // held keeps each cache referenced and looks it up once per key for this call.
            RefPtr<TGlyphCache>& cache = held[key];
            if (!cache) cache = fonts.FindOrAdd(key);
            const uint16_t index = uint16_t(g.index);
            const double ppem = PointsToPixels(run.size);
            // A glyph already in the cache is not measured again.
            if (!cache->Find(index)) {
                TGlyphInfo info;
                info.id = {key, index, run.size};
                const auto abc = run.font->GlyphAbc(g.index, ppem);
                info.a = abc.a, info.b = abc.b, info.c = abc.c;
                info.advance = abc.a + abc.b + abc.c;
                info.ascent = runMetrics[size_t(g.run)].ascent;
                info.descent = runMetrics[size_t(g.run)].descent;
                info.height = info.ascent + info.descent;
                cache->Add(info, run.font->GlyphPath(g.index, ppem));
            }
            // Each line keeps the index, key, x and size of every glyph, with x taken from the
            // layout's pen.
            text->lines[l].push_back({index, key, g.x, run.size});
        }
    }
    std::string reason;
    const bool found = text->Resolve(
        [&held](const std::u16string& key) {
            auto it = held.find(key);
            return it == held.end() ? RefPtr<TGlyphCache>() : it->second;
        },
        reason);
    VIX_ASSERT(found, "Vectorised text misses its glyphs: " + reason);
    return true;
}

}  // namespace vix
