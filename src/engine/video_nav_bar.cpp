/*
 * Lays out, draws and drives a horizontal video-player bar from a skin. LoadSkin reads the skin's
 * sizes and picture names and throws when the bar or button size is unusable. Layout then scales
 * every size by m_scale and places the elements left to right, with the track taking the leftover
 * width. It also builds the bar-sized background, the scaled button strips, the knob and the digit
 * glyphs, then draws the whole bar. After that, Mouse and Update change state, mark changed
 * rectangles with Dirty and call Render, which redraws only those rectangles from the background
 * and reports their union through pictureChanged; both do nothing until a Layout has succeeded.
 */
#include "engine/video_nav_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap_ops.h"
#include "imaging/decoders.h"
#include "imaging/decor/nine_slice.h"
#include "imaging/pixel_format.h"
#include "imaging/resample.h"
#include "project/ini_items.h"
#include "text/text_layout.h"
#include "text/text_producer.h"

namespace vix {

namespace {

// Skin sizes above this are no bar of any screen.
constexpr double kMaxSkinPixels = 16384;
// SetScale clamps into this range; a non-finite or non-positive scale becomes 1 instead.
constexpr double kMinScale = 0.05, kMaxScale = 32;
// Digits are drawn opaque white; MakeGlyphs uses the same RGB with zero alpha as the glyph
// background.
constexpr uint32_t kDigitColour = 0xFFFFFFFFu;

// A skin size: NaN, negative or huge values become 0..kMaxSkinPixels.
int32_t SkinPixels(double v) {
    // The negated test also catches NaN, which compares false with everything; values are
    // truncated, so 12.7 gives 12.
    if (!(v > 0)) return 0;
    return int32_t(std::min(v, kMaxSkinPixels));
}

// "w,h" pairs; false unless two numbers.
bool ReadPair(TIniSection* s, std::u16string_view ident, int32_t& w, int32_t& h) {
    double v[2] = {0, 0};
    // A missing section, or an entry with other than two numbers, returns false and leaves w and h
    // untouched.
    if (!s || s->ReadFloats(ident, v) != 2) return false;
    w = SkinPixels(v[0]);
    h = SkinPixels(v[1]);
    return true;
}

// A missing section or entry gives 0, which Layout treats as no space or an absent element.
int32_t ReadSize(TIniSection* s, std::u16string_view ident) {
    return s ? SkinPixels(s->ReadFloat(ident, 0)) : 0;
}

int32_t ScalePx(int32_t v, double s) { return int32_t(std::lround(v * s)); }

// Centres h vertically in a bar barH high: barH 40 and h 24 give top 8, while an element taller
// than the bar gets a negative top.
TRect Centred(int32_t x, int32_t w, int32_t barH, int32_t h) {
    return TRect::FromSize(x, (barH - h) / 2, w, h);
}

}  // namespace

std::string FormatBarTime(double ms, bool withHours) {
    // Negative, NaN and infinite times show as 0; the time is capped at 3.6e12 ms and cut to whole
    // seconds, so 185999 ms gives 185 s, shown as "3:05".
    const int64_t s = std::isfinite(ms) && ms > 0 ? int64_t(std::min(ms, 3.6e12) / 1000) : 0;
    char text[32];
    // With hours, 3727000 ms gives 3727 s: 1 hour, 2 minutes and 7 seconds, "1:02:07".
    if (withHours)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                      static_cast<long long>(s % 60));
    return text;
}

std::string BarTimeText(double positionMs, double totalMs) {
    // Hours appear in both halves once the total reaches an hour (3600000 ms), so position and
    // total share one format.
    const bool hours = std::isfinite(totalMs) && totalMs >= 3600000;
    const std::string total = FormatBarTime(totalMs, hours);
    // The position is kept within 0..total, or at 0 when the total is negative, so the display
    // never reads past the end.
    std::string position = FormatBarTime(std::clamp(positionMs, 0.0, std::max(totalMs, 0.0)), hours);
    // Example: total "12:34" and position "0:05" give " 0:05 / 12:34", 13 characters at every
    // position, which Layout relies on to size the digit cells.
    if (position.size() < total.size()) position.insert(0, total.size() - position.size(), ' ');
    return position + " / " + total;
}

