/*
 * Reads the settings of each object kind (image, text, button, mask, box, frame and view port)
 * from an INI section, turns them into cache names for derived pictures, opens those pictures
 * through the slide host, prepares and releases them with a device drawer, draws them, and
 * describes their shadows. Each kind's ReadSettings reads its own keys, calls its base, then
 * starts loading, so the base sees the kind's values and the picture name reflects them. Texts and
 * buttons keep three looks (normal, hover, click) chosen at draw time. A failed picture leaves its
 * object empty, while EAbort is always passed on. A factory chain maps class names to new objects.
 */
#include "show/object_kinds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap.h"
#include "project/ini_items.h"
#include "show/decor_keys.h"
#include "show/button_key.h"
#include "show/exif.h"
#include "show/text_key.h"
#include "show/text_macros.h"

namespace vix {

namespace {
// Decimal text of a number, as UTF-16.
std::u16string Dec(int64_t v) { return AsciiToU16(std::to_string(v)); }

// A missing key, or a read that yields the 0xFFFFFFFF sentinel, gives the default; otherwise the
// stored colour is converted with TColor3::FromWindows.
TColor3 ReadRgb(TIniIdentList& s, std::u16string_view key, TColor3 def) {
    if (!s.FindIdent(key)) return def;
    constexpr uint32_t kMissing = 0xFFFFFFFFu;
    uint32_t c = s.ReadColor(key, kMissing);
    return c == kMissing ? def : TColor3::FromWindows(c);
}

// Changes w and h only when "Size" holds exactly two integers; otherwise they keep their previous
// values and false is returned.
bool ReadSize(TIniIdentList& s, int32_t& w, int32_t& h) {
    int32_t v[2] = {0, 0};
    if (s.ReadIntegers(u"Size", v) != 2) return false;
    // A size is a picture-sized thing: the same caps as pictures.
    w = std::clamp(v[0], 0, 65535);
    h = std::clamp(v[1], 0, 65535);
    return true;
}
}  // namespace

// ---- names -----------------------------------------------------------------------------------

std::u16string GrayName(std::u16string_view name) { return u"Gray: " + std::u16string(name); }
// Prefixes like these make the name of a derived picture differ from its source's, so a processed
// and an unprocessed copy are cached apart.
std::u16string SepiaName(std::u16string_view name) { return u"Sepia: " + std::u16string(name); }
std::u16string MaskName(std::u16string_view name) { return u"Mask: " + std::u16string(name); }

std::u16string AspectName(std::u16string_view aspect, std::u16string_view name) {
    return u"Aspect:" + std::u16string(aspect) + u":" + std::u16string(name);
}

// Every border and crop parameter goes into the name, so any change of them yields a different
// cached picture. The colour is written byte by byte from the lowest: 0xFF102030 gives
// "48:32:16:255:".
std::u16string BorderName(const TBorderParams& b, std::u16string_view name) {
    std::u16string k = u"PictureWithBorder: " + FixedKeyNumber(b.borderWidth, 6) + u":";
    uint32_t c = b.borderColour;
    for (int shift : {0, 8, 16, 24}) k += Dec((c >> shift) & 0xFF) + u":";  // B, G, R, A
    for (float v : {b.cropLeft, b.cropTop, b.cropRight, b.cropBottom, b.cropLeftOfWidth,
                    b.cropRightOfWidth})
        k += FixedKeyNumber(v, 6) + u":";
    k += (b.borderEnabled ? u"1:" : u"0:");
    return k + std::u16string(name);
}

// ---- animation -------------------------------------------------------------------------------

std::vector<int32_t> FrameDurations(std::u16string_view text, int32_t count) {
    // The frame count is kept within 1 to 100000, and the result always has exactly that many
    // entries.
    count = std::clamp(count, 1, 100000);
    std::vector<int32_t> d;
    size_t i = 0;
    bool bad = text.empty();
    // Parses comma-separated entries, skipping leading spaces and tabs; entries beyond the frame
    // count are ignored.
    while (!bad && i < text.size() && int32_t(d.size()) < count) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        size_t end = text.find(u',', i);
        if (end == std::u16string_view::npos) end = text.size();
        auto v = ParseInt64(text.substr(i, end - i));
        // One unparsable, negative or over-large entry rejects the whole list, and every frame
        // then gets 100.
        if (!v || *v < 0 || *v > INT32_MAX) {
            bad = true;
            break;
        }
        d.push_back(int32_t(*v));
        i = end + 1;
    }
    if (bad || d.empty()) return std::vector<int32_t>(size_t(count), 100);
    while (int32_t(d.size()) < count) d.push_back(d.back());
    return d;
}

// Only frames that fit in the grid count, and negative durations count as 0. A sheet that is not
// tiled, a time at or before the offset, or a zero total gives cell 0.
int32_t CurrentCell(const TAnimationParams& a, double slideTime) {
    const int64_t cells = int64_t(std::max(a.columns, 1)) * std::max(a.rows, 1);
    const auto frames = int32_t(std::min<int64_t>(int64_t(a.durations.size()), cells));
    if (frames <= 0 || !a.Tiled()) return 0;
    double total = 0;
    for (int32_t i = 0; i < frames; ++i) total += std::max(a.durations[size_t(i)], 0);
    double x = slideTime - a.offset;
    if (!std::isfinite(x) || x <= 0 || total <= 0) return 0;
    // Whole passes before x: a time exactly at a pass's end still belongs to that pass.
    const double passes = std::ceil(x / total) - 1;
    // After the given number of repeats the last frame stays: with a repeat count of 2, x = 700
    // gives 2 passes and the last frame.
    if (a.repeatCount > 0 && passes >= a.repeatCount) return frames - 1;
    x -= passes * total;
    // The frame whose end first reaches x.
    double end = 0;
    for (int32_t i = 0; i < frames; ++i) {
        end += std::max(a.durations[size_t(i)], 0);
        if (end >= x) return i;
    }
    return frames - 1;
}

