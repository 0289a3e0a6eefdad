/*
 * Keeps a speed curve as sorted key times plus intervals that name index ranges of those times,
 * each carrying acceleration and deceleration fractions clamped to 0 <= a <= d <= 1. The curve is
 * read from and written to semicolon-terminated text. Adding or removing a key time renumbers the
 * interval bounds so they keep covering the same times, then calls OnChange. SetKeyTimes and
 * Rebuild do not call OnChange. SmoothValue turns one interval's fractions into an eased position.
 */
#include "show/speed_curve.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vix {

int64_t RoundHalfEven(long double v) {
    // nearbyint in the default rounding mode rounds half to even.
    return int64_t(std::nearbyintl(v));
}

namespace {
// Writes 16 fixed decimals, then drops trailing zeros and a bare point: 0.25 gives
// "0.2500000000000000" and then "0.25". A failed conversion gives an empty string.
std::string FractionText(long double v) {
    char buf[128];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 16);
    std::string s(buf, ec == std::errc() ? p : buf);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

// Splits "a;b;c;" into its elements; false when the text does not end with ';'.
bool SplitElements(std::string_view text, std::vector<std::string_view>& out) {
    // Empty text gives no elements and true; "a;;" gives "a" and an empty element.
    out.clear();
    size_t start = 0;
    while (start < text.size()) {
        size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) return false;
        out.push_back(text.substr(start, semi - start));
        start = semi + 1;
    }
    return true;
}

bool ParseInt(std::string_view s, int32_t& v) {
    // from_chars stops at the first non-digit, and the end check rejects trailing text such as
    // "3x"; a leading '+' is rejected as well.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

bool ParseFraction(std::string_view s, long double& v) {
    // The isfinite check rejects "inf" and "nan", which from_chars accepts.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(v);
}

void ClampFractions(long double& a, long double& d) {
    // d is clamped into [a, 1] after a is clamped, so a = 0.7 with d = 0.3 gives d = 0.7.
    a = std::clamp<long double>(a, 0, 1);
    d = std::clamp<long double>(d, a, 1);
}
}  // namespace

std::string TSpeedStorage::SaveToText() const {
    // One key time 0, no intervals and defaults 0 and 1 write "1;0;0;0;1;".
    std::string s = std::to_string(m_keyTimes.size()) + ";";
    for (int32_t t : m_keyTimes) s += std::to_string(t) + ";";
    s += std::to_string(m_intervals.size()) + ";";
    for (const auto& iv : m_intervals)
        s += std::to_string(iv.from) + ";" + std::to_string(iv.to) + ";" + FractionText(iv.a) +
             ";" + FractionText(iv.d) + ";";
    s += FractionText(m_defaultA) + ";" + FractionText(m_defaultD) + ";";
    return s;
}

void TSpeedStorage::Reset() {
    m_keyTimes = {0};
    m_intervals.clear();
}

void TSpeedStorage::LoadFromText(std::string_view text) {
    std::vector<std::string_view> el;
    // Nothing is stored until every element has parsed, so a failure never leaves a half-read
    // curve; Reset keeps the defaults.
    auto fail = [&] { Reset(); };
    if (!SplitElements(text, el) || el.empty()) return fail();
    size_t pos = 0;
    int32_t n;
    // Requiring n + 2 elements makes the times and the interval count readable before they are
    // indexed.
    if (!ParseInt(el[pos++], n) || n < 0 || n > kMaxCount || el.size() < size_t(n) + 2)
        return fail();
    std::vector<int32_t> times(static_cast<size_t>(n));
    for (auto& t : times)
        if (!ParseInt(el[pos++], t)) return fail();
    if (!std::is_sorted(times.begin(), times.end())) return fail();
    int32_t m;
    if (!ParseInt(el[pos++], m) || m < 0 || m > kMaxCount) return fail();
    size_t rest = el.size() - pos;
    // After the interval count, exactly four elements per interval must remain, optionally
    // followed by the two defaults.
    if (rest != size_t(m) * 4 && rest != size_t(m) * 4 + 2) return fail();
    std::vector<TInterval> intervals;
    for (int32_t i = 0; i < m; ++i) {
        TInterval iv;
        if (!ParseInt(el[pos], iv.from) || !ParseInt(el[pos + 1], iv.to) ||
            !ParseFraction(el[pos + 2], iv.a) || !ParseFraction(el[pos + 3], iv.d))
            return fail();
        pos += 4;
        // With n == 0 every interval fails here, so the text must hold no intervals.
        if (iv.from < 0 || iv.to >= n || iv.from > iv.to) return fail();
        // With a single key time, the interval 0..0 is kept.
        if (iv.from == iv.to && n > 1) continue;  // empty interval: dropped
        ClampFractions(iv.a, iv.d);
        intervals.push_back(iv);
    }
    long double da = m_defaultA, dd = m_defaultD;
    // The defaults are present only in the 4m+2 case checked above, so pos + 1 is in range.
    if (pos < el.size()) {
        if (!ParseFraction(el[pos], da) || !ParseFraction(el[pos + 1], dd)) return fail();
        ClampFractions(da, dd);
    }
    m_keyTimes = std::move(times);
    m_intervals = std::move(intervals);
    m_defaultA = da;
    m_defaultD = dd;
}

void TSpeedStorage::SetDefaults(long double a, long double d) {
    ClampFractions(a, d);
    m_defaultA = a;
    m_defaultD = d;
}