// ---- skin ------------------------------------------------------------------------------------

void TVideoNavBar::LoadSkin(TIniStorage& skin, TSkinPictures& pictures) {
    // Any of these sections may be missing; the readers below then give 0 or null, except that a
    // missing BarSize or BtnSize throws.
    TIniSection* common = skin.FindSection(u"Common");
    TIniSection* px = skin.FindSection(u"Pixel positions");
    TIniSection* track = skin.FindSection(u"Trackbar");
    TIniSection* buttons = skin.FindSection(u"Buttons");
    Sizes s;
    // BarSize must give a height of at least 1; its width is used only when SetWidth gave no
    // width.
    if (!ReadPair(px, u"BarSize", s.barW, s.barH) || s.barH < 1)
        throw ENavSkinError("Navigation skin: the video bar has no \"BarSize\" of two numbers");
    if (!ReadPair(px, u"BtnSize", s.btnW, s.btnH) || s.btnW < 1 || s.btnH < 1)
        throw ENavSkinError("Navigation skin: the video bar has no \"BtnSize\" of two numbers");
    // Without DigitSize both digit sizes stay 0, so Layout gives the time display no cells and
    // MakeGlyphs makes no glyphs.
    if (!ReadPair(px, u"DigitSize", s.digitW, s.digitH))
        LogWrite("Navigation skin: the video bar has no \"DigitSize\"; no time display");
    s.track = ReadSize(px, u"TrackHeight");
    s.volume = ReadSize(px, u"VolumeControlLength");
    s.left = ReadSize(px, u"LeftSpace");
    s.buttonsTrack = ReadSize(px, u"ButtonsTrackSpace");
    s.trackDigits = ReadSize(px, u"TrackDigitsSpace");
    s.digitsSound = ReadSize(px, u"DigitsSoundBtnSpace");
    s.soundTrack = ReadSize(px, u"SoundBtnTrackSpace");
    s.right = ReadSize(px, u"RightSpace");
    // The sizes are stored only after both required sizes passed, so a throwing load leaves the
    // previous skin sizes in place.
    m_skin = s;

    const double def = common ? common->ReadFloat(u"DefaultScale", 10) : 10;
    // A NaN, infinite or non-positive DefaultScale falls back to 10; larger values are capped at
    // 1000.
    m_defaultScale = std::isfinite(def) && def > 0 ? std::min(def, 1000.0) : 10;
    m_bgLeft = ReadSize(common, u"BgLeft");
    m_bgRight = ReadSize(common, u"BgRight");
    // Picture names are looked up in the caller's TSkinPictures and the bar keeps plain pointers,
    // so those pictures must outlive the bar.
    m_backSkin = common ? pictures.Get(common->ReadString(u"flnm_back", u"")) : nullptr;
    m_lineLeft = ReadSize(track, u"TrackLineLeft");
    m_lineRight = ReadSize(track, u"TrackLineRight");
    m_lineSkin = track ? pictures.Get(track->ReadString(u"flnm_Line", u"")) : nullptr;
    m_knobSkin = track ? pictures.Get(track->ReadString(u"flnm_Polzun", u"")) : nullptr;
    constexpr std::u16string_view kStrips[3] = {u"flnm_Normal", u"flnm_Hover", u"flnm_Click"};
    // Index 0, 1 and 2 match kStripNormal, kStripHover and kStripClick, the states DrawRect uses
    // to pick m_buttons[state].
    for (int i = 0; i < 3; ++i)
        m_strips[i] = buttons ? pictures.Get(buttons->ReadString(kStrips[i], u"")) : nullptr;
    m_available = {u"backward", u"pause", u"forward"};
}

