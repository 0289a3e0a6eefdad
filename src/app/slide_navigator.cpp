/*
 * Works over a copy of the show's slide list: Info maps any index to its times, with indexes past
 * the last shifted by whole show lengths for later rounds and −1 as an empty slide before the
 * first. SlideAtTime searches those indexes, and SlideTime, NextTime and PreviousTime build seek
 * positions from them, rounded to whole milliseconds within the int32 range. A non-finite total
 * becomes 0, which turns off the search in later rounds.
 */
#include "app/slide_navigator.h"

#include <algorithm>
#include <cmath>

namespace vix {

namespace {
// Searches stop after this many slides: a time line whose points are all 0 matches nothing
// past the first round, and a later round needs no more than one round's worth of steps.
constexpr int64_t kMaxSteps = 1 << 20;
}  // namespace

TSlideNavigator::TSlideNavigator(std::vector<TSlideInfo> slides, double total, bool repeats)
    : m_slides(std::move(slides)), m_total(std::isfinite(total) ? total : 0), m_repeats(repeats) {}

TSlideNavigator TSlideNavigator::FromSource(TVixSource& source) {
    std::vector<TSlideInfo> slides;
    for (int32_t i = 0; i < source.SlideCount(); ++i) slides.push_back(source.GetSlideInfo(i));
    return TSlideNavigator(std::move(slides), source.TotalTime(),
                           source.RepeatMode() == TRepeatMode::Repeat);
}

double TSlideNavigator::Rounded(double ms) {
    if (!std::isfinite(ms)) return 0;
    // The clamp keeps the later int32 casts and lround in range; NaN and infinity give 0.
    return std::nearbyint(std::clamp(ms, -2147483647.0, 2147483647.0));
}

// As the show's time line gives it: −1 is the empty slide before the first; indexes past the
// last are later rounds, shifted by whole show lengths.
TSlideInfo TSlideNavigator::Info(int32_t index) const {
    TSlideInfo r;
    if (index < 0 || m_slides.empty()) {
        // Every index of an empty list also lands here.
        r.start = -1073741823.0;
        r.end = 0;
        return r;
    }
    const size_t n = m_slides.size();
    r = m_slides[size_t(index) % n];
    // For example, with 3 slides and a total of 9000, index 4 is slide 1 shifted by 9000.
    const double shift = double(size_t(index) / n) * m_total;
    r.start += shift;
    r.end += shift;
    return r;
}

int32_t TSlideNavigator::SlideAtTime(double time) const {
    if (!std::isfinite(time)) return -1;
    const int32_t count = Count();
    auto matches = [&](int32_t i) {
        const TSlideInfo r = Info(i);
        return r.start <= time && time <= r.end;
    };
    // −1 is tried first, so time 0 gives −1 even when slide 0 starts at 0.
    for (int32_t i = -1; i < count; ++i)
        if (matches(i)) return i;
    if (m_repeats && m_total > 0 && count > 0 && time > m_total) {
        // Only repeating shows jump to the round the time falls in: with a total of 9000 and 3
        // slides, time 20000 gives round 2 and indexes 6 to 8; a round whose indexes would pass
        // INT32_MAX gives −1.
        const double round = std::floor(time / m_total);
        if (round * count > double(INT32_MAX - count)) return -1;
        const int32_t first = int32_t(round) * count;
        for (int32_t i = first; i < first + count; ++i)
            if (matches(i)) return i;
    }
    return -1;
}

double TSlideNavigator::SlideTime(int32_t n) const {
    if (m_slides.empty()) return 0;
    n = std::max(n, 0);
    const TSlideInfo r = Info(n);
    const double t = Rounded(r.start);
    // Count() is the first slide's next round; a show that does not repeat lands there exactly, so
    // its end is not overshot.
    const bool endOfShow = !m_repeats && n == Count();
    if (r.transitionIn <= 0 && !endOfShow) return t + 1;
    return t;
}

double TSlideNavigator::NextTime(double a, bool paused) const {
    const int32_t count = Count();
    if (count == 0 || !std::isfinite(a)) return 0;
    // A show that does not repeat never walks past its last slide; a repeating one may walk into
    // later rounds.
    const int64_t limit = m_repeats ? int64_t(INT32_MAX) - 1 : count - 1;
    int64_t i = std::min<int64_t>(std::max(SlideAtTime(a), 0), limit);
    for (int64_t steps = 0; i < limit && Rounded(Info(int32_t(i)).start) <= a && steps < kMaxSteps;
         ++steps)
        ++i;
    const TSlideInfo r = Info(int32_t(i));
    if (r.transitionIn > 0) return Rounded(paused ? r.start + r.transitionIn : r.start);
    return Rounded(r.start) + 1;
}

double TSlideNavigator::PreviousTime(double a) const {
    if (m_slides.empty() || !std::isfinite(a)) return 0;
    int32_t b = SlideAtTime(a);
    // Inside a slide, "previous" starts from the slide before it; at slide 1 or below, the answer
    // is 0.
    if (a < Info(b).end) {
        if (b <= 1) return 0;
        b -= 1;
    }
    const TSlideInfo r = Info(b);
    const double t = Rounded(r.start + r.transitionIn);
    // For example, a slide starting at 4000 with a 1000 ms transition gives 5000; from 5300 that
    // is under 500 ms away, so the slide before it is taken.
    if (a - t >= 500) return t;
    if (b <= 1) return 0;
    const TSlideInfo before = Info(b - 1);
    return Rounded(before.start + before.transitionIn);
}

int32_t TSlideNavigator::SlideOfId(const std::u16string& id) const {
    // Only first-round indexes are returned.
    for (size_t i = 0; i < m_slides.size(); ++i)
        if (m_slides[i].slideId == id) return int32_t(i);
    return -1;
}

}  // namespace vix
