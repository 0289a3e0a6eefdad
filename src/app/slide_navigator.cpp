#include "app/slide_navigator.h"

#include <algorithm>
#include <cmath>

#include "show/actions.h"

namespace vix {

TSlideNavigator::TSlideNavigator(std::vector<double> starts, std::vector<double> ends, double total,
                                 bool repeats)
    : m_starts(std::move(starts)), m_ends(std::move(ends)), m_total(total), m_repeats(repeats) {
    m_ends.resize(m_starts.size(), 0);
}

TSlideNavigator TSlideNavigator::FromSource(TVixSource& source) {
    std::vector<double> starts, ends;
    for (int32_t i = 0; i < source.SlideCount(); ++i) {
        TSlideInfo info = source.GetSlideInfo(i);
        starts.push_back(info.start);
        ends.push_back(info.end);
    }
    return TSlideNavigator(std::move(starts), std::move(ends), source.TotalTime(),
                           source.RepeatMode() == TRepeatMode::Repeat);
}

double TSlideNavigator::InRound(double position) const {
    if (!std::isfinite(position)) return 0;
    if (m_repeats && m_total > 0 && position >= m_total) position = std::fmod(position, m_total);
    return position;
}

int32_t TSlideNavigator::SlideAt(double position, bool held) const {
    if (m_starts.empty()) return -1;
    const double x = InRound(position);
    // A held slide ends exactly at x; otherwise the last slide started by x.
    if (held) {
        auto it = std::lower_bound(m_ends.begin(), m_ends.end(), x);
        if (it != m_ends.end()) return int32_t(it - m_ends.begin());
    }
    auto it = std::upper_bound(m_starts.begin(), m_starts.end(), x);
    return std::max<int32_t>(int32_t(it - m_starts.begin()) - 1, 0);
}

std::optional<double> TSlideNavigator::Next(double position, bool held) const {
    const int32_t at = SlideAt(position, held);
    if (at < 0) return std::nullopt;
    if (at + 1 < Count()) return m_starts[size_t(at) + 1];
    if (m_repeats) return m_starts.front();
    return std::nullopt;
}

std::optional<double> TSlideNavigator::Previous(double position, bool held) const {
    const int32_t at = SlideAt(position, held);
    if (at < 0) return std::nullopt;
    if (at > 0) return m_starts[size_t(at) - 1];
    if (m_repeats) return m_starts.back();
    return m_starts.front();
}

std::optional<double> TSlideNavigator::GoTo(int32_t number) const {
    if (m_starts.empty()) return std::nullopt;
    return m_starts[size_t(std::min(SlideIndexOfNumber(number), Count() - 1))];
}

double TSlideNavigator::StartPosition(int32_t index) const {
    if (index <= 0 || m_starts.empty()) return 0;
    return m_starts[size_t(std::min(index, Count() - 1))];
}

}  // namespace vix