void TVideoNavBar::SetHeight(int32_t height) {
    // Example: a skin bar 40 high and a height of 60 give scale 1.5; the new scale takes effect
    // only at the next Layout, which reads m_scale.
    if (height > 0 && m_skin.barH > 0) SetScale(double(height) / m_skin.barH);
}

void TVideoNavBar::SetScale(double scale) {
    m_scale = std::isfinite(scale) && scale > 0 ? std::clamp(scale, kMinScale, kMaxScale) : 1;
}

// Volume set from outside moves the control without calling volumeChanged, so the caller is not
// told of its own change.
void TVideoNavBar::SetVolume(int32_t volume) { ChangeVolume(volume, false); }

// ---- layout ----------------------------------------------------------------------------------

OwnPtr<TSysBitmap> TVideoNavBar::Scaled(const TSysBitmap* picture, const TRect& part, int32_t w,
                                        int32_t h) const {
    // Gives null when there is no picture, no target size, or a part wholly outside the picture;
    // callers draw nothing for null.
    if (!picture || w < 1 || h < 1) return nullptr;
    // A part beyond the picture's right edge gives null; one that lies partly over it is cut and
    // then stretched to w by h.
    const TRect r = part.Intersect({0, 0, picture->Width(), picture->Height()});
    if (r.IsEmpty()) return nullptr;
    TRefBitmap crop(r, *picture);
    OwnPtr<TSysBitmap> out = NewSysBitmap(w, h, FormatA8R8G8B8());
    ResizeBilinear(crop, *out);
    return out;
}

void TVideoNavBar::MakeGlyphs() {
    // m_glyphs is indexed like this string; DrawRect finds each time character here and draws the
    // glyph at the same index.
    m_glyphChars = "0123456789:/";
    m_glyphs.clear();
    // No digit size means no glyphs, and DrawRect then skips the time display because m_glyphs is
    // empty.
    if (m_px.digitW < 1 || m_px.digitH < 1) return;
    OwnPtr<TSimpleVectorText> probe = TSimpleVectorText::Make(TFontRequest{u"sans-serif", 0, kVectoriseSize}, {u"0"});
    if (!probe) {
        LogWrite("Navigation bar: no font installed; the time is not shown");
        return;
    }
    // The probe's ascent plus descent at kVectoriseSize is the full line height; scaling by digitH
    // over it makes glyphs about digitH pixels high.
    const double em = double(probe->metrics.ascent) + probe->metrics.descent;
    if (!(em > 0)) return;
    const float scale = float(m_px.digitH / em);
    for (char c : m_glyphChars) {
        OwnPtr<TSysBitmap> glyph;
        if (OwnPtr<TSimpleVectorText> t =
                TSimpleVectorText::Make(TFontRequest{u"sans-serif", 0, kVectoriseSize}, {std::u16string(1, char16_t(c))})) {
            TTextProducer producer;
            producer.SetText(std::move(t));
            producer.alignment = 0;
            glyph = producer.RenderSimple(kDigitColour, kDigitColour & 0x00FFFFFFu, scale).bitmap;
        }
        // A null entry is kept when a character cannot be made, so the indexes stay aligned with
        // m_glyphChars.
        m_glyphs.push_back(std::move(glyph));
    }
}

