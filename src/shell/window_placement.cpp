/*
 * Computes where the show's window goes from the show size, the frame sizes and the monitor list.
 * It picks a monitor, then either covers that monitor for full screen or fits a client area into
 * the work area. When the client area does not fit, both sides are scaled down by the same factor.
 * The result is centred in the area.
 */
#include "shell/window_placement.h"

#include <algorithm>
#include <cmath>

namespace vix {

namespace {
constexpr int32_t kMaxSide = 16384;

int32_t Side(double v) {
    if (!(v >= 1)) return 1;  // also NaN
    // The value is rounded and capped at kMaxSide, so the cast to int32_t cannot overflow.
    return int32_t(std::min<double>(std::nearbyint(v), kMaxSide));
}
}  // namespace

int32_t ChooseMonitor(size_t monitorCount, int64_t displaySwitch) {
    // With three monitors, -display 2 gives index 1. A value of 0, a negative number or 4 gives 0.
    if (displaySwitch >= 1 && uint64_t(displaySwitch) <= monitorCount)
        return int32_t(displaySwitch - 1);
    return 0;
}

TWindowPlacement PlaceShowWindow(TWindowKind kind, TPixelSize show, const TFrameSizes& frame,
                                 const std::vector<TMonitorInfo>& monitors,
                                 const TPlacementSwitches& switches) {
    TWindowPlacement p;
    p.monitor = ChooseMonitor(monitors.size(), switches.display);
    // Clamping keeps a zero or negative show size out of the divisions in the scale below.
    const int32_t w = std::clamp(show.width, 1, kMaxSide), h = std::clamp(show.height, 1, kMaxSide);
    if (monitors.empty()) {
        p.client = {w, h};
        p.outer = TRect::FromSize(0, 0, w + frame.Width(), h + frame.Height());
        return p;
    }
    const TMonitorInfo& m = monitors[size_t(p.monitor)];
    if (kind == TWindowKind::FullScreen) {
        p.border = TBorderStyle::None;
        p.outer = m.bounds;
        p.client = {m.bounds.Width(), m.bounds.Height()};
        return p;
    }
    const bool framed = kind == TWindowKind::Framed;
    const TFrameSizes f = framed ? frame : TFrameSizes{};
    p.border = !framed ? TBorderStyle::None
                       : (switches.resize ? TBorderStyle::Sizeable : TBorderStyle::Single);

    // A monitor that reports an empty work area falls back to its whole bounds.
    TRect area = m.workArea.IsEmpty() ? m.bounds : m.workArea;
    if (switches.desktopAlign) {
        area = {};
        for (const TMonitorInfo& each : monitors)
            area = area.Union(each.workArea.IsEmpty() ? each.bounds : each.workArea);
    }
    int32_t cw = w, ch = h;
    // For example, a 1920x1080 show with no frame in a 1280x1024 area scales by min(0.667, 0.948).
    // That gives a client area of 1280x720.
    if (w + f.Width() > area.Width() || h + f.Height() > area.Height()) {
        const double scale = std::min(double(area.Width() - f.Width()) / w,
                                      double(area.Height() - f.Height()) / h);
        cw = Side(w * scale);
        ch = Side(h * scale);
    }
    const int32_t ow = cw + f.Width(), oh = ch + f.Height();
    // Halving the leftover space with integer division centres the window. An odd leftover puts
    // the extra pixel to the right or below.
    const int32_t left = area.left + (area.Width() - ow) / 2;
    const int32_t top = area.top + (area.Height() - oh) / 2;
    p.client = {cw, ch};
    p.outer = TRect::FromSize(left, top, ow, oh);
    return p;
}

}  // namespace vix
