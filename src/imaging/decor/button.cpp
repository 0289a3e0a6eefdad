/*
 * Reads a button theme description, an INI text whose three state sections each give nine parts as
 * "file,x1,y1,x2,y2", plus a TextParams section, and builds button bitmaps of any width from
 * template-sized part pictures. Load fills the entries and the template size. Picture then fetches
 * each part through the caller's loader, copies its rectangle into place with the middle stretched
 * by repeating one column, and recolours the result. TButtonProducerHost keeps one producer per
 * theme under a mutex and loads each at most once; one unusable part turns the whole result into
 * the Incorrect Image picture.
 */
#include "imaging/decor/button.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/decor/decor_limits.h"
#include "project/ini_file.h"
#include "text/text_layout.h"
#include "text/text_producer.h"

namespace vix {

const char16_t* const kButtonPartNames[kButtonPartCount] = {
    u"LeftTop", u"Top", u"RightTop", u"Right", u"RightBottom", u"Bottom", u"LeftBottom", u"Left", u"Center"};
const char16_t* const kButtonStateSections[3] = {u"NormalState", u"HoverState", u"ClickState"};
const char16_t kIncorrectImageText[] = u"Incorrect Image: ";

namespace {

// Strips only spaces and tabs from both ends; any other whitespace stays in the view handed to the
// number parser.
std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
    return s;
}

// One copy of a part into the button: target columns [tx0, tx1), each from source column
// tx - dx (or the fixed column), source rows [sy0, sy1) landing dy lower. Every index is
// checked against both bitmaps; the loops run over the ranges already cut to them.
struct TPartCopy {
    int64_t tx0, tx1;
    bool fixedColumn;
    int64_t column;  // fixedColumn: the source column; else dx
    int64_t sy0, sy1, dy;
};

// Clips the copy to both bitmaps before looping. sy0 is raised to at least -dy and sy1 lowered to
// at most H - dy, so every target row sy + dy lands in [0, H); columns outside the part are
// skipped one at a time. Example: dy = -5 and c.sy0 = 0 give sy0 = 5, whose target row is 0.
// Returns false as soon as yield refuses, leaving the columns further right uncopied.
bool CopyPart(TSysBitmap& out, const TSysBitmap& part, const TPartCopy& c, const TYieldHook& yield) {
    const int64_t W = out.Width(), H = out.Height(), PW = part.Width(), PH = part.Height();
    const int64_t tx0 = std::max<int64_t>(c.tx0, 0), tx1 = std::min<int64_t>(c.tx1, W);
    const int64_t sy0 = std::max({c.sy0, int64_t(0), -c.dy});
    const int64_t sy1 = std::min({c.sy1, PH, H - c.dy});
    for (int64_t tx = tx0; tx < tx1; ++tx) {
        // Fixed mode repeats one source column across the whole target range, which is how the
        // centre, top and bottom stretch; otherwise the source column moves along with the target
        // column.
        const int64_t sx = c.fixedColumn ? c.column : tx - c.column;
        if (sx >= 0 && sx < PW)
            for (int64_t sy = sy0; sy < sy1; ++sy)
                std::memcpy(out.RowAddress(int(sy + c.dy)) + tx * 4, part.RowAddress(int(sy)) + sx * 4, 4);
        // Asked after every target column, including one skipped for lying outside the part.
        if (yield && !yield()) return false;
    }
    return true;
}

}  // namespace

// The file is the text before the first comma, or all of it when there is none. The next four
// comma-separated fields fill x1, y1, x2 and y2 in order, and anything after them is ignored. A
// missing field stays 0, and one that does not parse or leaves the int32 range becomes 0. Example:
// "a.png, 3 ,4" gives file "a.png", x1 = 3, y1 = 4, x2 = y2 = 0.
TBtnIniString ParseBtnIniString(std::u16string_view text) {
    TBtnIniString e;
    size_t comma = text.find(u',');
    e.file = std::u16string(text.substr(0, comma));
    int32_t* fields[4] = {&e.x1, &e.y1, &e.x2, &e.y2};
    for (int32_t* f : fields) {
        if (comma == std::u16string_view::npos) break;
        text = text.substr(comma + 1);
        comma = text.find(u',');
        const auto v = ParseInt64(Trim(text.substr(0, comma)));
        *f = v && *v >= INT32_MIN && *v <= INT32_MAX ? int32_t(*v) : 0;
    }
    return e;
}