bool TVideoNavBar::Layout() {
    // The old picture and background go first, so a failed layout leaves m_picture null and Mouse
    // and Update do nothing.
    m_picture = nullptr;
    m_background = nullptr;
    if (m_skin.barH < 1) return false;
    const double s = m_scale;
    Sizes p;
    // Sizes that must exist are kept at least 1 pixel; spaces, digits and the volume control may
    // scale to 0.
    p.barH = std::max(1, ScalePx(m_skin.barH, s));
    p.btnW = std::max(1, ScalePx(m_skin.btnW, s));
    p.btnH = std::max(1, ScalePx(m_skin.btnH, s));
    p.digitW = ScalePx(m_skin.digitW, s);
    p.digitH = ScalePx(m_skin.digitH, s);
    p.track = std::max(1, ScalePx(m_skin.track, s));
    p.volume = ScalePx(m_skin.volume, s);
    p.left = ScalePx(m_skin.left, s);
    p.buttonsTrack = ScalePx(m_skin.buttonsTrack, s);
    p.trackDigits = ScalePx(m_skin.trackDigits, s);
    p.digitsSound = ScalePx(m_skin.digitsSound, s);
    p.soundTrack = ScalePx(m_skin.soundTrack, s);
    p.right = ScalePx(m_skin.right, s);
    // A width from SetWidth wins; only without one is the skin's BarSize width scaled.
    p.barW = m_width > 0 ? m_width : std::max(1, ScalePx(m_skin.barW, s));
    m_px = p;

    // The total is read at each layout; a NaN, infinite or negative total becomes 0, which also
    // keeps the track knob at the left.
    m_total = m_callbacks.totalLength ? m_callbacks.totalLength() : 0;
    if (!std::isfinite(m_total) || m_total < 0) m_total = 0;
    // One cell per character of BarTimeText at position 0, whose length never changes thanks to
    // the padding; no digit size gives 0 cells.
    m_cells = p.digitW > 0 && p.digitH > 0 ? int32_t(BarTimeText(0, m_total).size()) : 0;

    // Everything but the track has its size; the track takes what is left.
    const int64_t fixed = int64_t(p.left) + 3 * int64_t(p.btnW) + p.buttonsTrack + p.trackDigits +
                          int64_t(m_cells) * p.digitW + p.digitsSound + p.btnW + p.soundTrack + p.volume + p.right;
    // Example: a bar 800 wide with left 10, buttons 30, four spaces of 10, 13 cells of 8, volume
    // 80 and right 10 has 364 fixed pixels, so the track gets 436; a bar too narrow gives a track
    // of 0.
    const int64_t trackLength = std::max<int64_t>(0, p.barW - fixed);
    // The size check comes before any bitmap is made, so an oversized bar is logged and left
    // undrawn rather than allocated.
    if (!ImageSizeAllowed(p.barW, p.barH) || int64_t(p.barW) * p.barH > kMaxNavBarPixels) {
        LogWrite("Navigation bar: a video bar of " + std::to_string(p.barW) + " x " + std::to_string(p.barH) +
                 " pixels is not drawn");
        return false;
    }
    int64_t x = p.left;
    // Places one element at x and moves x past it and the space after it; x and w are capped at
    // the bar width so the int32 rectangles cannot overflow, and elements that do not fit sit at
    // the right edge, where clipping hides them.
    auto next = [&](TElement e, int64_t w, int32_t h, int64_t space) {
        m_place[size_t(e)] = Centred(int32_t(std::min<int64_t>(x, p.barW)), int32_t(std::min<int64_t>(w, p.barW)), p.barH, h);
        x += w + space;
    };
    next(kBackward, p.btnW, p.btnH, 0);
    next(kPlayPause, p.btnW, p.btnH, 0);
    next(kForward, p.btnW, p.btnH, p.buttonsTrack);
    next(kTrack, trackLength, p.track, p.trackDigits);
    next(kDigits, int64_t(m_cells) * p.digitW, p.digitH, p.digitsSound);
    next(kSound, p.btnW, p.btnH, p.soundTrack);
    next(kVolume, p.volume, p.track, 0);

    // The background once, bar-sized; rendering copies spans of it.
    m_background = NewSysBitmap(p.barW, p.barH, FormatA8R8G8B8());
    // Without a background picture the background stays as NewSysBitmap made it.
    if (m_backSkin)
        DrawNineSlice(*m_background, {0, 0, p.barW, p.barH},
                      {m_backSkin, {0, 0, m_backSkin->Width(), m_backSkin->Height()}, m_bgLeft, 0, m_bgRight, 0, 0});
    // Each strip holds kStripCount pictures side by side, BtnSize skin pixels each; picture i is
    // cut at i × btnW in skin pixels and scaled to the bar's button size.
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kStripCount; ++i)
            m_buttons[k][i] = Scaled(m_strips[k], TRect::FromSize(i * m_skin.btnW, 0, m_skin.btnW, m_skin.btnH), p.btnW, p.btnH);
    // The knob is scaled from its own picture size rather than from a skin entry.
    m_knob = m_knobSkin ? Scaled(m_knobSkin, {0, 0, m_knobSkin->Width(), m_knobSkin->Height()},
                                 std::max(1, ScalePx(m_knobSkin->Width(), s)),
                                 std::max(1, ScalePx(m_knobSkin->Height(), s)))
                        : nullptr;
    MakeGlyphs();

    // m_picture is made after every part it is drawn from, and the whole bar is marked dirty so
    // Render draws everything once.
    m_picture = NewSysBitmap(p.barW, p.barH, FormatA8R8G8B8());
    // Without an isPlaying callback the bar counts as playing and shows the pause picture.
    m_playing = m_callbacks.isPlaying ? m_callbacks.isPlaying() : true;
    m_text = BarTimeText(m_position, m_total);
    m_dirty.clear();
    Dirty({0, 0, p.barW, p.barH});
    Render();
    return true;
}

