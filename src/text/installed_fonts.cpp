/*
 * Finds installed outline fonts through fontconfig, opens them with FreeType, and provides their
 * metrics, glyph outlines and HarfBuzz shaping fonts. A process-wide library record holds the
 * FreeType handle, the fontconfig start-up state, one shared TInstalledFont per file, face index
 * and synthesis, and the computed fallback lists. The recursive FontLibraryLock guards that
 * record, and the font methods that load metrics or glyphs take it themselves. FindInstalledFont
 * and FallbackFonts turn a family and style into fontconfig requests, and FontOf turns each
 * matched pattern into a shared font object. A font opens its face lazily, sets the pixel size
 * only when it changes, and applies fontconfig's emboldening and matrix to each loaded outline
 * before PathFromOutline turns it into a TPath.
 */
#include "text/installed_fonts.h"

#include <algorithm>
#include <cmath>
#include <map>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include "base/log.h"
#include "base/strings.h"

// fontconfig loses a few hundred bytes while parsing its configuration files, in every program
// that uses it; the leak checker of sanitizer builds is told so here rather than in each test.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook at start-up; each line of the returned text is one
    // suppression, here any leak reported inside the fontconfig library.
    return "leak:libfontconfig.so\n";
}

namespace vix {

namespace {

struct TLibrary {
    FT_Library ft = nullptr;
    bool fcReady = false;
    // One face object per font file, face index and synthesis, for the life of the process.
    std::map<std::string, RefPtr<TInstalledFont>> fonts;
    std::map<std::string, std::vector<RefPtr<TInstalledFont>>> fallbacks;
};

// Lock held.
TLibrary& Library() {
    // The record is never destroyed, so fonts still referenced during process exit do not outlive
    // their library.
    static TNeverDestroyed<TLibrary> lib;
    TLibrary& l = lib.Get();
    // A failed init leaves the handle null and is retried on the next call, as is FcInit.
    if (!l.ft && FT_Init_FreeType(&l.ft) != 0) l.ft = nullptr;
    if (!l.fcReady) l.fcReady = FcInit() == FcTrue;
    return l;
}

// Drops spaces and lowercases only A to Z, so "Foo Bar" and "foobar" compare equal; all other
// bytes, including UTF-8, pass unchanged.
std::string LowerAscii(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c != ' ') r += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return r;
}

// Fontconfig compares family names without regard to case and blanks; so do we.
bool SameFamily(const std::string& a, const std::string& b) {
    return LowerAscii(a) == LowerAscii(b);
}

FcPattern* RequestPattern(const std::string& family, uint8_t style) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Only the bold and italic bits are read, mapped to weight and slant; the substitutions after
    // this add configured aliases and defaults, which sorting and render preparation expect.
    FcPatternAddInteger(pat, FC_WEIGHT, (style & kStyleBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, (style & kStyleItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    return pat;
}

// The family asked for, or a metric alias: fontconfig's alias rules put those beside the request
// with a strong binding, and the generic families after them weakly.
bool IsRequestedFamily(FcPattern* request, FcPattern* font, const std::string& family) {
    std::vector<std::string> names;
    FcChar8* s = nullptr;
    // A font may list several family names, one per index, and any of them counts.
    for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        names.push_back(reinterpret_cast<const char*>(s));
    for (const std::string& n : names)
        if (SameFamily(n, family)) return true;
    FcValue v;
    FcValueBinding binding;
    for (int i = 0; FcPatternGetWithBinding(request, FC_FAMILY, i, &v, &binding) == FcResultMatch; ++i) {
        // Weak values are the generic families added by configuration; counting them would make
        // almost any font look requested.
        if (v.type != FcTypeString || binding == FcValueBindingWeak) continue;
        const std::string alias = reinterpret_cast<const char*>(v.u.s);
        for (const std::string& n : names)
            if (SameFamily(n, alias)) return true;
    }
    return false;
}

// Lock held. The shared object for a prepared (rendered) fontconfig pattern; null for bitmap
// fonts and patterns without a file.
RefPtr<TInstalledFont> FontOf(FcPattern* prepared) {
    FcBool outline = FcFalse;
    // Fonts without outlines are rejected, since glyph paths need outlines.
    if (FcPatternGetBool(prepared, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(prepared, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
    int index = 0;
    FcPatternGetInteger(prepared, FC_INDEX, 0, &index);
    FcBool embolden = FcFalse;
    FcPatternGetBool(prepared, FC_EMBOLDEN, 0, &embolden);
    FcMatrix* m = nullptr;
    // An identity matrix counts as none, so an unslanted pattern shares its key and object with
    // the plain face.
    const bool hasMatrix = FcPatternGetMatrix(prepared, FC_MATRIX, 0, &m) == FcResultMatch && m &&
                           !(m->xx == 1 && m->xy == 0 && m->yx == 0 && m->yy == 1);
    // The key separates synthesized variants: for example, an emboldened first face of a file ends
    // in "|0|b", apart from the plain "|0|".
    std::string key = std::string(reinterpret_cast<const char*>(file)) + "|" + std::to_string(index) +
                      "|" + (embolden ? "b" : "");
    if (hasMatrix)
        key += "|" + FloatText(m->xx) + "," + FloatText(m->xy) + "," + FloatText(m->yx) + "," +
               FloatText(m->yy);
    TLibrary& lib = Library();
    auto it = lib.fonts.find(key);
    if (it != lib.fonts.end()) return it->second;
    auto font = MakeRef<TInstalledFont>();
    font->file = reinterpret_cast<const char*>(file);
    font->faceIndex = index;
    FcChar8* fam = nullptr;
    if (FcPatternGetString(prepared, FC_FAMILY, 0, &fam) == FcResultMatch)
        font->family = reinterpret_cast<const char*>(fam);
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(prepared, FC_SPACING, 0, &spacing);
    font->fixedPitch = spacing == FC_MONO || spacing == FC_CHARCELL;
    font->embolden = embolden;
    if (hasMatrix) {
        font->hasMatrix = true;
        font->matrix[0] = m->xx, font->matrix[1] = m->xy, font->matrix[2] = m->yx, font->matrix[3] = m->yy;
    }
    FcCharSet* cs = nullptr;
    if (FcPatternGetCharSet(prepared, FC_CHARSET, 0, &cs) == FcResultMatch && cs)
        font->m_charsetCopy = FcCharSetCopy(cs);
    // The object is kept for the process's lifetime, and later patterns with the same key return
    // it.
    lib.fonts.emplace(key, font);
    return font;
}

}  // namespace

std::recursive_mutex& FontLibraryLock() {
    // Recursive because FallbackFonts holds it while it calls FindInstalledFont, which takes it
    // again.
    static TNeverDestroyed<std::recursive_mutex> lock;
    return lock.Get();
}

TInstalledFont::~TInstalledFont() {
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    // The HarfBuzz font references the face, so it is destroyed before the face.
    if (m_hb) hb_font_destroy(m_hb);
    if (m_face) FT_Done_Face(m_face);
    if (m_charsetCopy) FcCharSetDestroy(m_charsetCopy);
}

bool TInstalledFont::Covers(char32_t c) const {
    return m_charsetCopy && FcCharSetHasChar(m_charsetCopy, FcChar32(c));
}

bool TInstalledFont::Open() {
    if (m_face) return true;
    // A failed open is remembered, so the file is logged once and never retried.
    if (m_openFailed) return false;
    TLibrary& lib = Library();
    if (!lib.ft || FT_New_Face(lib.ft, file.c_str(), faceIndex, &m_face) != 0) {
        m_face = nullptr;
        m_openFailed = true;
        LogWrite("Font file cannot be opened: " + file);
        return false;
    }
    return true;
}

FT_Face TInstalledFont::Face() {
    return Open() ? m_face : nullptr;
}

bool TInstalledFont::SetSize(double pixelsPerEm) {
    if (!Open()) return false;
    // Rejects NaN, zero, negatives and sizes above 16384 px before the conversion to 26.6 fixed
    // point.
    if (!(pixelsPerEm > 0) || pixelsPerEm > 16384) return false;
    // At 72 dpi one point equals one pixel; for example 12.5 px becomes 800 in 26.6 units.
    const FT_F26Dot6 size = FT_F26Dot6(std::lround(pixelsPerEm * 64));
    if (size == m_size) return true;
    if (FT_Set_Char_Size(m_face, 0, std::max<FT_F26Dot6>(size, 1), 72, 72) != 0) return false;
    m_size = size;
    // The HarfBuzz font takes its scale from the face, so it must be told after each size change.
    if (m_hb) hb_ft_font_changed(m_hb);
    return true;
}

hb_font_t* TInstalledFont::ShapingFont(double pixelsPerEm) {
    if (!SetSize(pixelsPerEm)) return nullptr;
    if (!m_hb) {
        m_hb = hb_ft_font_create_referenced(m_face);
        // Unhinted and without bitmaps, the same flags LoadGlyph uses, so shaping advances match
        // the outlines GlyphPath returns.
        hb_ft_font_set_load_flags(m_hb, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    }
    return m_hb;
}

uint32_t TInstalledFont::GlyphIndex(char32_t c) {
    // 0 is FreeType's missing-glyph index, and it is also returned when the file cannot be opened.
    return Open() ? FT_Get_Char_Index(m_face, FT_ULong(c)) : 0;
}

TFontMetrics TInstalledFont::Metrics(double pixelsPerEm) {
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    TFontMetrics m;
    if (!SetSize(pixelsPerEm)) return m;
    // k converts font units to pixels: 16 px on a 2048-unit em gives 1/128, so a win ascent of
    // 1854 becomes 14.
    const double k = pixelsPerEm / std::max<int>(1, m_face->units_per_EM);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
    // The OS/2 win metrics are used when the table is present, its version is not 0xFFFF and they
    // are not both zero; otherwise the face's ascender is used, and its descender with the sign
    // flipped to a positive distance.
    if (os2 && os2->version != 0xFFFF && (os2->usWinAscent || os2->usWinDescent)) {
        m.ascent = int32_t(std::lround(os2->usWinAscent * k));
        m.descent = int32_t(std::lround(os2->usWinDescent * k));
    } else {
        m.ascent = int32_t(std::lround(m_face->ascender * k));
        m.descent = int32_t(std::lround(-m_face->descender * k));
    }
    m.underlinePosition = float(m_face->underline_position * k);
    m.underlineThickness = float(m_face->underline_thickness * k);
    if (os2 && os2->version != 0xFFFF) {
        m.strikeOutPosition = float(os2->yStrikeoutPosition * k);
        m.strikeOutThickness = float(os2->yStrikeoutSize * k);
    } else {
        // Without the table, the strikeout sits a third of the ascent up (5 for an ascent of 15)
        // and is as thick as the underline.
        m.strikeOutPosition = float(m.ascent / 3.0);
        m.strikeOutThickness = m.underlineThickness;
    }
    return m;
}

bool TInstalledFont::LoadGlyph(uint32_t glyph, double pixelsPerEm) {
    if (!SetSize(pixelsPerEm)) return false;
    if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = m_face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    // Emboldening comes before the matrix, so the slant applies to the thickened outline.
    if (embolden) FT_GlyphSlot_Embolden(slot);
    if (hasMatrix) {
        FT_Matrix mx;
        // Matrix entries become 16.16 fixed point: 0.2 becomes 13107.
        mx.xx = FT_Fixed(std::lround(matrix[0] * 65536));
        mx.xy = FT_Fixed(std::lround(matrix[1] * 65536));
        mx.yx = FT_Fixed(std::lround(matrix[2] * 65536));
        mx.yy = FT_Fixed(std::lround(matrix[3] * 65536));
        FT_Outline_Transform(&slot->outline, &mx);
    }
    return true;
}

TPath TInstalledFont::GlyphPath(uint32_t glyph, double pixelsPerEm) {
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    if (!LoadGlyph(glyph, pixelsPerEm)) return {};
    return PathFromOutline(&m_face->glyph->outline);
}

TInstalledFont::TAbc TInstalledFont::GlyphAbc(uint32_t glyph, double pixelsPerEm) {
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    TAbc abc;
    if (!LoadGlyph(glyph, pixelsPerEm)) return abc;
    FT_GlyphSlot slot = m_face->glyph;
    // linearHoriAdvance is in 16.16 pixels; 720896 rounds to 11.
    const int32_t advance = int32_t(std::lround(double(slot->linearHoriAdvance) / 65536.0));
    // An empty outline, such as a space, keeps a and b at 0, so c is the whole advance.
    if (slot->outline.n_points > 0) {
        FT_BBox box;
        FT_Outline_Get_BBox(&slot->outline, &box);
        // The box is in 26.6 units; floor and ceil widen it to whole pixels: xMin 70 gives a 1,
        // xMax 600 gives 10 and so b 9, and an advance of 11 leaves c 1.
        abc.a = int32_t(std::floor(box.xMin / 64.0));
        abc.b = int32_t(std::ceil(box.xMax / 64.0)) - abc.a;
    }
    abc.c = advance - abc.a - abc.b;
    return abc;
}

TFontChoice FindInstalledFont(const std::u16string& family, uint8_t style) {
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    TFontChoice choice;
    if (!Library().fcReady) return choice;
    const std::string name = ToUtf8(family);
    FcPattern* pat = RequestPattern(name, style);
    FcResult result;
    // The sort is untrimmed, so the first outline font is taken even when it is not the requested
    // family; requested tells the caller which case happened.
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    for (int i = 0; set && i < set->nfont && !choice.font; ++i) {
        // Merging request and match gives the embolden and matrix values that FontOf keys on.
        FcPattern* prepared = FcFontRenderPrepare(nullptr, pat, set->fonts[i]);
        if (!prepared) continue;
        choice.font = FontOf(prepared);
        if (choice.font) choice.requested = IsRequestedFamily(pat, prepared, name);
        FcPatternDestroy(prepared);
    }
    if (set) FcFontSetDestroy(set);
    FcPatternDestroy(pat);
    return choice;
}

// FallbackFonts tries these in this order, and each counts only when it resolves to its own family
// or a metric alias.
const std::vector<std::u16string>& FallbackFontNames() {
    static const std::vector<std::u16string> names = {
        u"Kartika", u"Vrinda", u"Mv Boli", u"Gautami", u"Tunga", u"Shruti", u"Raavi",
        u"Sylfaen", u"Estrangelo Edessa", u"Arial", u"Latha", u"Mangal",
        u"Microsoft Sans Serif", u"Ms Gothic"};
    return names;
}

std::vector<RefPtr<TInstalledFont>> FallbackFonts(const std::u16string& family, uint8_t style) {
    std::lock_guard<std::recursive_mutex> hold(FontLibraryLock());
    TLibrary& lib = Library();
    const std::string name = ToUtf8(family);
    // The key ignores case and spaces and keeps only the two low style bits, so each key's list is
    // computed once for the process.
    const std::string key = LowerAscii(name) + "|" + std::to_string(style & 3);
    auto it = lib.fallbacks.find(key);
    if (it != lib.fallbacks.end()) return it->second;
    std::vector<RefPtr<TInstalledFont>> list;
    auto addOnce = [&list](RefPtr<TInstalledFont> f) {
        if (f && std::find(list.begin(), list.end(), f) == list.end()) list.push_back(f);
    };
    // Only names that really resolve: a stand-in for a missing fallback would be arbitrary.
    for (const std::u16string& n : FallbackFontNames()) {
        TFontChoice c = FindInstalledFont(n, style & 3);
        if (c.requested) addOnce(c.font);
    }
    if (lib.fcReady) {
        FcPattern* pat = RequestPattern(name, style);
        FcResult result;
        // The trimmed sort drops fonts that add no characters beyond those sorted before them.
        FcFontSet* set = FcFontSort(nullptr, pat, FcTrue, nullptr, &result);
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* prepared = FcFontRenderPrepare(nullptr, pat, set->fonts[i]);
            if (!prepared) continue;
            addOnce(FontOf(prepared));
            FcPatternDestroy(prepared);
        }
        if (set) FcFontSetDestroy(set);
        FcPatternDestroy(pat);
    }
    RefPtr<TInstalledFont> requested = FindInstalledFont(family, style & 3).font;
    const bool fixed = requested && requested->fixedPitch;
    // The stable partition keeps each group's order but puts first the fonts whose pitch matches
    // the requested font; with no requested font, proportional fonts lead.
    std::stable_partition(list.begin(), list.end(),
                          [fixed](const RefPtr<TInstalledFont>& f) { return f->fixedPitch == fixed; });
    lib.fallbacks.emplace(key, list);
    return list;
}

TPath PathFromOutline(const void* ftOutline) {
    struct TSink {
        TPath path;
        bool open = false;
        void Add(const FT_Vector* v, int32_t cmd) {
            // 26.6 units become pixels and y is flipped, since FreeType's y grows upward.
            path.push_back({float(v->x / 64.0), float(-v->y / 64.0), cmd});
        }
    } sink;
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto* s = static_cast<TSink*>(user);
        // A new contour closes the previous one with a close record at the previous contour's last
        // point.
        if (s->open) s->path.push_back({s->path.back().x, s->path.back().y, kPathClose});
        s->Add(to, kPathMoveTo);
        s->open = true;
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        static_cast<TSink*>(user)->Add(to, kPathLineTo);
        return 0;
    };
    funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* s = static_cast<TSink*>(user);
        // A conic adds its control point and its end point, both marked quadratic.
        s->Add(control, kPathQuadratic);
        s->Add(to, kPathQuadratic);
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* s = static_cast<TSink*>(user);
        s->Add(c1, kPathCubic);
        s->Add(c2, kPathCubic);
        s->Add(to, kPathCubic);
        return 0;
    };
    auto* outline = const_cast<FT_Outline*>(static_cast<const FT_Outline*>(ftOutline));
    // A decompose error gives an empty path rather than a partial one.
    if (FT_Outline_Decompose(outline, &funcs, &sink) != 0) return {};
    // Closes the last contour; an outline without contours stays an empty path.
    if (sink.open) sink.path.push_back({sink.path.back().x, sink.path.back().y, kPathClose});
    return std::move(sink.path);
}

}  // namespace vix
