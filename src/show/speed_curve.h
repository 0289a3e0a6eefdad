// Speed curves: per value group (pan, zoom, rotate) a list of key times, one per key point, and
// intervals over them whose motion eases in, runs at constant speed and eases out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vix {

// An interval between two key times (indexes, from < to); a = end of the acceleration, d = start
// of the deceleration, both fractions of the interval's duration.
struct TInterval {
    int32_t from = 0;
    int32_t to = 0;
    long double a = 0;
    long double d = 1;
    bool operator==(const TInterval&) const = default;
};

// Rounds half to even (the rounding of the authoring tool's run-time library).
int64_t RoundHalfEven(long double v);

class TSpeedStorage {
public:
    static constexpr int32_t kMaxCount = 10000;

    // "n;t1;…;tn;m;from;to;a;d;…;defaultA;defaultD;"
    std::string SaveToText() const;
    // Malformed text (missing ';', counts outside 0..10000, numbers that do not parse, interval
    // indexes out of range, unsorted times, non-finite fractions) resets the curve to one key
    // time 0 and no intervals. Fractions are clamped to 0 <= a <= d <= 1.
    void LoadFromText(std::string_view text);
    void Reset();

    void AddKeyTime(int32_t t);
    void RemoveKeyTime(int32_t t);
    // False (and nothing changes) when the count differs from the present one.
    [[nodiscard]] bool SetKeyTimes(const std::vector<int32_t>& times);
    // Key times with one interval from the first to the last (when there are two or more).
    void Rebuild(const std::vector<int32_t>& times);

    int32_t IntervalCount() const { return int32_t(m_intervals.size()); }
    const TInterval& Interval(int32_t i) const { return m_intervals[size_t(i)]; }
    const std::vector<int32_t>& KeyTimes() const { return m_keyTimes; }
    const std::vector<TInterval>& Intervals() const { return m_intervals; }
    long double DefaultA() const { return m_defaultA; }
    long double DefaultD() const { return m_defaultD; }
    void SetDefaults(long double a, long double d);
    void SetInterval(int32_t i, long double a, long double d);

    // Called after key times are added or removed.
    std::function<void()> OnChange;

private:
    void Changed() {
        if (OnChange) OnChange();
    }
    std::vector<int32_t> m_keyTimes;
    std::vector<TInterval> m_intervals;
    long double m_defaultA = 0;
    long double m_defaultD = 1;
};

// The eased motion over one interval of duration D from S to E: quadratic ease-in until a*D,
// constant speed, quadratic ease-out from d*D. Continuous in value and speed.
double SmoothValue(double D, double S, double E, long double a, long double d, double x);

}  // namespace vix