// ---- drawing ---------------------------------------------------------------------------------

int32_t TVideoNavBar::StripPicture(int32_t e) const {
    // Picks the picture within a strip: play/pause shows pause while playing, and the sound button
    // shows "on" while the volume is above 0; the track, digits and volume give -1.
    switch (e) {
        case kBackward: return kStripBackward;
        case kPlayPause: return m_playing ? kStripPause : kStripPlay;
        case kForward: return kStripForward;
        case kSound: return m_volume > 0 ? kStripSoundOn : kStripSoundOff;
        default: return -1;
    }
}

TRect TVideoNavBar::KnobOn(TElement e, double fraction) const {
    const TRect& line = m_place[size_t(e)];
    // No knob picture or a zero-width line gives an empty rectangle, which keeps DrawLine from
    // dereferencing m_knob and Dirty from marking anything.
    if (!m_knob || line.Width() <= 0) return {};
    const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0;
    // The knob centre runs from the line's first pixel to its last: a line at 200, 401 wide, at
    // fraction 0.5 gives centre 400, and a 16-wide knob then starts at 392.
    const int32_t cx = line.left + int32_t(std::lround(f * (line.Width() - 1)));
    return Centred(cx - m_knob->Width() / 2, m_knob->Width(), m_px.barH, m_knob->Height());
}

void TVideoNavBar::DrawLine(TSysBitmap& pic, TElement e, const TRect& clip) {
    const TRect& line = m_place[size_t(e)];
    if (m_lineSkin && !line.IsEmpty())
        DrawNineSlice(pic, line, clip,
                      {m_lineSkin, {0, 0, m_lineSkin->Width(), m_lineSkin->Height()}, m_lineLeft, 0, m_lineRight, 0, 0});
    // The track fraction is position over total, or 0 with no total; the volume fraction is volume
    // over 100.
    const double fraction = e == kTrack ? (m_total > 0 ? m_position / m_total : 0) : m_volume / 100.0;
    const TRect knob = KnobOn(e, fraction);
    const TRect d = knob.Intersect(clip);
    // The source offset moves by the knob's clipped left and top, so a knob cut by the clip is
    // drawn from the matching part of its picture.
    if (!d.IsEmpty()) AlphaBlendRect(pic, d.left, d.top, *m_knob, d.left - knob.left, d.top - knob.top, d.Width(), d.Height());
}