// ---- TVixImage -------------------------------------------------------------------------------

TVixImage::TVixImage(TVixObject* parent, std::u16string id, bool main)
    : TVixObject(parent, std::move(id)), mainImage(main) {}

TVixImage::~TVixImage() = default;

void TVixImage::ReadImageKeys(TCommonIniSection& s) {
    // The choice lists map onto the stored index; "Default", index 2, is the default filtering.
    static constexpr std::u16string_view kFiltering[] = {u"Nearest", u"Bilinear", u"Default"};
    static constexpr std::u16string_view kProcessing[] = {u"None", u"Grayscale", u"Sepia"};
    antialiased = s.ReadBool(u"Antialiased", true);
    customAspect = s.ReadString(u"CustomAspect", u"");
    filtering = uint8_t(s.ReadChoiceCI(u"Filtering", kFiltering, 2));
    imageName = s.ReadString(u"ImageName", u"");
    mipLodBias = float(s.ReadFloat(u"MipLodBias", 0));
    processing = TProcessing(s.ReadChoiceCI(u"Processing", kProcessing, 0));
    border.borderEnabled = s.ReadBool(u"EnableBorder", false);
    border.cropEnabled = s.ReadBool(u"EnableCrop", false);
    border.borderWidth = float(s.ReadFloat(u"BorderWidth", 3.4));
    border.borderColour = s.ReadColorA(u"BorderColor", 0xFFFFFFFFu);
    TIniRectF crop{0, 0, 0, 0};
    // A crop pair of −1 marks the crop as not yet converted to width fractions; ConvertCropToWidth
    // fills it in once the source picture is known.
    TIniPointF pair{-1, -1};
    s.ReadRectF(u"CropRect", crop, pair);
    border.cropLeft = float(crop.a), border.cropTop = float(crop.b);
    border.cropRight = float(crop.c), border.cropBottom = float(crop.d);
    border.cropLeftOfWidth = float(pair.x), border.cropRightOfWidth = float(pair.y);
    // Grid sizes of 0 or less would divide by zero: one cell.
    animation.columns = std::clamp(s.ReadInteger(u"AnimColumns", 1), 1, 4096);
    animation.rows = std::clamp(s.ReadInteger(u"AnimRows", 1), 1, 4096);
    int32_t count = s.ReadInteger(u"AnimCount", 0);
    // A count of 0 or less means one frame; a larger count is cut to the grid's cell count (at
    // most 4096 × 4096, which fits in int32).
    animation.count = count > 0 ? std::min(count, animation.columns * animation.rows) : 1;
    animation.repeatCount = std::max(0, s.ReadInteger(u"AnimRepCount", 0));
    animation.offset = float(s.ReadFloat(u"AnimOffset", 0));
    if (!std::isfinite(animation.offset)) animation.offset = 0;
    animation.durations = FrameDurations(s.ReadString(u"AnimInterval", u""), animation.count);
}

// The image keys are read before the base settings. The previous picture is dropped and the load
// flag cleared, so LoadImage opens the picture again under the possibly new name.
void TVixImage::ReadSettings(TCommonIniSection& s, bool reload) {
    ReadImageKeys(s);
    TVixObject::ReadSettings(s, reload);
    m_loadTried = false;
    m_picture = nullptr;
    LoadImage();
}

// Wrappers apply from the inside out: "a.jpg" in grayscale with aspect "4:3" becomes
// "Aspect:4:3:Gray: a.jpg". The border wrapper is outermost and is skipped for tiled sheets.
std::u16string TVixImage::PictureName() const {
    std::u16string n = imageName;
    if (processing == TProcessing::Grayscale) n = GrayName(n);
    if (processing == TProcessing::Sepia) n = SepiaName(n);
    if (!customAspect.empty()) n = AspectName(customAspect, n);
    if ((border.borderEnabled || border.cropEnabled) && !animation.Tiled()) n = BorderName(border, n);
    return n;
}

// Only one attempt per settings read: m_loadTried stays set after a failure or a missing host, so
// Update does not retry until ReadSettings clears it.
void TVixImage::LoadImage() {
    if (m_picture || m_loadTried) return;
    m_loadTried = true;
    TVixSlideHost* host = Host();
    if (!host) return;
    m_loadedName = PictureName();
    try {
        m_picture = host->OpenImage(m_loadedName, requiredWidth, requiredHeight);
    } catch (const std::exception& e) {
        // A picture that fails to load leaves the object empty; the slide goes on.
        LogWrite("Picture of \"" + ToUtf8(name) + "\" failed to load: " + e.what());
        m_picture = nullptr;
    }
    // The size comes from the picture's header: decoding the full picture here would cost
    // its whole size before the level actually drawn is known.
    if (!m_picture) return;
    const TImageParams& size = m_picture->Params();
    m_pictureWidth = size.width;
    m_pictureHeight = size.height;
    // The object's size is one grid cell of the picture, at least 1: 400×300 with 4 columns and 3
    // rows gives 100×100.
    width = std::max(1, m_pictureWidth / animation.columns);
    height = std::max(1, m_pictureHeight / animation.rows);
    changed = changed2 = true;
    ConvertCropToWidth();
}

