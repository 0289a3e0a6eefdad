/*
 * Turns a "Text: " key into a picture. The key is parsed into params and lines, and TextForKey
 * first tries the package's stored vector text: it reads it, loads each glyph cache the text names
 * into PackageFontCache, and resolves every glyph there. Otherwise it makes the text from
 * installed fonts, and a TTextProducer lays out and paints the result. MeasureTextKey makes the
 * same choice but only asks the producer for the picture size. TTextPictureMaker binds both to one
 * show's file accessor and, when built, sets the identity of the shared package font cache.
 */
#include "text/text_picture.h"

#include <cmath>
#include <mutex>

#include "base/log.h"
#include "base/strings.h"
#include "package/load_yield.h"
#include "show/slide_host.h"
#include "text/text_layout.h"
#include "text/text_producer.h"

namespace vix {

const char16_t kExeGuidEntry[] = u"ExeGUID";
const char16_t kGlyphCachePrefix[] = u"VectTextCache: ";

namespace {

// Stored texts and glyph caches are small; anything larger is damage, not a text.
constexpr size_t kMaxEntryBytes = size_t(64) << 20;

// Serialises loading glyph caches into the package font cache, so that a cache another thread
// finds there is complete.
std::mutex& GlyphLoadLock() {
    static TNeverDestroyed<std::mutex> lock;
    return lock.Get();
}

void LoadGlyphCache(const std::u16string& key,
                    const std::function<OwnPtr<TStream>(std::u16string_view)>& open) {
    TFontCache& fonts = PackageFontCache();
    // The lock spans both the Find and the Load. Two threads asking for the same key therefore
    // never both add it, and a second thread waits until the first has filled the cache instead of
    // finding it empty.
    std::lock_guard g(GlyphLoadLock());
    if (fonts.Find(key)) return;
    // Added even when the entry is missing or damaged: the text then misses its glyphs and is
    // made from installed fonts, without reading the entry again for every text.
    RefPtr<TGlyphCache> cache = fonts.Add(key);
    // Key K is read from the package entry "VectTextCache: K".
    const std::u16string entry = kGlyphCachePrefix + key;
    // With no opener the cache stays empty, so every text naming it fails Resolve and falls back
    // to installed fonts.
    OwnPtr<TStream> s = open ? open(entry) : nullptr;
    if (!s) return;
    std::string reason;
    try {
        // A read that throws lands in the catch below and is logged just like a failed Load.
        const std::string bytes = s->ReadAll(kMaxEntryBytes);
        if (cache->Load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), reason)) return;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // Reached only when Load fails or the read throws; the empty cache added above stays in place.
    LogWrite("Damaged glyph cache \"" + ToUtf8(entry) + "\": " + reason);
}

// Gives a stored text only when it both reads and resolves every glyph against PackageFontCache;
// any damage is logged and gives null so the caller falls back. Glyph caches are loaded during
// Read, as each glyph's font key is met, so they are present by the time Resolve runs.
OwnPtr<TVectorText> PackageText(std::u16string_view key,
                                const std::function<OwnPtr<TStream>(std::u16string_view)>& open) {
    const std::u16string name = VectorTextName(key);
    // No stored name or no opener means no stored text, and nothing is logged.
    if (name.empty() || !open) return nullptr;
    OwnPtr<TStream> s = open(name);
    // A missing entry is not damage: null without a log line.
    if (!s) return nullptr;
    auto text = MakeOwn<TCachedVectorText>();
    std::string reason;
    try {
        const std::string bytes = s->ReadAll(kMaxEntryBytes);
        // Read calls the lambda for each glyph; LoadGlyphCache returns at once for a key already
        // in the cache.
        if (text->Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                       [&](const std::u16string& fontKey) { LoadGlyphCache(fontKey, open); }, reason) &&
            text->Resolve(PackageFontCache(), reason))
            return text;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    LogWrite("Damaged stored text \"" + ToUtf8(name) + "\": " + reason + "; made from installed fonts");
    return nullptr;
}

}  // namespace

TFontCache& PackageFontCache() {
    static TNeverDestroyed<TFontCache> cache;
    return cache.Get();
}

OwnPtr<TVectorText> TextForKey(std::u16string_view key, const TTextParams& params,
                               const std::vector<std::u16string>& lines,
                               const std::function<OwnPtr<TStream>(std::u16string_view)>& open,
                               TTextSource* source) {
    if (OwnPtr<TVectorText> stored = PackageText(key, open)) {
        // A stored text names no installed family.
        if (source) *source = {true, {}};
        return stored;
    }
    const TFontRequest request{params.fontName, params.style, kVectoriseSize};
    if (source) {
        *source = {};
        // Lays out only the first line (a space when there are none) to learn which installed
        // family its first run falls to; Make does its own layout.
        const TLineLayout first = LayoutLine(lines.empty() ? u" " : lines[0], request);
        // A first run with no font, where no installed font shows the characters, leaves the
        // family empty.
        if (!first.runs.empty() && first.runs[0].font) source->family = first.runs[0].font->family;
    }
    return TSimpleVectorText::Make(request, lines);
}