void TVideoNavBar::DrawRect(const TRect& clipIn) {
    TSysBitmap& pic = *m_picture;
    // The clip is cut to the picture, so rectangles partly outside it are drawn only where they
    // fall on it.
    const TRect clip = clipIn.Intersect({0, 0, pic.Width(), pic.Height()});
    if (clip.IsEmpty()) return;
    // Each row is first restored from the background, 4 bytes per A8R8G8B8 pixel, so a moved knob
    // or changed glyph leaves no trace of its old place.
    for (int32_t y = clip.top; y < clip.bottom; ++y)
        std::memcpy(pic.RowAddress(y) + size_t(clip.left) * 4, m_background->RowAddress(y) + size_t(clip.left) * 4,
                    size_t(clip.Width()) * 4);
    auto blit = [&](const TSysBitmap* p, const TRect& at) {
        const TRect d = at.Intersect(clip);
        if (p && !d.IsEmpty()) AlphaBlendRect(pic, d.left, d.top, *p, d.left - at.left, d.top - at.top, d.Width(), d.Height());
    };
    // The state is clamped to the three strip rows; StripPicture gives a valid picture index for
    // each of these four buttons.
    for (int32_t e : {kBackward, kPlayPause, kForward, kSound}) {
        const int32_t state = std::clamp(m_state[size_t(e)], 0, 2);
        blit(m_buttons[state][StripPicture(e)].get(), m_place[size_t(e)]);
    }
    DrawLine(pic, kTrack, clip);
    DrawLine(pic, kVolume, clip);
    const TRect& digits = m_place[size_t(kDigits)];
    // Characters not in m_glyphChars, such as the padding spaces, leave their cell showing only
    // the background.
    if (!digits.Intersect(clip).IsEmpty() && !m_glyphs.empty()) {
        for (size_t i = 0; i < m_text.size() && int32_t(i) < m_cells; ++i) {
            const size_t g = m_glyphChars.find(m_text[i]);
            if (g == std::string::npos || !m_glyphs[g]) continue;
            const TSysBitmap& glyph = *m_glyphs[g];
            // Each glyph is centred in its digitW by digitH cell.
            const int32_t cellLeft = digits.left + int32_t(i) * m_px.digitW;
            blit(&glyph, TRect::FromSize(cellLeft + (m_px.digitW - glyph.Width()) / 2,
                                         digits.top + (m_px.digitH - glyph.Height()) / 2, glyph.Width(), glyph.Height()));
        }
    }
    // The hue shift works only on the freshly drawn clip; every redraw starts from the background,
    // so the shift is applied once and does not build up.
    if (m_callbacks.hue % 360 != 0) AdjustHSL(pic, clip, 0, 0, m_callbacks.hue % 360);
}

void TVideoNavBar::Dirty(const TRect& r) {
    if (r.IsEmpty()) return;
    TRect merged = r;
    // Merging can make a rectangle meet others: repeat until none overlaps.
    for (bool again = true; again;) {
        again = false;
        for (size_t i = 0; i < m_dirty.size(); ++i) {
            // Example: with [0,10] and [20,30] dirty, adding [5,25] first merges with [0,10] into
            // [0,25], which then meets [20,30], leaving a single [0,30].
            if (m_dirty[i].Intersect(merged).IsEmpty()) continue;
            merged = merged.Union(m_dirty[i]);
            m_dirty.erase(m_dirty.begin() + std::ptrdiff_t(i));
            again = true;
            break;
        }
    }
    m_dirty.push_back(merged);
    // Past eight parts they all become one bounding rectangle, which keeps Render's loop short.
    constexpr size_t kMaxParts = 8;
    if (m_dirty.size() > kMaxParts) {
        TRect all;
        for (const TRect& d : m_dirty) all = all.Union(d);
        m_dirty = {all};
    }
}