// Runs only for a bordered or cropped picture that is not a tiled sheet, and only while either
// width fraction is still unset (negative).
void TVixImage::ConvertCropToWidth() {
    if (!(border.borderEnabled || border.cropEnabled) || animation.Tiled()) return;
    if (border.cropLeftOfWidth >= 0 && border.cropRightOfWidth >= 0) return;
    // The bordered picture keeps its source; the crop's left and right become percentages of
    // the source's width, so they keep cutting the same columns at any height.
    auto* tag = m_picture->Store()->FindTag<TSourcePictureTag>();
    if (!tag || !tag->source) return;
    const TImageParams& source = tag->source->Params();
    if (source.width <= 0 || source.height <= 0) return;
    // The height-to-width ratio of the source scales the left and right crops: a 2000×1000 source
    // with cropLeft 10 gives 5.
    const double ratio = double(source.height) / double(source.width);
    border.cropLeftOfWidth = float(ratio * border.cropLeft);
    border.cropRightOfWidth = float(ratio * border.cropRight);
}

bool TVixImage::Update(bool recursive) {
    // Loads on first update when no attempt has been made since the last settings read.
    if (!m_picture && !m_loadTried) LoadImage();
    return TVixObject::Update(recursive);
}

// Cells are numbered row by row: with 4 columns, cell 6 is column 2, row 1. Remainder pixels past
// the last whole cell are never shown.
TRect TVixImage::CellRect(int32_t cell) const {
    int32_t cw = m_pictureWidth / animation.columns, ch = m_pictureHeight / animation.rows;
    int32_t col = cell % animation.columns, row = cell / animation.columns;
    return TRect::FromSize(col * cw, row * ch, cw, ch);
}

// Tiled sheets, unknown picture sizes and unknown required sizes all draw the full level 0;
// otherwise the required size is rounded up before the level is chosen.
int32_t TVixImage::ResolutionLevel() const {
    if (animation.Tiled() || m_pictureWidth <= 0 || m_pictureHeight <= 0) return 0;
    int32_t rw = int32_t(std::ceil(requiredWidth)), rh = int32_t(std::ceil(requiredHeight));
    if (rw <= 0 || rh <= 0) return 0;
    return ChooseMipLevel(m_pictureWidth, m_pictureHeight, rw, rh);
}

// The blur grows with the geometric mean of the drawn level's size: 800×200 at level 0 gives
// sqrt(160000) / 400 = 1.0.
float TVixImage::ShadowBlurScale() const {
    int32_t level = ResolutionLevel();
    double w = double(width >> level), h = double(height >> level);
    return float(std::sqrt(w * h) / 400);
}

// The sprite grid is passed only for tiled sheets; the drawer then receives the cell through
// sourceRect at draw time.
ImageDrawParams TVixImage::DrawParams() {
    ImageDrawParams p;
    p.edgeSmoothing = antialiased;
    p.opacity = ImageOpacity();
    p.filterMode = filtering;
    p.level = ResolutionLevel();
    if (animation.Tiled()) {
        p.spriteColumns = animation.columns;
        p.spriteRows = animation.rows;
    }
    return p;
}

// EAbort is always passed on, so a cancelled preparation stops the whole slide. Any other failure
// releases and drops the picture, after which DrawSelf draws nothing for it.
void TVixImage::PrepareResources(TDeviceDrawer& drawer) {
    if (m_picture) {
        try {
            drawer.PrepareImage(m_picture.get(), DrawParams());
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            // A picture whose pixels cannot be decoded leaves the object empty, as one that
            // failed to load does; the slide goes on.
            LogWrite("Picture of \"" + ToUtf8(name) + "\" failed to load: " + e.what());
            drawer.ReleaseImage(m_picture.get());
            m_picture = nullptr;
        }
    }
    TVixObject::PrepareResources(drawer);
}

void TVixImage::DrawSelf(TDeviceDrawer& drawer) {
    if (!m_picture) return;
    ImageDrawParams p = DrawParams();
    // The anchor places the object's rectangle origin; for a tiled sheet it also shifts by the
    // cell's top-left corner, so the chosen cell lands where the whole picture would.
    TVec2 anchor{-m_rectOrigin.x, -m_rectOrigin.y};
    if (animation.Tiled()) {
        p.sourceRect = CellRect(CurrentCell(animation, Slide().TimeOffset()));
        anchor.x += float(p.sourceRect.left);
        anchor.y += float(p.sourceRect.top);
    }
    drawer.DrawImage(m_picture.get(), m_frame.origin, p, m_frame.y, m_frame.x, anchor);
}

// Fails when there is no picture or the object has no size.
bool TVixImage::ShadowSource(TShadowSource& out) {
    if (!m_picture || width <= 0 || height <= 0) return false;
    out.params = BaseShadowParams();
    const int32_t level = ResolutionLevel();
    const bool cell = animation.Tiled();
    if (cell) {
        // One cell of the sheet: a rectangle of the cell's size.
        out.params.width = m_pictureWidth / animation.columns;
        out.params.height = m_pictureHeight / animation.rows;
        out.params.cell = true;
    } else {
        // The shadow is measured at the same resolution level that is drawn, so its size matches
        // the drawn pixels.
        out.params.width = m_pictureWidth >> level;
        out.params.height = m_pictureHeight >> level;
        out.params.level = level;
        const TImageParams& info = m_picture->Params();
        // Only a picture with alpha shapes its shadow; an opaque one casts its rectangle.
        if (info.format == FormatA8R8G8B8() && !m_loadedName.empty())
            out.params.pictureName = m_loadedName;
    }
    if (out.params.width <= 0 || out.params.height <= 0) return false;
    out.look = ShadowLookScaled(ShadowBlurScale());
    // The measure is the geometric mean of the object's size, independent of the drawn level.
    out.measure = float(std::sqrt(double(width) * double(height)));
    return true;
}

bool TVixImage::ShadowPlacement(TShadowPlacement& out) {
    out = ObjectPlacement();
    return true;
}

