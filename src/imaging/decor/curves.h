// Contour curves: a lookup table over 0..255 drawn through control points with Catmull-Rom
// segments. Shadows shape their blurred edge through one of ten built-in presets.
//
// Threads: a curve belongs to one shadow maker; no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vix {

struct TCurvePoint {
    int32_t x = 0, y = 0;  // 0..255
    bool operator==(const TCurvePoint&) const = default;
};

class TCurvesData {
public:
    static constexpr int kPresetCount = 10;

    TCurvesData() { Reset(); }

    // The identity: (0, 0) to (255, 255), no points between, preset 0.
    void Reset();
    // One of the built-in presets. Any other index gives the identity (with preset index −1):
    // keeping whatever curve came before would make one key's shadow depend on what was made
    // before it.
    void LoadPreset(int32_t index);
    // Reads a contour record (name length LE32, name, point count BE16, points as BE16 pairs);
    // false, leaving the curve as it was, when the record is damaged.
    bool LoadRecord(const uint8_t* data, size_t size);
    // Redraws the table through the points.
    void Rebuild();

    uint8_t Lookup(int i) const { return m_table[size_t(i & 0xFF)]; }
    const std::array<uint8_t, 256>& Table() const { return m_table; }
    int32_t PresetIndex() const { return m_preset; }
    const std::string& Name() const { return m_name; }

    // The 4096-entry table the blur's second pass maps its fine values through.
    std::array<uint8_t, 4096> FineTable() const;

    // The built-in record of a preset (0..9).
    static const std::vector<uint8_t>& PresetRecord(int32_t index);

private:
    std::string m_name;
    int32_t m_preset = 0;
    std::array<uint8_t, 256> m_table{};
    TCurvePoint m_first, m_last;
    std::vector<TCurvePoint> m_points;  // between the first and the last
};

}  // namespace vix