void TVideoNavBar::Render() {
    // Before a layout, or with nothing marked, nothing is drawn and pictureChanged is not called.
    if (!m_picture || m_dirty.empty()) return;
    const TRect bounds{0, 0, m_picture->Width(), m_picture->Height()};
    TRect changed;
    for (const TRect& d : m_dirty) {
        const TRect part = d.Intersect(bounds);
        if (part.IsEmpty()) continue;
        DrawRect(part);
        changed = changed.Union(part);
    }
    m_dirty.clear();
    // One report covers the union of every part drawn in this call.
    if (m_callbacks.pictureChanged && !changed.IsEmpty()) m_callbacks.pictureChanged(changed);
}

// ---- state and mouse -------------------------------------------------------------------------

void TVideoNavBar::SetState(int32_t e, int32_t state) {
    // An unchanged state marks nothing dirty, so repeated moves over one button cost no redraw.
    if (m_state[size_t(e)] == state) return;
    m_state[size_t(e)] = state;
    Dirty(m_place[size_t(e)]);
}

int32_t TVideoNavBar::ElementAt(int32_t x, int32_t y) const {
    // Outside the bar's height nothing is hit; inside, the first element in left-to-right order
    // whose span holds x wins.
    if (!m_picture || y < 0 || y >= m_picture->Height()) return -1;
    for (int32_t e = 0; e < kElementCount; ++e) {
        const TRect& r = m_place[size_t(e)];
        // Track and volume take the clicks of their whole column: a thin line is hard to hit.
        const bool column = e == kTrack || e == kVolume;
        if (x >= r.left && x < r.right && (column || (y >= r.top && y < r.bottom))) return e;
    }
    return -1;
}

double TVideoNavBar::TimeAt(int32_t x) const {
    const TRect& t = m_place[size_t(kTrack)];
    // A track 1 pixel wide or less, or no total, gives time 0, which also avoids dividing by zero
    // below.
    if (t.Width() <= 1 || !(m_total > 0)) return 0;
    // Example: a track at 200 that is 401 wide and x 300 give fraction 0.25, so a total of 60000
    // ms gives 15000; x beyond either end clamps to 0 or the total.
    const double f = std::clamp(double(int64_t(x) - t.left) / (t.Width() - 1), 0.0, 1.0);
    return std::round(f * m_total);
}

void TVideoNavBar::ChangeVolume(int32_t volume, bool report) {
    volume = std::clamp(volume, 0, 100);
    if (volume == m_volume) return;
    // The volume being left is remembered while it is above 0, so the sound button can give back
    // the last audible volume after a mute.
    if (m_volume > 0) m_unmuted = m_volume;
    // The sound button is redrawn only when the volume crosses 0, where its on and off pictures
    // swap.
    if ((volume > 0) != (m_volume > 0)) Dirty(m_place[size_t(kSound)]);
    // Both the old and the new knob rectangles are marked, so the knob is erased where it was and
    // drawn where it goes.
    Dirty(KnobOn(kVolume, m_volume / 100.0));
    m_volume = volume;
    Dirty(KnobOn(kVolume, m_volume / 100.0));
    if (report && m_callbacks.volumeChanged) m_callbacks.volumeChanged(m_volume);
    Render();
}

void TVideoNavBar::Drag(int32_t x, bool first) {
    if (m_pressed == kTrack) {
        // Without a total there is nothing to seek.
        if (!(m_total > 0)) return;
        const double t = TimeAt(x);
        // The first call of a press always seeks; later moves seek only when the time differs from
        // the last one sent.
        if (!first && t == m_lastSeek) return;
        m_lastSeek = t;
        if (m_callbacks.seek) m_callbacks.seek(t);
        // The knob follows at once; the show's time confirms it at the next update.
        Update(t);
    } else if (m_pressed == kVolume) {
        const TRect& v = m_place[size_t(kVolume)];
        if (v.Width() <= 1) return;
        // The same mapping as TimeAt over 0..100: a volume control 101 wide with x at its left
        // plus 50 gives 50.
        const double f = std::clamp(double(int64_t(x) - v.left) / (v.Width() - 1), 0.0, 1.0);
        ChangeVolume(int32_t(std::lround(f * 100)), true);
    }
}

