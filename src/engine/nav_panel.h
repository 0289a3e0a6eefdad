// The navigation panel: the bar of the show's skin placed over the slide, the mouse mapped from
// the window into the bar's pixels, button clicks turned into actions; and the move detector
// that decides when an auto-hiding bar rests.
//
// Threads: the engine thread only (the overlay owns the panel). Units: window pixels, program
// milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/geometry.h"
#include "engine/nav_bar.h"
#include "show/actions.h"
#include "show/input_mapping.h"

namespace vix {

class TIniSection;
class TIniStorage;

// When an auto-hiding bar rests: the show's move detector (a move of 6 pixels or more, |dx| +
// |dy| in 64 bits, so the mouse-out point (2147483647, 2147483647) is an ordinary far position)
// and the time of the last move.
class TPanelRestDetector {
public:
    // now: program ms when the detector starts (counts as the last movement).
    TPanelRestDetector(uint32_t delayMs, uint32_t now) : m_delay(delayMs), m_lastMove(now) {}
    void Feed(int32_t x, int32_t y, uint32_t now) {
        if (!m_move.Moved(x, y)) return;
        m_lastMove = now;
        m_forceHidden = false;
    }
    // Hidden until the first movement (a bar hidden at start).
    void SetForceHidden(bool hidden) { m_forceHidden = hidden; }
    // The rest starts again (the mouse is over the panel).
    void Restart(uint32_t now) { m_lastMove = now; }
    // No movement for longer than the delay (wrap-safe).
    bool Resting(uint32_t now) const { return m_forceHidden || now - m_lastMove > m_delay; }

private:
    TMouseMoveDetector m_move;
    uint32_t m_delay;
    uint32_t m_lastMove;
    bool m_forceHidden = false;
};

struct TNavPanelCallbacks {
    std::function<bool()> isPlaying;
    // The video-style bar: the music volume it starts with and changes (0..100), the show's
    // length (ms) and the screen's vertical DPI (96 when unknown).
    int32_t volume = 100;
    std::function<void(int32_t volume)> volumeChanged;
    double totalLength = 0;
    double screenDpi = 96;
};

class TNavPanel {
public:
    // Opens the skin file of a full entry name, or null.
    using SkinOpener = std::function<std::unique_ptr<TIniStorage>(const std::u16string& entry)>;

    // The panel of the show's main section, or null (one log line) when the show has no bar
    // that can be drawn: "opt_fcp" off, no skin, a skin error (its text is logged), a scale of 0.
    static std::unique_ptr<TNavPanel> Create(TIniSection& main, const TRect& slideRect,
                                             const SkinOpener& openSkin,
                                             TSkinPictures::Loader loadPicture,
                                             TNavPanelCallbacks callbacks);

    // Per frame: the bar learns the play state (and the video bar the show time, ms).
    void Update(double time);

    struct MouseResult {
        // action_NavPanelMouse when the panel took the mouse for nothing; a track click or drag
        // of the video bar is action_Seek with whole milliseconds.
        TVixActionInfo action;
        bool over = false;
    };
    // type 0 move, 1 down, 2 up (others are not passed); button as TMouseData's.
    MouseResult Mouse(int32_t type, int32_t x, int32_t y, int32_t button, uint8_t shift);

    const TSysBitmap* Picture() const { return m_bar ? m_bar->Picture() : nullptr; }
    // Where the picture lies in the window.
    const TRect& ScreenRect() const { return m_screen; }
    // Changes each time the bar rewrote pixels of its picture.
    uint64_t PictureSerial() const { return m_serial; }
    bool Over() const { return m_over; }
    TCustomNavBar& Bar() { return *m_bar; }
    bool VideoStyle() const { return m_video; }

private:
    TNavPanel() = default;

    std::unique_ptr<TSkinPictures> m_pictures;
    std::unique_ptr<TCustomNavBar> m_bar;
    TRect m_screen;
    bool m_over = false;
    bool m_video = false;
    uint64_t m_serial = 1;
    TVixActionInfo m_pending;
};

}  // namespace vix
