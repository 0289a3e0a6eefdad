// Where the actions that move between slides lead: the time of a slide, the next-slide and
// previous-slide times, the slide a position belongs to and the slide an identifier names. The
// rules are the show's own: a slide without an incoming transition is entered 1 ms after its
// start (so its first frame is not the previous slide's), a paused show lands where the next
// slide is fully shown, and "previous" within half a second of a slide's start goes one further.
//
// Threads: the window player's, on the main thread. Built from the show's time line before the
// engine's thread starts. Units: milliseconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "show/vix_source.h"

namespace vix {

class TSlideNavigator {
public:
    // slides[i]: slide i's start, end (synchronisation point), incoming transition and
    // identifier; `total`: the show's length; `repeats`: after the last slide comes the first.
    TSlideNavigator(std::vector<TSlideInfo> slides, double total, bool repeats);
    static TSlideNavigator FromSource(TVixSource& source);

    int32_t Count() const { return int32_t(m_slides.size()); }
    // The first slide from −1 upwards whose start <= time <= end (later rounds of a repeating
    // show count on); −1 when none.
    int32_t SlideAtTime(double time) const;
    // Slide index `n` (< 0 counts as 0): its start rounded to whole ms, +1 ms without an
    // incoming transition (not for the end of a show that does not repeat).
    double SlideTime(int32_t n) const;
    // From position `a`: the next slide's start, or where it is fully shown when paused.
    double NextTime(double a, bool paused) const;
    double PreviousTime(double a) const;
    // The first slide whose identifier equals `id`; −1 when none.
    int32_t SlideOfId(const std::u16string& id) const;

private:
    TSlideInfo Info(int32_t index) const;
    static double Rounded(double ms);

    std::vector<TSlideInfo> m_slides;
    double m_total;
    bool m_repeats;
};

}  // namespace vix
