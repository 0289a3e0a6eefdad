/*
 * Builds a 256-entry lookup table from a contour curve. A record, or one of ten built-in records,
 * gives two end points and the inner control points, and Rebuild samples a Catmull-Rom spline
 * through them into the table. LoadRecord only stores points: LoadPreset follows it with Rebuild,
 * but after a direct LoadRecord the table changes only when Rebuild runs. FineTable widens the
 * finished table to 4096 entries by linear interpolation.
 */
#include "imaging/decor/curves.h"

#include <algorithm>
#include <cmath>

namespace vix {

namespace {

// Each: name length (LE32), the name, the point count (BE16), the points (x, y as BE16).
const std::vector<uint8_t> kPresetRecords[TCurvesData::kPresetCount] = {
    // 0 "Linear"
    {
        0x06, 0x00, 0x00, 0x00, 0x4C, 0x69, 0x6E, 0x65, 0x61, 0x72, 0x00, 0x02,
        0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF,
    },
    // 1 "Cone"
    {
        0x04, 0x00, 0x00, 0x00, 0x43, 0x6F, 0x6E, 0x65, 0x00, 0x03, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00,
    },
    // 2 "Cone - Inverted"
    {
        0x0F, 0x00, 0x00, 0x00, 0x43, 0x6F, 0x6E, 0x65, 0x20, 0x2D, 0x20, 0x49,
        0x6E, 0x76, 0x65, 0x72, 0x74, 0x65, 0x64, 0x00, 0x03, 0x00, 0x00, 0x00,
        0xFF, 0x00, 0x80, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF,
    },
    // 3 "Cove - Deep"
    {
        0x0B, 0x00, 0x00, 0x00, 0x43, 0x6F, 0x76, 0x65, 0x20, 0x2D, 0x20, 0x44,
        0x65, 0x65, 0x70, 0x00, 0x03, 0x00, 0x01, 0x00, 0x3F, 0x00, 0x94, 0x00,
        0x6E, 0x00, 0xC0, 0x00, 0xFF,
    },
    // 4 "Cove - Shallow"
    {
        0x0E, 0x00, 0x00, 0x00, 0x43, 0x6F, 0x76, 0x65, 0x20, 0x2D, 0x20, 0x53,
        0x68, 0x61, 0x6C, 0x6C, 0x6F, 0x77, 0x00, 0x03, 0x00, 0x00, 0x00, 0x7F,
        0x00, 0x53, 0x00, 0xAE, 0x00, 0x80, 0x00, 0xFF,
    },
    // 5 "Gaussian"
    {
        0x08, 0x00, 0x00, 0x00, 0x47, 0x61, 0x75, 0x73, 0x73, 0x69, 0x61, 0x6E,
        0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x0B, 0x00, 0x71,
        0x00, 0x3F, 0x00, 0x92, 0x00, 0xC2, 0x00, 0xBF, 0x00, 0xF1, 0x00, 0xFF,
        0x00, 0xFF,
    },
    // 6 "Half Round"
    {
        0x0A, 0x00, 0x00, 0x00, 0x48, 0x61, 0x6C, 0x66, 0x20, 0x52, 0x6F, 0x75,
        0x6E, 0x64, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x54,
        0x00, 0x51, 0x00, 0xB2, 0x00, 0xAD, 0x00, 0xEC, 0x00, 0xFF, 0x00, 0xFF,
    },
    // 7 "Ring"
    {
        0x04, 0x00, 0x00, 0x00, 0x52, 0x69, 0x6E, 0x67, 0x00, 0x04, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x56, 0x00, 0xFF, 0x00, 0xAC, 0x00, 0x00, 0x00, 0xFF,
        0x00, 0xFF,
    },
    // 8 "Ring - Double"
    {
        0x0D, 0x00, 0x00, 0x00, 0x52, 0x69, 0x6E, 0x67, 0x20, 0x2D, 0x20, 0x44,
        0x6F, 0x75, 0x62, 0x6C, 0x65, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x30, 0x00, 0xFF, 0x00, 0x69, 0x00, 0x00, 0x00, 0x9E, 0x00, 0xFD, 0x00,
        0xD6, 0x00, 0x01, 0x00, 0xFF, 0x00, 0xFF,
    },
    // 9 "Tooth"
    {
        0x05, 0x00, 0x00, 0x00, 0x54, 0x6F, 0x6F, 0x74, 0x68, 0x00, 0x05, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x01, 0x00,
        0xC1, 0x00, 0x7F, 0x00, 0xFF, 0x00, 0x00,
    },
};

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundHalfAway(double v) { return int32_t(std::floor(std::fabs(v) + 0.5)) * (v < 0 ? -1 : 1); }

}  // namespace

const std::vector<uint8_t>& TCurvesData::PresetRecord(int32_t index) {
    // Out-of-range indices are clamped, so -1 gives record 0 and 12 gives record 9.
    return kPresetRecords[size_t(std::clamp(index, 0, kPresetCount - 1))];
}

void TCurvesData::Reset() {
    m_name.clear();
    m_preset = 0;
    m_first = {0, 0};
    m_last = {255, 255};
    m_points.clear();
    // Identity table: entry i holds i.
    for (int i = 0; i < 256; ++i) m_table[size_t(i)] = uint8_t(i);
}

void TCurvesData::LoadPreset(int32_t index) {
    // Reset already fills the identity table, so no Rebuild is needed; m_preset is then set to -1
    // after Reset.
    if (index < 0 || index >= kPresetCount) {
        Reset();
        m_preset = -1;
        return;
    }
    const std::vector<uint8_t>& record = kPresetRecords[size_t(index)];
    // A record that fails to parse leaves the curve, the table and the preset index unchanged.
    if (LoadRecord(record.data(), record.size())) {
        m_preset = index;
        Rebuild();
    }
}

bool TCurvesData::LoadRecord(const uint8_t* data, size_t size) {
    size_t p = 0;
    // True when n more bytes remain; p never passes size, so size - p cannot wrap.
    auto need = [&](size_t n) { return n <= size - p; };
    if (!data || !need(4)) return false;
    uint32_t nameLength = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                          uint32_t(data[3]) << 24;
    p = 4;
    // Names longer than 999999 bytes are refused before any copy.
    if (nameLength > 999999 || !need(nameLength)) return false;
    std::string name(reinterpret_cast<const char*>(data + p), nameLength);
    p += nameLength;
    if (!need(2)) return false;
    // The point count is big-endian, unlike the little-endian name length.
    int count = data[p] << 8 | data[p + 1];
    p += 2;
    // At least the two end points are needed, and at most 255 points are allowed.
    if (count < 2 || count > 255 || !need(size_t(count) * 4)) return false;
    std::vector<TCurvePoint> points;
    for (int i = 0; i < count; ++i, p += 4) {
        TCurvePoint pt{data[p] << 8 | data[p + 1], data[p + 2] << 8 | data[p + 3]};
        // Each coordinate is built from two unsigned bytes, so only the upper bound needs
        // checking.
        if (pt.x > 255 || pt.y > 255) return false;
        points.push_back(pt);
    }
    // State is replaced only after the whole record has parsed, so a failure part-way leaves the
    // curve as it was. The first and last points become the fixed ends and the rest the inner
    // points.
    m_name = std::move(name);
    m_first = points.front();
    m_last = points.back();
    m_points.assign(points.begin() + 1, points.end() - 1);
    return true;
}

void TCurvesData::Rebuild() {
    // An inner point with the same x as the point kept before it is dropped, so no inner segment
    // has zero width in x; the last point is added without this check.
    std::vector<TCurvePoint> cp{m_first};
    for (const TCurvePoint& pt : m_points)
        if (pt.x != cp.back().x) cp.push_back(pt);
    cp.push_back(m_last);
    const int n = int(cp.size()) - 1;
    // Outside the list the end points are repeated, giving the first and last segments their
    // missing neighbours.
    auto at = [&](int j) { return cp[size_t(std::clamp(j, 0, n))]; };
    // Segment j runs from cp[j] to cp[j+1] and is sampled at 1001 evenly spaced t. Each sample
    // writes its rounded y at its rounded x, so later samples and later segments overwrite earlier
    // ones at the same entry. Example with ends (0,0) and (255,255): both axes get coefficients
    // -255, 382.5, 127.5 and 0, and t = 0.5 gives 127.5, so entry 128 holds 128.
    for (int j = 0; j < n; ++j) {
        const TCurvePoint q[4] = {at(j - 1), at(j), at(j + 1), at(j + 2)};
        // The Catmull-Rom basis: coefficients of t³, t², t and 1 for each axis.
        auto coeffs = [&](auto axis, double c[4]) {
            double p0 = axis(q[0]), p1 = axis(q[1]), p2 = axis(q[2]), p3 = axis(q[3]);
            c[0] = 0.5 * (-p0 + 3 * p1 - 3 * p2 + p3);
            c[1] = 0.5 * (2 * p0 - 5 * p1 + 4 * p2 - p3);
            c[2] = 0.5 * (-p0 + p2);
            c[3] = p1;
        };
        double cx[4], cy[4];
        coeffs([](const TCurvePoint& pt) { return double(pt.x); }, cx);
        coeffs([](const TCurvePoint& pt) { return double(pt.y); }, cy);
        for (int step = 0; step <= 1000; ++step) {
            // Evaluated at each step rather than by running differences: the same curve
            // without the drift that could tip a value across a rounding edge.
            double t = step / 1000.0;
            double x = ((cx[0] * t + cx[1]) * t + cx[2]) * t + cx[3];
            double y = ((cy[0] * t + cy[1]) * t + cy[2]) * t + cy[3];
            int xi = std::clamp(RoundHalfAway(x), 0, 255), yi = std::clamp(RoundHalfAway(y), 0, 255);
            m_table[size_t(xi)] = uint8_t(yi);
        }
    }
    // Entries left of the first point take its y, and entries from the last point onward take the
    // last point's y, whatever the spline wrote there.
    for (int k = 0; k < m_first.x; ++k) m_table[size_t(k)] = uint8_t(m_first.y);
    for (int k = m_last.x; k < 256; ++k) m_table[size_t(k)] = uint8_t(m_last.y);
    // Last of all, every control point is pinned to its exact y, overriding rounding in the
    // samples.
    for (const TCurvePoint& pt : cp) m_table[size_t(pt.x)] = uint8_t(pt.y);
}

std::array<uint8_t, 4096> TCurvesData::FineTable() const {
    std::array<uint8_t, 4096> out{};
    const float up = 16.058823f, down = 0.062271062f;  // 4095 / 255 and back
    for (int j = 0; j < 4096; ++j) {
        // p is the lower coarse entry around fine index j and q the upper one. The weights (q·up -
        // j) and (j - p·up) sum to up, which down scales back to 1. Example: j = 16 gives p = 0
        // and q = 1 with weights of about 0.06 and 16, so the result is about 0.004·T[0] +
        // 0.996·T[1].
        int p = int(float(j) * 255.0f / 4095.0f);
        p = std::clamp(p, 0, 255);
        int q = std::min(p + 1, 255);
        if (p == q) {
            // The last entry: the interpolation's two weights both vanish there.
            out[size_t(j)] = m_table[255];
            continue;
        }
        float v = (float(m_table[size_t(p)]) * (float(q) * up - float(j)) +
                   float(m_table[size_t(q)]) * (float(j) - float(p) * up)) *
                  down;
        // Rounded half away from zero and clamped to a byte.
        out[size_t(j)] = uint8_t(std::clamp(RoundHalfAway(v), 0, 255));
    }
    return out;
}

}  // namespace vix