std::u16string ButtonThemeFolder(const std::u16string& buttonsFolder, const std::u16string& theme) {
    // An empty buttons folder gives the theme name alone, with no separator in front.
    if (buttonsFolder.empty() || buttonsFolder.back() == u'\\' || buttonsFolder.back() == u'/')
        return buttonsFolder + theme;
    return buttonsFolder + u"\\" + theme;
}

bool TButtonProducer::Load(TStream& stream, const std::u16string& folder) {
    TIniFile ini;
    // Cleared first so that any failed load, also on a reused producer, leaves it unloaded;
    // Picture refuses unloaded producers.
    m_loaded = false;
    if (!ini.LoadFromStream(stream)) return false;
    m_folder = folder;
    for (int s = 0; s < 3; ++s) {
        // A missing section gives null here, and then all nine parts of that state get empty
        // entries: no file and a zero rectangle.
        TIniSection* section = ini.FindSection(kButtonStateSections[s]);
        for (int p = 0; p < kButtonPartCount; ++p)
            m_entries[s * kButtonPartCount + p] =
                section ? ParseBtnIniString(section->ReadString(kButtonPartNames[p], u"")) : TBtnIniString{};
    }
    static constexpr std::u16string_view kFiltering[] = {u"Nearest", u"Bilinear", u"Default"};
    m_colour = {};
    m_offset = m_minWidth = 0;
    m_hasOffset = false;
    m_filtering = 2;
    if (TIniSection* text = ini.FindSection(u"TextParams")) {
        m_colour = TColor3::FromWindows(text->ReadColor(u"Color", 0));
        // Recorded apart from the value so that an explicit BtnOffset of 0 can be told from an
        // absent one.
        m_hasOffset = text->FindIdent(u"BtnOffset") != nullptr;
        const double offset = text->ReadFloat(u"BtnOffset", 0), minWidth = text->ReadFloat(u"BtnMinWidth", 0);
        // An infinite or NaN reading becomes 0.
        m_offset = std::isfinite(offset) ? float(offset) : 0;
        m_minWidth = std::isfinite(minWidth) ? float(minWidth) : 0;
        if (!std::isfinite(m_offset)) m_offset = 0;  // finite doubles beyond float range
        if (!std::isfinite(m_minWidth)) m_minWidth = 0;
        // Case-insensitive pick among Nearest, Bilinear and Default; the index falls back to 2,
        // Default.
        m_filtering = uint8_t(text->ReadChoiceCI(u"Filtering", kFiltering, 2));
    }
    // The template size comes from the normal state alone: the right part's x2 gives the width and
    // the bottom part's y2 the height, both exclusive edges. Every part picture of every state
    // must then match this size exactly.
    m_templateWidth = Entry(0, kPartRight).x2;
    m_templateHeight = Entry(0, kPartBottom).y2;
    if (!DecorSizeFits(m_templateWidth, m_templateHeight)) {
        LogWrite("Button theme \"" + ToUtf8(m_theme) + "\": template size " + std::to_string(m_templateWidth) +
                 " x " + std::to_string(m_templateHeight) + " is not usable");
        return false;
    }
    m_loaded = true;
    return true;
}

bool TButtonProducer::LoadFromText(std::string_view bytes, const std::u16string& folder) {
    // Copies the bytes into a memory stream and rewinds it, so that Load reads from the first
    // byte.
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), bytes.size());
    stream.SetPosition(0);
    return Load(stream, folder);
}