bool MeasureTextKey(std::u16string_view key,
                    const std::function<OwnPtr<TStream>(std::u16string_view)>& open, TTextMeasure& out) {
    TTextParams params;
    std::vector<std::u16string> lines;
    if (!ParseTextKey(key, params, lines)) return false;
    OwnPtr<TVectorText> text = TextForKey(key, params, lines, open);
    if (!text) return false;
    // The em of the size the glyphs are drawn at (stored texts name theirs per glyph).
    double points = kVectoriseSize;
    // Only a cached text carries per-glyph sizes; the first line that starts with a finite
    // positive size decides. For example, a stored text whose first line is empty and whose second
    // starts at 36 points gives the em of 36 points; any other text keeps 72.
    if (auto* cached = dynamic_cast<TCachedVectorText*>(text.get()))
        for (const auto& line : cached->lines)
            if (!line.empty() && std::isfinite(line[0].size) && line[0].size > 0) {
                points = line[0].size;
                break;
            }
    TTextProducer producer;
    producer.SetText(std::move(text));
    producer.alignment = params.alignment;
    producer.lineSpacing = float(params.lineSpacing);
    // At scale 1 this is the pixel size Render would give before the picture caps, its 2-pixel
    // margin included.
    const TVec2 size = producer.PictureSize(1.0f);
    out.width = size.x;
    out.height = size.y;
    out.emPixels = float(PointsToPixels(points));
    return true;
}

TTextPicture MakeTextPicture(std::u16string_view key,
                             const std::function<OwnPtr<TStream>(std::u16string_view)>& open,
                             const std::function<bool()>& yield) {
    TTextPicture out;
    TTextParams params;
    std::vector<std::u16string> lines;
    // An unparsable key gives an empty picture that is not marked stopped.
    if (!ParseTextKey(key, params, lines)) return out;
    OwnPtr<TVectorText> text = TextForKey(key, params, lines, open, &out.source);
    if (!text) return out;
    TTextProducer producer;
    producer.SetText(std::move(text));
    producer.alignment = params.alignment;
    producer.lineSpacing = float(params.lineSpacing);
    producer.yield = yield;
    // The background is the text colour at zero alpha, which equals the value Render compares
    // against, so its background pass is skipped and the picture is ink over transparency.
    const uint32_t colour = params.Argb();
    TTextProducer::TResult r =
        producer.Render(colour, colour & 0x00FFFFFFu, {params.offsetX, params.offsetY},
                        params.style & kStyleUnderline, params.style & kStyleStrikeOut, float(params.scale));
    // A stopped picture carries no image, so the caller can tell it apart from a failure.
    if (r.stopped) {
        out.stopped = true;
        return out;
    }
    if (!r.bitmap) return out;
    out.image = ImageFromBitmap(std::move(r.bitmap), std::u16string(key));
    // The line rectangles are tagged only when the image has a store.
    if (out.image && out.image->Store())
        out.image->Store()->AddTag(MakeOwn<TRectListTag>(producer.LineRects()));
    return out;
}

TTextPictureMaker::TTextPictureMaker(TFileAccessor& accessor) : m_accessor(accessor) {
    std::u16string identity;
    if (OwnPtr<TStream> s = accessor.OpenStream(kExeGuidEntry)) {
        try {
            // Up to 1024 bytes; a read that throws leaves the identity empty.
            identity = From8Bit(s->ReadAll(1024));
        } catch (const std::exception&) {
        }
    }
    // Without an identity of its own a show must not find another show's glyphs.
    if (identity.empty())
        identity = u"source " + AsciiToU16(std::to_string(accessor.Source()->SourceNumber()));
    PackageFontCache().SetIdentity(identity);
}

OwnPtr<TImage> TTextPictureMaker::operator()(const std::u16string& name) {
    const std::u16string_view prefix = kTextKeyPrefix;
    // A name shorter than the prefix compares unequal, so it is passed on.
    if (name.compare(0, prefix.size(), prefix) != 0) return nullptr;
    TTextPicture p = MakeTextPicture(
        name, [this](std::u16string_view entry) { return m_accessor.OpenStream(entry); }, LoadYield);
    if (p.stopped) throw TLoadStopped();
    return std::move(p.image);
}

bool TTextPictureMaker::Measure(const std::u16string& key, TTextMeasure& out) {
    return MeasureTextKey(key, [this](std::u16string_view entry) { return m_accessor.OpenStream(entry); }, out);
}

OwnPtr<TImage> PaintPlaceholder(const TPlaceholderText& t) {
    // Reorders the bytes into ARGB and forces full alpha: 0x00FF0000 becomes 0xFF0000FF.
    const auto argb = [](uint32_t windowsColour) {
        return 0xFF000000u | (windowsColour & 0xFF) << 16 | (windowsColour & 0xFF00) |
               (windowsColour >> 16 & 0xFF);
    };
    // The picture is named by the second line, or empty when there are fewer than two.
    const std::u16string name = t.lines.size() > 1 ? t.lines[1] : std::u16string();
    OwnPtr<TSimpleVectorText> text =
        TSimpleVectorText::Make(TFontRequest{u"Arial", 0, kVectoriseSize}, t.lines.empty()
                                                                            ? std::vector<std::u16string>{u" "}
                                                                            : t.lines);
    if (text) {
        TTextProducer producer;
        producer.SetText(std::move(text));
        TTextProducer::TResult r = producer.RenderSimple(argb(t.textColor), argb(t.backColor), float(t.factor));
        if (r.bitmap) return ImageFromBitmap(std::move(r.bitmap), name);
    }
    // Reached when no font is installed or the picture passed the caps.
    return MakeSolidImage(320, 80, argb(t.backColor), name);
}

}  // namespace vix