// Prepares an additional look picture the same way the main picture is prepared; on failure only
// that look is released and set to null, and the object keeps drawing its others.
void TVixImage::PrepareLook(TDeviceDrawer& drawer, OwnPtr<TImage>& picture, const char* what) {
    if (!picture) return;
    try {
        drawer.PrepareImage(picture.get(), DrawParams());
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception& e) {
        LogWrite(std::string(what) + " picture of \"" + ToUtf8(name) + "\" failed: " + e.what());
        drawer.ReleaseImage(picture.get());
        picture = nullptr;
    }
}

void TVixImage::ReleaseResources(TDeviceDrawer& drawer) {
    if (m_picture) drawer.ReleaseImage(m_picture.get());
    TVixObject::ReleaseResources(drawer);
}

// ---- TVixText --------------------------------------------------------------------------------

TVixText::TVixText(TVixObject* parent, std::u16string id, bool isComment)
    : TVixImage(parent, std::move(id)), comment(isComment) {
    // Texts cast a shadow unless their settings turn it off.
    shadow.enabled = true;
}

// One pair of enclosing quotes is stripped and each "^&" becomes a line break: "\"a^&b\"" gives
// "a\nb". An empty result becomes a single space so there is always something to measure.
std::u16string TVixText::DecodeText(std::u16string_view raw) {
    std::u16string t(raw);
    if (t.size() >= 2 && t.front() == u'"' && t.back() == u'"') t = t.substr(1, t.size() - 2);
    std::u16string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == u'^' && i + 1 < t.size() && t[i + 1] == u'&') {
            out += u'\n';
            ++i;
        } else {
            out += t[i];
        }
    }
    return out.empty() ? u" " : out;
}

// The image ReadSettings in between reads "Antialiased" as well, so the text's value is forced off
// only after it.
void TVixText::ReadSettings(TCommonIniSection& s, bool reload) {
    ReadTextKeys(s);
    TVixImage::ReadSettings(s, reload);
    antialiased = false;  // forced off for texts
}

void TVixText::ReadTextKeys(TCommonIniSection& s) {
    static constexpr std::u16string_view kAlign[] = {u"Left", u"Center", u"Right"};
    // Clearing both flags makes the next BuildText lay the text out again and read the main
    // picture's EXIF again.
    m_built = false;
    m_exifRead = false;
    TVixSlideHost* host = Host();
    text = DecodeText(s.ReadString(u"Text", u""));
    colour = ReadRgb(s, u"TextColor", host ? host->DefaultTextColour() : TColor3{255, 255, 255});
    // Hover and click colours default to the text colour, so a text without them looks the same in
    // all three looks.
    hoverColour = ReadRgb(s, u"TextColorHover", colour);
    clickColour = ReadRgb(s, u"TextColorClick", colour);
    fontName = s.ReadString(u"FontName", host ? host->DefaultFontName() : u"Arial");
    fontStyle = 0;
    std::u16string styles = FoldCase(s.ReadString(u"FontStyle", u""));
    // Styles are found as substrings of the case-folded value: "Bold Italic" sets kBold and
    // kItalic.
    for (auto [word, bit] : {std::pair{u"bold", kBold}, {u"italic", kItalic},
                             {u"underline", kUnderline}, {u"strikeout", kStrikeOut}})
        if (styles.find(word) != std::u16string::npos) fontStyle |= bit;
    align = s.ReadChoiceCI(u"TextAlign", kAlign, 1);
    lineSpacing = s.ReadInteger(u"LineSpacing", 0);
    rasterize = s.ReadBool(u"Rasterize", false);
    rasterizedGuid = s.ReadString(u"RasterizedGUID", u"");
    TPoint def = host ? host->DefaultObjectSize() : TPoint{100, 100};
    int32_t box[2] = {def.x, def.y};
    // Without two integers the box takes the host's default object size, or 100×100 without a
    // host.
    if (s.ReadIntegers(u"BlackBoxSize", box) != 2) box[0] = def.x, box[1] = def.y;
    width = std::clamp(box[0], 0, 65535);
    height = std::clamp(box[1], 0, 65535);
    shiftX = float(s.ReadFloat(u"ShiftX", 0));
    shiftY = float(s.ReadFloat(u"ShiftY", 0));
}

float TVixText::ShadowBlurScale() const {
    // By the em in box pixels (0 until the text is built).
    return float(m_fontSize / 400.0 * 1.1);
}

namespace {
// The first main picture of the slide: depth first, children in order.
TVixImage* FindMainImage(TVixObject& o) {
    // Depth first, with each object tested before its children, so an outer main picture wins over
    // a nested one.
    if (auto* image = dynamic_cast<TVixImage*>(&o); image && image->mainImage) return image;
    for (TVixObject* c : o.Children())
        if (TVixImage* found = FindMainImage(*c)) return found;
    return nullptr;
}

// The largest scale whose picture stays within the picture caps, with room for the few
// pixels of rounding a picture gains over its size at scale 1 times the scale.
double ScaleCap(double w1, double h1) {
    // Two caps: each side stays under 65527 pixels, and the area stays under 97 % of 2^28 pixels.
    // For a 1000×500 layout the side cap is about 65.5 and the area cap about 22.8, so the scale
    // is held at 22.8.
    const double side = (65535.0 - 8) / (std::max(w1, h1) + 1);
    const double area = std::sqrt(double(1 << 28) * 0.97 / ((w1 + 1) * (h1 + 1)));
    return std::min(side, area);
}
}  // namespace

