// Where the keys that move between slides lead: the show's slide starts, the slide a reported
// position belongs to, and the time a next, previous or go-to-slide request seeks to.
//
// Threads: the window player's, on the main thread. Built from the show's time line before the
// engine's thread starts. Units: milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "show/vix_source.h"

namespace vix {

class TSlideNavigator {
public:
    // starts[i] and ends[i]: slide i's start and synchronisation point; `repeats`: after the
    // last slide comes the first.
    TSlideNavigator(std::vector<double> starts, std::vector<double> ends, double total,
                    bool repeats);
    static TSlideNavigator FromSource(TVixSource& source);

    int32_t Count() const { return int32_t(m_starts.size()); }
    // The slide shown at `position`. A slide held at its end (`held`) still owns its end time,
    // which is also the next slide's start. Repeating shows count positions round by round.
    int32_t SlideAt(double position, bool held) const;

    // Seek targets (a slide's start); none when there is nowhere to go.
    std::optional<double> Next(double position, bool held) const;
    std::optional<double> Previous(double position, bool held) const;
    // A go-to-slide number (1-based, as actions carry it).
    std::optional<double> GoTo(int32_t number) const;
    // Where the first open starts: the start of slide `index` (zero-based, as the command line's
    // start slide gives it; past the end: the last slide), 0 for index 0 or no slides.
    double StartPosition(int32_t index) const;

private:
    double InRound(double position) const;

    std::vector<double> m_starts, m_ends;
    double m_total;
    bool m_repeats;
};

}  // namespace vix
