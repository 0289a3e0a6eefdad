// Where the show's window goes: which monitor, its outer rectangle, its client size and whether
// the user may resize it. Pure geometry, so the rules are tested without a display.
//
// Units: screen pixels. Monitor 0 is the primary one.
#pragma once

#include <cstdint>
#include <vector>

#include "base/geometry.h"
#include "engine/draw_controller.h"

namespace vix {

struct TMonitorInfo {
    TRect bounds;    // the whole monitor
    TRect workArea;  // what panels and docks leave free
};

// The window manager's frame around the client area (0 for a borderless window).
struct TFrameSizes {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return left + right; }
    int32_t Height() const { return top + bottom; }
};

// What the user asked for on the command line.
struct TPlacementSwitches {
    int64_t display = 0;        // -display N, 1-based; 0 when not given
    bool desktopAlign = false;  // -desktopalign: the area is every monitor's work area together
    bool resize = false;        // -resize: a framed window may be resized
};

enum class TBorderStyle : uint8_t { None = 0, Sizeable = 1, Single = 5 };

struct TWindowPlacement {
    int32_t monitor = 0;
    TRect outer;        // frame included
    TPixelSize client;  // what the show draws into
    TBorderStyle border = TBorderStyle::Single;
};

// -display N names monitor N − 1 when it exists; otherwise the primary one (0).
int32_t ChooseMonitor(size_t monitorCount, int64_t displaySwitch);

// A framed or borderless window takes the show's size (plus the frame), scaled down keeping
// proportions when it does not fit the area, centred in it; a full-screen window covers its
// monitor. No monitors: one of the show's size at the origin.
TWindowPlacement PlaceShowWindow(TWindowKind kind, TPixelSize show, const TFrameSizes& frame,
                                 const std::vector<TMonitorInfo>& monitors,
                                 const TPlacementSwitches& switches);

}  // namespace vix