std::u16string TVixText::MacroValue(const std::u16string& macro) {
    TVixSlideHost* host = Host();
    // Slide numbers are shown 1-based.
    if (macro == kMacroSlideIndex) return Dec(int64_t(Slide().SlideNumber()) + 1);
    if (macro == kMacroSlidesCount) return Dec(host ? host->SlideCount() : 0);
    TVixImage* main = FindMainImage(Slide());
    // Every macro from here on refers to the main picture; without one it expands to empty text.
    if (!main) return {};
    if (macro == kMacroMainWidth || macro == kMacroMainHeight) {
        if (!main->Picture()) return {};
        const TImageParams& p = main->Picture()->Params();
        return Dec(macro == kMacroMainWidth ? p.width : p.height);
    }
    if (macro == kMacroPathNameExt) return main->imageName;
    // The EXIF block is read at most once until the text keys are read again; a stream that cannot
    // be opened or parsed leaves all three values empty.
    if (!m_exifRead) {
        m_exifRead = true;
        // Any failure leaves the EXIF values empty; the text is still shown.
        try {
            TExif exif;
            if (OwnPtr<TStream> s = host ? host->OpenStream(main->imageName) : nullptr; s && exif.Read(*s)) {
                m_exifComment = exif.userComment;
                m_exifDescription = exif.description;
                m_exifDateTime = exif.dateTime;
            }
        } catch (const std::exception& e) {
            LogWrite("EXIF of \"" + ToUtf8(main->imageName) + "\": " + e.what());
        }
    }
    if (macro == kMacroExifComment) return m_exifComment;
    if (macro == kMacroExifDescription) return m_exifDescription;
    if (macro == kValueExifDateTime) return m_exifDateTime;
    return {};
}

// Runs once until ReadTextKeys clears m_built. The looks, keys and layout are cleared first, so an
// early return leaves the text drawing nothing.
void TVixText::BuildText() {
    if (m_built) return;
    m_built = true;
    for (auto& look : m_looks) look = nullptr;
    for (auto& key : m_keys) key.clear();
    m_placedOrigin = m_placedSize = {};
    m_scale = m_fontSize = 0;
    TVixSlideHost* host = Host();
    if (!host) return;
    const std::u16string expanded =
        TMTParser([this](const std::u16string& m) { return MacroValue(m); }).Expand(text);
    m_lines.clear();
    // Splits on line breaks; a trailing break yields a final empty line, which still takes its
    // height in the measurement.
    for (size_t start = 0;;) {
        const size_t br = expanded.find(u'\n', start);
        m_lines.push_back(expanded.substr(start, br == std::u16string::npos ? br : br - start));
        if (br == std::u16string::npos) break;
        start = br + 1;
    }
    TTextParams params;
    params.fontName = fontName;
    params.style = fontStyle;
    params.alignment = uint8_t(std::clamp(align, 0, 2));
    params.lineSpacing = lineSpacing;
    params.scale = 1;
    TTextMeasure m;
    // Measured at scale 1 to learn the layout's natural size; a failed measure or an empty size
    // ends the build with no looks.
    if (!host->MeasureText(BuildTextKey(params, m_lines), m) || !(m.width > 0) || !(m.height > 0)) return;
    // The layout fitted into the box, proportions kept.
    const double boxW = std::max(width, 1), boxH = std::max(height, 1);
    // Fitted by the tighter side: a 100×25 layout in a 200×100 box gives fit 2 and a placed size
    // of 200×50. Horizontally it sits per alignment, vertically centred (origin y 25 here), then
    // shifted by ShiftX and ShiftY.
    const double fit = std::min(boxW / m.width, boxH / m.height);
    m_placedSize = {float(m.width * fit), float(m.height * fit)};
    const double freeX = boxW - m_placedSize.x;
    m_placedOrigin = {float(params.alignment == 0 ? 0 : params.alignment == 2 ? freeX : freeX / 2) + shiftX,
                      float((boxH - m_placedSize.y) / 2) + shiftY};
    m_fontSize = float(m.emPixels * fit);
    // Pixels per box pixel the text is drawn at (unknown: one).
    double pixels = 1;
    // When the drawn size is known, the scale is raised to the drawn pixels per box pixel, so text
    // rendered for a large display stays sharp.
    if (requiredWidth > 0 && requiredHeight > 0)
        pixels = std::max(double(requiredWidth) / boxW, double(requiredHeight) / boxH);
    const double scale = std::min(fit * pixels, ScaleCap(m.width, m.height));
    m_scale = float(scale);
    params.scale = scale;
    const TColor3 colours[3] = {colour, hoverColour, clickColour};
    for (int i = 0; i < 3; ++i) {
        params.red = colours[i].r, params.green = colours[i].g, params.blue = colours[i].b;
        // One key per colour; the keys differ only in colour, so each look is a separate picture
        // at the same scale and layout.
        m_keys[i] = BuildTextKey(params, m_lines);
        // Looks of one colour have one name, so the accessor makes their picture once.
        m_looks[i] = host->OpenImage(m_keys[i], requiredWidth, requiredHeight);
    }
}

// The text is built before its looks are prepared, so the first preparation has pictures to work
// with.
void TVixText::PrepareResources(TDeviceDrawer& drawer) {
    BuildText();
    for (OwnPtr<TImage>& picture : m_looks) PrepareLook(drawer, picture, "Text");
    TVixImage::PrepareResources(drawer);
}

void TVixText::ReleaseResources(TDeviceDrawer& drawer) {
    for (OwnPtr<TImage>& picture : m_looks)
        if (picture) drawer.ReleaseImage(picture.get());
    TVixImage::ReleaseResources(drawer);
}

// The look index is capped at 2; a missing hover or click look falls back to the normal one.
TImage* TVixText::ShownPicture() const {
    TImage* picture = m_looks[std::min<size_t>(look, 2)].get();
    return picture ? picture : m_looks[0].get();
}