TButtonTheme TButtonProducer::ThemeInfo() const {
    TButtonTheme t;
    t.templateWidth = m_templateWidth;
    t.templateHeight = m_templateHeight;
    t.filtering = m_filtering;
    t.captionColour = m_colour;
    t.offset = m_offset;
    t.hasOffset = m_hasOffset;
    t.minWidth = m_minWidth;
    return t;
}

TButtonPicture TButtonProducer::Picture(int state, int width, int lightness, int saturation, int hue,
                                        const TButtonPartLoader& load, const TYieldHook& yield) const {
    TButtonPicture result;
    // When the width and the template height do not fit the caps, the result has neither a bitmap
    // nor the incorrect flag.
    if (!m_loaded || state < 0 || state > 2 || !DecorSizeFits(width, m_templateHeight)) return result;
    const TBtnIniString* P = &m_entries[size_t(state) * kButtonPartCount];
    const int64_t W = width, H = m_templateHeight;
    // These are the target edges of the stretched middle. Left and top are the exclusive right
    // edge of the left part and the exclusive bottom edge of the top part. Right and bottom lie
    // the right part's width and the bottom part's height in from the button's edges. Example:
    // template width 100, right part x1 = 90, x2 = 100 and width 300 give right = 290; the right
    // parts land in columns 290..299 and read source columns tx - 200, that is 90..99.
    const int64_t left = P[kPartLeft].x2, top = P[kPartTop].y2;
    const int64_t right = W - (int64_t(P[kPartRight].x2) - P[kPartRight].x1);
    const int64_t bottom = H - (int64_t(P[kPartBottom].y2) - P[kPartBottom].y1);
    OwnPtr<TSysBitmap> out = NewSysBitmap(width, m_templateHeight, FormatA8R8G8B8());
    // Centre first, then the four edges, then the four corners, so later parts overwrite earlier
    // ones where their rectangles overlap.
    static constexpr TButtonPart kOrder[] = {kPartCenter,   kPartTop,      kPartBottom,
                                             kPartLeft,     kPartRight,    kPartLeftTop,
                                             kPartRightTop, kPartRightBottom, kPartLeftBottom};
    for (TButtonPart part : kOrder) {
        const TBtnIniString& e = P[part];
        // An empty loader counts as a missing picture for every part.
        OwnPtr<TImage> image = load ? load(ButtonThemeFolder(m_folder, e.file)) : nullptr;
        TBitmap* level0 = image ? image->GetBitmap() : nullptr;
        OwnPtr<TBitmap> converted;
        // A part picture of any other size is treated as missing.
        if (level0 && (level0->Width() != m_templateWidth || level0->Height() != m_templateHeight))
            level0 = nullptr;
        // Clones into an A8R8G8B8 TSysBitmap when the format or the bitmap class differs, because
        // CopyPart copies raw 4-byte pixels by row address. converted owns the clone until this
        // part has been copied.
        if (level0 && (level0->Format() != FormatA8R8G8B8() || !dynamic_cast<TSysBitmap*>(level0))) {
            converted = level0->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
            level0 = converted.get();
        }
        // The first unusable part replaces the whole result and discards what earlier parts drew.
        if (!level0) {
            result.bitmap = IncorrectImagePicture(e.file);
            result.incorrect = true;
            return result;
        }
        const auto& src = static_cast<const TSysBitmap&>(*level0);
        const int64_t x1 = e.x1, y1 = e.y1, x2 = e.x2, y2 = e.y2;
        TPartCopy c{};
        // Centre, top and bottom repeat their part's x1 column across [left, right). Top keeps its
        // template rows. Bottom is shifted by bottom - y1 so that its first row lands on bottom.
        // Centre fills rows [top, bottom). The left and right edge parts cover rows [top, bottom),
        // and the left-side parts keep their template columns while the right-side parts are
        // shifted by right - x1.
        switch (part) {
            case kPartCenter: c = {left, right, true, x1, top, bottom, 0}; break;
            case kPartTop: c = {left, right, true, x1, y1, y2, 0}; break;
            case kPartBottom: c = {left, right, true, x1, y1, y2, bottom - y1}; break;
            case kPartLeft: c = {x1, x2, false, 0, top, bottom, 0}; break;
            case kPartRight: c = {right, right + x2 - x1, false, right - x1, top, bottom, 0}; break;
            case kPartLeftTop: c = {x1, x2, false, 0, y1, y2, 0}; break;
            case kPartRightTop: c = {right, right + x2 - x1, false, right - x1, y1, y2, 0}; break;
            case kPartRightBottom: c = {right, right + x2 - x1, false, right - x1, y1, y2, bottom - y1}; break;
            case kPartLeftBottom: c = {x1, x2, false, 0, y1, y2, bottom - y1}; break;
            default: break;
        }
        // A refused yield is only recorded here; the loop goes on with the later parts and the
        // recolouring.
        if (!CopyPart(*out, src, c, yield)) result.stopped = true;
    }
    // Recolours the whole button once, after all nine parts are placed.
    AdjustHSL(*out, {0, 0, width, m_templateHeight}, lightness, saturation, hue);
    result.bitmap = std::move(out);
    return result;
}

