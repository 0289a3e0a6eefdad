// The video-style navigation bar (`TVideoNavBar`): a bar as wide as the slide with backward,
// play/pause and forward buttons, a seek track with its knob, the time "m:ss / m:ss" (hours when
// the show lasts an hour or more), a sound button and a volume control, left to right, spaced by
// the skin's "Pixel positions". It is laid out and drawn at its own scale in window pixels (the
// overlay draws it 1:1), over a background made once with the nine-slice drawing.
//
// Threads: the engine thread only (the overlay owns the bar). Ownership: the bar owns its
// pictures; skin pictures live in the TSkinPictures the caller gives. Units: bar pixels (window
// pixels), program milliseconds for times, volume 0..100.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/nav_bar.h"

namespace vix {

// The six pictures of a button strip ("flnm_Normal", "flnm_Hover", "flnm_Click"), left to
// right, each "BtnSize" wide.
enum TVideoStripPicture : int32_t {
    kStripBackward = 0,
    kStripPlay = 1,      // shown while the show is paused
    kStripPause = 2,     // shown while it plays
    kStripForward = 3,
    kStripSoundOn = 4,   // volume above 0
    kStripSoundOff = 5,  // muted
    kStripCount = 6
};

// "3:05", "1:02:07": whole seconds; hours (and two-digit minutes) when withHours.
std::string FormatBarTime(double ms, bool withHours);
// The time display: position and total with " / ", the position padded on the left with spaces
// to the total's length, so the characters keep their cells while the time runs.
std::string BarTimeText(double positionMs, double totalMs);

class TVideoNavBar : public TCustomNavBar {
public:
    // The elements in the order they stand, left to right.
    enum TElement : int32_t { kBackward, kPlayPause, kForward, kTrack, kDigits, kSound, kVolume, kElementCount };
    // Strip states of a button.
    static constexpr int32_t kStripNormal = 0, kStripHover = 1, kStripClick = 2;

    explicit TVideoNavBar(TNavBarCallbacks callbacks) : TCustomNavBar(std::move(callbacks)) {}

    // Throws ENavSkinError for a skin without a usable "BarSize" or "BtnSize".
    void LoadSkin(TIniStorage& skin, TSkinPictures& pictures) override;
    // The video bar's buttons are fixed; the show's list does not change them.
    void SetVisibleButtons(const std::vector<std::u16string>&) override {}
    void Mouse(int32_t button, uint8_t shift, int32_t type, int32_t y, int32_t x) override;
    void Update(double time) override;
    void SetVolume(int32_t volume) override;
    // The bar's width in window pixels (0: "BarSize" at the scale).
    void SetWidth(int32_t width) override { m_width = width; }
    // The bar's height in window pixels: the scale becomes height ∕ the skin's bar height.
    void SetHeight(int32_t height) override;
    // Scale factor of every skin pixel size (the screen's DPI ∕ 96).
    void SetScale(double scale) override;
    bool Layout() override;

    // Tests and the panel.
    double Scale() const { return m_scale; }
    // The skin's "DefaultScale": percent of the slide height with "opt_nav_usevideoscale".
    double DefaultScale() const { return m_defaultScale; }
    const TRect& Place(TElement e) const { return m_place[size_t(e)]; }
    int32_t State(TElement e) const { return m_state[size_t(e)]; }
    int32_t Volume() const { return m_volume; }
    double Position() const { return m_position; }
    // The knob's rectangle on the track (empty before layout or without a knob picture).
    TRect KnobRect() const { return KnobOn(kTrack, m_total > 0 ? m_position / m_total : 0); }
    // The seek time of a bar x on the track, clamped to 0..total.
    double TimeAt(int32_t x) const;
    // Draws the rectangle that changed (if any) and reports it.
    void Render();

private:
    struct Sizes {
        int32_t barW = 0, barH = 0, track = 0, btnW = 0, btnH = 0, digitW = 0, digitH = 0, volume = 0;
        int32_t left = 0, buttonsTrack = 0, trackDigits = 0, digitsSound = 0, soundTrack = 0, right = 0;
    };
    OwnPtr<TSysBitmap> Scaled(const TSysBitmap* picture, const TRect& part, int32_t w, int32_t h) const;
    void MakeGlyphs();
    int32_t ElementAt(int32_t x, int32_t y) const;
    bool IsButton(int32_t e) const { return e == kBackward || e == kPlayPause || e == kForward || e == kSound; }
    int32_t StripPicture(int32_t e) const;
    TRect KnobOn(TElement e, double fraction) const;
    // Changed parts are kept apart (a hover moving from backward to the sound button must not
    // redraw the whole bar between them); overlapping ones merge.
    void Dirty(const TRect& r);
    void SetState(int32_t e, int32_t state);
    void Hover(int32_t x, int32_t y, bool inside);
    // Seeks (the track) or sets the volume for a held button at x; a drag seeks only when the
    // time changes.
    void Drag(int32_t x, bool first);
    void ChangeVolume(int32_t volume, bool report);
    void DrawLine(TSysBitmap& pic, TElement e, const TRect& clip);
    void DrawRect(const TRect& clip);

    // Skin.
    Sizes m_skin;  // skin pixels
    double m_defaultScale = 10;
    int32_t m_bgLeft = 0, m_bgRight = 0, m_lineLeft = 0, m_lineRight = 0;
    const TSysBitmap* m_backSkin = nullptr;
    const TSysBitmap* m_lineSkin = nullptr;
    const TSysBitmap* m_knobSkin = nullptr;
    const TSysBitmap* m_strips[3] = {nullptr, nullptr, nullptr};

    // Layout, window pixels.
    double m_scale = 1;
    int32_t m_width = 0;
    Sizes m_px;
    std::array<TRect, kElementCount> m_place{};
    OwnPtr<TSysBitmap> m_background;
    OwnPtr<TSysBitmap> m_buttons[3][kStripCount];
    OwnPtr<TSysBitmap> m_knob;
    std::string m_glyphChars;  // the characters m_glyphs hold, in order
    std::vector<OwnPtr<TSysBitmap>> m_glyphs;
    int32_t m_cells = 0;  // character cells of the time display

    // State.
    std::array<int32_t, kElementCount> m_state{};
    int32_t m_pressed = -1;
    int32_t m_volume = 100;
    int32_t m_unmuted = 100;  // the volume the sound button gives back
    double m_position = 0;
    double m_lastSeek = -1;
    double m_total = 0;
    bool m_playing = true;
    std::string m_text;
    std::vector<TRect> m_dirty;
};

}  // namespace vix