bool TVixText::ShadowSource(TShadowSource& out) {
    // The shadow is always taken from the normal look, whichever look is shown.
    TImage* picture = m_looks[0].get();
    if (!picture) return false;
    const TImageParams& info = picture->Params();
    if (info.width <= 0 || info.height <= 0) return false;
    out.params = BaseShadowParams();
    out.params.width = info.width;
    out.params.height = info.height;
    if (info.format == FormatA8R8G8B8() && !m_keys[0].empty()) out.params.pictureName = m_keys[0];
    out.look = ShadowLookScaled(ShadowBlurScale());
    // The measure follows the fitted em size (3 em), not the box size.
    out.measure = 3 * FontSize();
    return true;
}

bool TVixText::ShadowPlacement(TShadowPlacement& out) {
    TImage* picture = ShownPicture();
    if (!picture) return false;
    const TImageParams& p = picture->Params();
    if (p.width <= 0 || p.height <= 0) return false;
    // The text's own placement: picture pixels onto the placed rectangle of the box.
    const float kx = m_placedSize.x / float(p.width), ky = m_placedSize.y / float(p.height);
    if (!(kx > 0) || !(ky > 0)) return false;
    const TVec2 at = m_placedOrigin + m_rectOrigin;
    // The frame's axes are scaled by those factors, and the anchor is the placed origin expressed
    // in picture pixels.
    out = {m_frame.origin, m_frame.x * kx, m_frame.y * ky, {-at.x / kx, -at.y / ky},
           {float(p.width), float(p.height)}};
    return true;
}

// Draws the chosen look with the same mapping ShadowPlacement reports, so the text and its shadow
// line up.
void TVixText::DrawSelf(TDeviceDrawer& drawer) {
    TImage* picture = ShownPicture();
    if (!picture) return;
    const TImageParams& p = picture->Params();
    if (p.width <= 0 || p.height <= 0) return;
    // Picture pixels onto the placed rectangle of the box.
    const float kx = m_placedSize.x / float(p.width), ky = m_placedSize.y / float(p.height);
    const TVec2 at = m_placedOrigin + m_rectOrigin;
    const TVec2 anchor{-at.x / kx, -at.y / ky};
    drawer.DrawImage(picture, m_frame.origin, DrawParams(), m_frame.y * ky, m_frame.x * kx, anchor);
}

// ---- TVixButton ------------------------------------------------------------------------------

int32_t ButtonWidth(int32_t templateHeight, double aspect, double minWidth, double offset, double inset) {
    // Width is the largest of the height, the minimum width (percent of the height) and the
    // caption's width at the inner height plus an offset (percent of the height). With H 40,
    // aspect 3, minWidth 150, offset 100 and inset 0: 60, 160 and 40 give 160. Non-finite parts
    // count as 0, and the result is clamped to 1..65535.
    const double H = templateHeight;
    const auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    const double byMinimum = std::nearbyint(finite(H * minWidth / 100));
    const double captionHeight = H - std::nearbyint(finite(inset * H / 100));
    const double byCaption = std::nearbyint(finite(captionHeight * aspect + H * offset / 100));
    const double w = std::max({H, byMinimum, byCaption});
    return int32_t(std::clamp(w, 1.0, 65535.0));
}

void TVixButton::ReadSettings(TCommonIniSection& s, bool reload) {
    // An absent key gives no value, so the theme's value applies; a present but non-finite one
    // gives 0.
    const auto own = [&](std::u16string_view key) -> std::optional<float> {
        if (!s.FindIdent(key)) return std::nullopt;
        const double v = s.ReadFloat(key, 0);
        return std::isfinite(v) ? float(v) : 0.0f;
    };
    theme = s.ReadString(u"Theme", u"");
    buttonOpacity = float(s.ReadFloat(u"BtnOpacity", 100));
    textOpacity = float(s.ReadFloat(u"TxtOpacity", 100));
    hue = s.ReadInteger(u"Hue", 0);
    saturation = s.ReadInteger(u"Saturation", 0);
    lightness = s.ReadInteger(u"Lightness", 0);
    m_ownHoverColour = s.FindIdent(u"TextColorHover") != nullptr;
    m_ownClickColour = s.FindIdent(u"TextColorClick") != nullptr;
    // The looks and keys are cleared before the base read, which ends in a load;
    // TVixButton::LoadImage returns without marking an attempt while caption is null, so the load
    // waits for the new caption.
    for (int i = 0; i < 3; ++i) {
        m_keys[i].clear();
        m_looks[i] = nullptr;
    }
    usedTheme.clear();
    // Reading the children again (a reload) frees the previous caption; the pictures wait for
    // the new one.
    caption = nullptr;
    TVixImage::ReadSettings(s, reload);
    // The picture is made from the theme, never a sprite sheet.
    animation = TAnimationParams{};
    ownMinWidth = own(u"BtnMinWidth");
    ownOffsetX = own(u"BtnOffsetX");
    // The caption: the text keys of the button's own section, centred on the button at its
    // own size, drawn after the button (and its children).
    caption = new TVixText(this, identity + u":caption");
    caption->ReadTextKeys(s);
    caption->fitMode = TFitMode::None;
    caption->antialiased = false;
    caption->shadow.enabled = false;
    caption->transparentForClick = true;  // clicks reach the button
    // The text opacity is clamped to 0..100 and applied to the caption as a factor.
    caption->opacityFactor = std::clamp(textOpacity, 0.0f, 100.0f) / 100;
    // The caption now exists, so this call performs the load.
    LoadImage();
}