OwnPtr<TSysBitmap> IncorrectImagePicture(const std::u16string& file) {
    constexpr uint32_t kYellow = 0xFFFFFF00u, kBlue = 0xFF0000FFu;
    // A quarter of the vectorising size, as the missing-picture placeholder.
    constexpr float kScale = 0.25f;
    // A name from a theme file may be any length; the picture needs only its start.
    constexpr size_t kMaxShown = 256;
    const std::u16string line = kIncorrectImageText + file.substr(0, kMaxShown);
    if (OwnPtr<TSimpleVectorText> text = TSimpleVectorText::Make(TFontRequest{u"Arial", 0, kVectoriseSize}, {line})) {
        TTextProducer producer;
        producer.SetText(std::move(text));
        TTextProducer::TResult r = producer.RenderSimple(kYellow, kBlue, kScale);
        if (r.bitmap) return std::move(r.bitmap);
    }
    // Used when the text cannot be made or rendered: a plain blue 160 × 20 bitmap without the
    // name.
    auto plain = NewSysBitmap(160, 20, FormatA8R8G8B8());
    plain->Fill({0, 0, 160, 20}, kBlue);
    return plain;
}

// Searches newest first and returns a producer whether or not it loaded.
TButtonProducer* TButtonProducerHost::Find(const std::u16string& theme) {
    std::lock_guard lock(m_lock);
    for (auto it = m_producers.rbegin(); it != m_producers.rend(); ++it)
        if ((*it)->Theme() == theme) return it->get();
    return nullptr;
}

TButtonProducer* TButtonProducerHost::Producer(const std::u16string& theme, const std::u16string& folder,
                                               const TOpener& open) {
    std::lock_guard lock(m_lock);
    for (auto it = m_producers.rbegin(); it != m_producers.rend(); ++it)
        if ((*it)->Theme() == theme) return (*it)->Loaded() ? it->get() : nullptr;
    auto producer = MakeOwn<TButtonProducer>(theme);
    bool loaded = false;
    try {
        // The description is always looked for as folder + "\btn.ini", joined with a backslash
        // however folder ends. An empty opener or a null stream leaves the producer unloaded.
        if (OwnPtr<TStream> s = open ? open(folder + u"\\btn.ini") : nullptr) loaded = producer->Load(*s, folder);
    } catch (const std::exception& e) {
        // A damaged description reads like a missing one.
        LogWrite("Button theme \"" + ToUtf8(theme) + "\": " + e.what());
    }
    TButtonProducer* p = producer.get();
    // Kept even when loading failed. The list owns each producer, and this code never removes one,
    // so handed-out pointers stay valid.
    m_producers.push_back(std::move(producer));
    return loaded ? p : nullptr;
}

}  // namespace vix