void TVideoNavBar::Hover(int32_t x, int32_t y, bool inside) {
    // While a press is tracked, the element under the mouse counts even outside the bar, so hover
    // states stay right during a drag.
    const int32_t under = inside || m_tracking ? ElementAt(x, y) : -1;
    for (int32_t e : {kBackward, kPlayPause, kForward, kSound}) {
        // Only the pressed button shows its click picture, and only while the mouse stays over it.
        if (e != under) SetState(e, kStripNormal);
        else SetState(e, m_tracking && e == m_pressed ? kStripClick : kStripHover);
    }
}

void TVideoNavBar::Mouse(int32_t button, uint8_t shift, int32_t type, int32_t y, int32_t x) {
    if (!m_picture) return;
    const bool inside = x >= 0 && y >= 0 && x < m_picture->Width() && y < m_picture->Height();
    int32_t clicked = -1;
    switch (type) {
        case kMove:
            // A move with the left button held that did not begin as a press on the bar is
            // ignored.
            if (!m_tracking && (shift & kLeftHeld)) return;
            if (m_tracking) Drag(x, false);
            Hover(x, y, inside);
            break;
        case kDown:
            // Only a left press inside the bar starts tracking; a track or volume control under it
            // acts at once through Drag.
            if (button != kLeftButton || !inside) break;
            m_tracking = true;
            m_pressed = ElementAt(x, y);
            Drag(x, true);
            Hover(x, y, inside);
            break;
        case kUp:
            if (button != kLeftButton) break;
            // A click counts only for a button released over the same button it was pressed on;
            // drags of the track and volume end without a click.
            if (m_tracking && m_pressed >= 0 && IsButton(m_pressed) && ElementAt(x, y) == m_pressed) clicked = m_pressed;
            m_tracking = false;
            m_pressed = -1;
            Hover(x, y, inside);
            break;
        default:
            break;
    }
    // The new states are drawn before the click acts, and ChangeVolume renders again for its own
    // change.
    Render();
    if (clicked == kSound) {
        // The sound button mutes a sounding bar and gives a muted one the remembered volume, or
        // 100 when none is remembered.
        ChangeVolume(m_volume > 0 ? 0 : (m_unmuted > 0 ? m_unmuted : 100), true);
    } else if (clicked >= 0 && m_callbacks.buttonClicked) {
        // The names follow the element order kBackward, kPlayPause, kForward; the play/pause
        // button reports "pause" in either state.
        static constexpr const char16_t* kNames[] = {u"backward", u"pause", u"forward"};
        m_callbacks.buttonClicked(kNames[clicked]);
    }
}

void TVideoNavBar::Update(double time) {
    if (!m_picture) return;
    // The play state is polled at each update, and a change redraws only the play/pause button.
    const bool playing = m_callbacks.isPlaying ? m_callbacks.isPlaying() : true;
    if (playing != m_playing) {
        m_playing = playing;
        Dirty(m_place[size_t(kPlayPause)]);
    }
    // The time is clamped to 0..total; a non-finite time counts as 0.
    const double position = std::isfinite(time) ? std::clamp(time, 0.0, m_total) : 0;
    if (position != m_position) {
        const TRect before = KnobRect();
        m_position = position;
        const TRect after = KnobRect();
        // The knob is redrawn only when it moves by at least a pixel, and the digits only when
        // their text changes.
        if (before.left != after.left) Dirty(before.Union(after));
        std::string text = BarTimeText(m_position, m_total);
        if (text != m_text) {
            m_text = std::move(text);
            Dirty(m_place[size_t(kDigits)]);
        }
    }
    Render();
}

}  // namespace vix