void TVixButton::LoadImage() {
    if (m_picture || m_loadTried || !caption) return;
    m_loadTried = true;
    TVixSlideHost* host = Host();
    if (!host) return;
    TButtonTheme t;
    usedTheme = theme;
    // An unknown theme falls back to "aqua"; if that is also unavailable, usedTheme is left empty
    // and the button has no picture.
    if (!host->ButtonTheme(usedTheme, t)) {
        usedTheme = u"aqua";
        if (!host->ButtonTheme(usedTheme, t)) {
            usedTheme.clear();
            return;
        }
    }
    filtering = std::min<uint8_t>(t.filtering, 2);
    // The theme always sets the caption's normal colour; hover and click keep the colours from the
    // section only when those keys exist there.
    caption->colour = t.captionColour;
    if (!m_ownHoverColour) caption->hoverColour = t.captionColour;
    if (!m_ownClickColour) caption->clickColour = t.captionColour;
    minWidth = ownMinWidth.value_or(t.minWidth);
    // Offset precedence: the section's own value, then the theme's when it has one, then 100.
    offsetX = ownOffsetX ? *ownOffsetX : t.hasOffset ? t.offset : 100;
    // Aspect of the caption box (width per height); a caption of zero height contributes no width.
    const double aspect = caption->height > 0 ? double(caption->width) / caption->height : 0;
    const int32_t w = ButtonWidth(t.templateHeight, aspect, minWidth, offsetX);
    m_pictureWidth = width = w;
    m_pictureHeight = height = t.templateHeight;
    changed = changed2 = true;
    for (int look = 0; look < 3; ++look) {
        m_keys[look] = BuildButtonKey({usedTheme, look, w, hue, saturation, lightness});
        OwnPtr<TImage> picture;
        try {
            picture = host->OpenImage(m_keys[look], requiredWidth, requiredHeight);
        } catch (const std::exception& e) {
            LogWrite("Button picture of \"" + ToUtf8(name) + "\" failed to load: " + e.what());
        }
        // The normal look goes into m_picture, so the image code prepares, draws and shadows it;
        // hover and click go into the extra looks. A look that fails to open stays null.
        if (look == 0)
            m_picture = std::move(picture);
        else
            m_looks[look] = std::move(picture);
    }
    // The shadow takes the normal look's shape.
    m_loadedName = m_keys[0];
}

bool TVixButton::ShadowSource(TShadowSource& out) {
    if (!TVixImage::ShadowSource(out)) return false;
    // The measure follows the button's height (3 × height) instead of the image's mean size.
    out.measure = float(3.0 * height);
    return true;
}

float TVixButton::ShadowBlurScale() const { return float(height / 400.0 * 1.1); }

// The button's own opacity, clamped to 0..100, scales the object opacity: 80 with 50 gives 40.
float TVixButton::ImageOpacity() { return Opacity() * std::clamp(buttonOpacity, 0.0f, 100.0f) / 100; }

void TVixButton::PrepareResources(TDeviceDrawer& drawer) {
    // Only looks 1 and 2 are prepared here; look 0 is m_picture and is prepared by the image code.
    for (int look = 1; look < 3; ++look) PrepareLook(drawer, m_looks[look], "Button");
    TVixImage::PrepareResources(drawer);
}

void TVixButton::ReleaseResources(TDeviceDrawer& drawer) {
    for (int look = 1; look < 3; ++look)
        if (m_looks[look]) drawer.ReleaseImage(m_looks[look].get());
    TVixImage::ReleaseResources(drawer);
}

void TVixButton::DrawSelf(TDeviceDrawer& drawer) {
    // The caption carries the look the input handling chose.
    const int look = caption ? std::min<int>(caption->look, 2) : 0;
    TImage* picture = LookPicture(look);
    if (!picture) picture = m_picture.get();
    if (!picture) return;
    drawer.DrawImage(picture, m_frame.origin, DrawParams(), m_frame.y, m_frame.x, {-m_rectOrigin.x, -m_rectOrigin.y});
}

// ---- TVixMask --------------------------------------------------------------------------------

void TVixMask::ReadSettings(TCommonIniSection& s, bool reload) {
    TVixImage::ReadSettings(s, reload);
    // A mask is drawn without edge smoothing and is never a sprite sheet, whatever its section
    // says.
    antialiased = false;
    animation = TAnimationParams{};
}

float TVixMask::Opacity() {
    float own = TVixImage::Opacity();
    // Inside a view port the mask also fades with it: 50 under a view port at 80 gives 40.
    if (auto* vp = dynamic_cast<TVixViewPort*>(Parent())) return vp->Opacity() * own / 100;
    return own;
}

// ---- TVixBox ---------------------------------------------------------------------------------

TVixBox::TVixBox(TVixObject* parent, std::u16string id) : TVixObject(parent, std::move(id)) {}

TVixBox::~TVixBox() = default;

void TVixBox::ReadBoxKeys(TCommonIniSection& s) {
    static constexpr std::u16string_view kFill[] = {u"Solid", u"HGradient", u"VGradient",
                                                     u"TLBRGradient", u"TRBLGradient"};
    static constexpr uint8_t kKinds[] = {8, 6, 5, 0, 1};
    // The host's default size applies only to a box that still has no size; a valid "Size" then
    // replaces it.
    if (TVixSlideHost* host = Host(); host && width == 0 && height == 0) {
        width = host->DefaultObjectSize().x;
        height = host->DefaultObjectSize().y;
    }
    ReadSize(s, width, height);
    // The fill-mode index picks the drawer's fill kind from kKinds; an unknown name gives Solid.
    fillKind = kKinds[s.ReadChoice(u"FillMode", kFill, 0)];
    colour1 = ReadRgb(s, u"Color1", {});
    colour2 = ReadRgb(s, u"Color2", {});
    alpha1 = std::clamp(s.ReadInteger(u"Alpha1", 255), 0, 255);
    alpha2 = std::clamp(s.ReadInteger(u"Alpha2", 255), 0, 255);
    antialiased = s.ReadBool(u"Antialiased", false);
}

void TVixBox::ReadSettings(TCommonIniSection& s, bool reload) {
    ReadBoxKeys(s);
    TVixObject::ReadSettings(s, reload);
}