void TSpeedStorage::SetInterval(int32_t i, long double a, long double d) {
    ClampFractions(a, d);
    m_intervals[size_t(i)].a = a;
    m_intervals[size_t(i)].d = d;
}

void TSpeedStorage::AddKeyTime(int32_t t) {
    // upper_bound places a duplicate time after its equals, so the times stay sorted.
    auto it = std::upper_bound(m_keyTimes.begin(), m_keyTimes.end(), t);
    auto i = int32_t(it - m_keyTimes.begin());
    size_t before = m_keyTimes.size();
    m_keyTimes.insert(it, t);
    // Going from one time to two creates the first interval, 0..1, with the defaults.
    if (before == 1) {
        m_intervals.push_back({0, 1, m_defaultA, m_defaultD});
    } else if (before > 1) {
        // Appending at the end stretches the last interval: times 0,5,9 with interval 0..2, plus
        // 12, give 0..3.
        if (i == int32_t(before)) {
            if (!m_intervals.empty()) m_intervals.back().to = i;
        } else {
            // i == 0 shifts the bounds above 0: the first interval now also spans the new point.
            int32_t above = i == 0 ? 0 : i - 1;
            // Inserting at i = 2 into 0,5,9 gives above = 1, so bounds from 2 up move by one;
            // interval 1..2 becomes 1..3 and covers the new time.
            for (auto& iv : m_intervals) {
                if (iv.from > above) ++iv.from;
                if (iv.to > above) ++iv.to;
            }
        }
    }
    Changed();
}

// Only the first equal time is removed. An absent time changes nothing and does not call OnChange.
void TSpeedStorage::RemoveKeyTime(int32_t t) {
    auto it = std::find(m_keyTimes.begin(), m_keyTimes.end(), t);
    if (it == m_keyTimes.end()) return;
    auto b = int32_t(it - m_keyTimes.begin());
    if (m_keyTimes.size() >= 2) {
        // s is the interval starting at the removed index b, and e is the one ending there.
        auto s = std::find_if(m_intervals.begin(), m_intervals.end(),
                              [&](const TInterval& iv) { return iv.from == b; });
        auto e = std::find_if(m_intervals.begin(), m_intervals.end(),
                              [&](const TInterval& iv) { return iv.to == b; });
        auto shiftDown = [&] {
            for (auto& iv : m_intervals) {
                if (iv.from > b) --iv.from;
                if (iv.to > b) --iv.to;
            }
        };
        bool hasS = s != m_intervals.end(), hasE = e != m_intervals.end();
        if (hasE && !hasS) {
            // Later intervals shift down too, so that no bound points past the key times.
            if (--e->to == e->from) m_intervals.erase(e);
            shiftDown();
        } else if (hasS && !hasE) {
            shiftDown();
            // s->from equals b, so the shift leaves its start alone and lowers its end; it is
            // erased if it becomes empty.
            if (s->to == s->from) m_intervals.erase(s);
        } else if (hasS && hasE) {
            shiftDown();
            // e keeps its start and acceleration and takes the deceleration of the interval that
            // followed it.
            e->d = s->d;
            m_intervals.erase(s);
        } else {
            shiftDown();
        }
    } else {
        // With a single key time, no interval can remain.
        m_intervals.clear();
    }
    // The time is erased only after the index work, which uses b as the old position.
    m_keyTimes.erase(m_keyTimes.begin() + b);
    Changed();
}

bool TSpeedStorage::SetKeyTimes(const std::vector<int32_t>& times) {
    // The new times replace the old ones as given, without sorting.
    if (times.size() != m_keyTimes.size()) return false;
    m_keyTimes = times;
    return true;
}

void TSpeedStorage::Rebuild(const std::vector<int32_t>& times) {
    m_keyTimes = times;
    // Sorted first, so the single interval spans the earliest to the latest time.
    std::sort(m_keyTimes.begin(), m_keyTimes.end());
    m_intervals.clear();
    if (m_keyTimes.size() >= 2)
        m_intervals.push_back({0, int32_t(m_keyTimes.size() - 1), m_defaultA, m_defaultD});
}

// With D = 10, S = 0, E = 30, a = 0.2 and d = 0.8: T1 = T3 = 2, T2 = 6 and h = 1.875. The value is
// 3.75 at x = 2, 26.25 at x = 8 and 30 at x = 10.
double SmoothValue(double D, double S, double E, long double a, long double d, double x) {
    double T1 = double(a) * D;
    double T3 = (1 - double(d)) * D;
    double T2 = D - T1 - T3;
    double T = T1 + T2 + T3;
    // The ease phases move h·T1 and h·T3, and the middle moves 2h·T2, so h = (E−S)/(T+T2) makes
    // the total E−S. A zero duration gives h = 0.
    double h = (T > 0 && T2 + T != 0) ? (E - S) / (T2 + T) : 0;
    double v = 2 * h;
    if (x <= 0) return S;
    // When T1 is 0 this test is false, so there is no division by zero; likewise the last branch
    // is reached only with T3 > 0.
    if (x < T1) return S + h * T1 * (x / T1) * (x / T1);
    if (x <= T1 + T2) return S + h * T1 + v * (x - T1);
    if (x >= T) return E;
    double r = 1 - (x - T1 - T2) / T3;
    return S + h * (T1 + 2 * T2) + h * T3 * (1 - r * r);
}

}  // namespace vix