void TVixFrame::ReadSettings(TCommonIniSection& s, bool reload) {
    ReadSize(s, width, height);
    TVixBox::ReadSettings(s, reload);
}

void TVixBox::DrawSelf(TDeviceDrawer& drawer) {
    // The parameters are kept on the object, so ReleaseResources can hand the drawer the same ones
    // for its box cache.
    BoxDrawParams& p = boxParams;
    p.edgeSmoothing = antialiased;
    p.fillKind = fillKind;
    // Alpha goes into the top byte and the colour's low 24 bits into the rest.
    p.colour1 = uint32_t(alpha1) << 24 | (colour1.Opaque() & 0xFFFFFF);
    p.colour2 = uint32_t(alpha2) << 24 | (colour2.Opaque() & 0xFFFFFF);
    p.width = width;
    p.height = height;
    p.opacity = Opacity();
    drawer.DrawBox(m_frame.origin, {-m_rectOrigin.x, -m_rectOrigin.y}, p, m_frame.y, m_frame.x);
}

void TVixBox::ReleaseResources(TDeviceDrawer& drawer) {
    drawer.ReleaseBoxCache(boxParams);
    TVixObject::ReleaseResources(drawer);
}

// ---- TVixViewPort ----------------------------------------------------------------------------

TVixViewPort::TVixViewPort(TVixObject* parent, std::u16string id)
    : TVixObject(parent, std::move(id)) {}

void TVixViewPort::ReadSettings(TCommonIniSection& s, bool reload) {
    backgroundFill = s.ReadBool(u"BkFillMode", false);
    backgroundColour = ReadRgb(s, u"BkColor", {});
    ReadSize(s, width, height);
    TVixObject::ReadSettings(s, reload);
}

std::vector<TVixMask*> TVixViewPort::Masks() const {
    std::vector<TVixMask*> masks;
    for (TVixObject* c : Children())
        if (auto* m = dynamic_cast<TVixMask*>(c)) masks.push_back(m);
    return masks;
}

// Sets the slide's off-screen layer when this view port is visible, has opacity, fills its own
// background, and holds at least one visible mask with opacity.
bool TVixViewPort::Update(bool recursive) {
    bool any = TVixObject::Update(recursive);
    // The accelerated drawer composes the slide off-screen when a view port masks its content.
    if (VisibleNow() && Opacity() > 0 && !backgroundFill) {
        for (TVixMask* m : Masks())
            if (m->VisibleNow() && m->Opacity() > 0) {
                Slide().layer = true;
                break;
            }
    }
    return any;
}

void TVixViewPort::DrawSelf(TDeviceDrawer& drawer) {
    // The background box is drawn only when "BkFillMode" is false.
    if (!backgroundFill) {
        BoxDrawParams p;
        p.width = width;
        p.height = height;
        p.opacity = Opacity();
        p.colour1 = p.colour2 = backgroundColour.Opaque();
        drawer.DrawBox(m_frame.origin, {-m_rectOrigin.x, -m_rectOrigin.y}, p, m_frame.y, m_frame.x);
    }
    std::vector<TVixMask*> masks = Masks();
    if (masks.empty()) return;
    MaskedDrawParams masked;
    masked.viewPort = this;
    masked.masks.assign(masks.begin(), masks.end());
    masked.count = int32_t(masked.masks.size());
    // Masks are passed apart from the content, so they shape the other children rather than being
    // drawn as content.
    for (TVixObject* c : Children())
        if (!dynamic_cast<TVixMask*>(c)) masked.content.push_back(c);
    // "BkFillMode" 0 fills the background with "BkColor" (the box above, and the layer where the
    // masks reach); 1 lets what lies under the view port show.
    masked.mode = backgroundFill ? TMaskBackground::Behind : TMaskBackground::FillColour;
    masked.settings.fillColour = backgroundColour;
    const TObjectFrame& f = m_frame;
    // The rectangle origin moved through the frame's axes gives the view port's top-left corner in
    // drawing coordinates.
    masked.settings.origin = {f.origin.x + m_rectOrigin.x * f.x.x + m_rectOrigin.y * f.y.x,
                              f.origin.y + m_rectOrigin.x * f.x.y + m_rectOrigin.y * f.y.y};
    // The drawer reports whether it drew the children itself.
    m_childrenDrawn = drawer.DrawMasked(masked);
}

// ---- factory ---------------------------------------------------------------------------------

const TObjectFactoryChain& StandardObjectFactories() {
    // Built once. Each link tries its own class names, compared exactly, and passes anything else
    // on to the next; an unmatched name gives nullptr.
    static const TObjectFactoryChain chain =
        TObjectFactoryChain()
            .With([](const std::u16string& cls, TVixObject* parent, const std::u16string& id,
                     const TObjectFactory& next) -> TVixObject* {
                if (cls == u"image") return new TVixImage(parent, id);
                if (cls == u"mainimage") return new TVixImage(parent, id, true);
                if (cls == u"box") return new TVixBox(parent, id);
                if (cls == u"text") return new TVixText(parent, id);
                if (cls == u"textcomment") return new TVixText(parent, id, true);
                if (cls == u"button") return new TVixButton(parent, id);
                if (cls == u"frame") return new TVixFrame(parent, id);
                return next ? next(cls, parent, id) : nullptr;
            })
            .With([](const std::u16string& cls, TVixObject* parent, const std::u16string& id,
                     const TObjectFactory& next) -> TVixObject* {
                if (cls == u"viewport") return new TVixViewPort(parent, id);
                if (cls == u"mask") return new TVixMask(parent, id);
                return next ? next(cls, parent, id) : nullptr;
            });
    return chain;
}

}  // namespace vix
