// Points, rectangles, vectors, a 3×3 matrix and a three-byte colour: the plain values every
// folder above base passes around (pictures, slide objects, drawers, package tools).
//
// Float operators evaluate component by component in the order written (a + b·k is a.x + b.x·k
// for each component), so code that hit-tests or places pixels gets the same bits wherever it
// is written with them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vix {

struct TPoint {
    int x = 0;
    int y = 0;
    bool operator==(const TPoint&) const = default;
};

// Integer pixels; right and bottom exclusive. Empty when left >= right or top >= bottom.
struct TRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static TRect FromSize(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    TRect Intersect(const TRect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    // The smallest rectangle holding both; an empty side does not count.
    TRect Union(const TRect& o) const {
        if (IsEmpty()) return o;
        if (o.IsEmpty()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    TRect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const TRect&) const = default;
};

struct TVec2 {
    float x = 0, y = 0;
    bool operator==(const TVec2&) const = default;
};
inline TVec2 operator+(TVec2 a, TVec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline TVec2 operator-(TVec2 a, TVec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline TVec2 operator*(TVec2 a, float k) {
    return {a.x * k, a.y * k};
}

// x right, y down, z into the screen (depth; the software drawer ignores it).
struct TVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const TVec3&) const = default;
};
inline TVec3 operator+(TVec3 a, TVec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline TVec3 operator-(TVec3 a, TVec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline TVec3 operator*(TVec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline float Dot(TVec3 a, TVec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline TVec3 Cross(TVec3 a, TVec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A 3×3 matrix of rows; vectors are rows multiplied from the left, so a * b applies a first.
struct TMat3 {
    TVec3 r[3];
    static TMat3 Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }
    bool operator==(const TMat3& o) const {
        return r[0] == o.r[0] && r[1] == o.r[1] && r[2] == o.r[2];
    }
};
inline TMat3 operator*(const TMat3& a, const TMat3& b) {
    TMat3 m;
    for (int i = 0; i < 3; ++i) m.r[i] = b.r[0] * a.r[i].x + b.r[1] * a.r[i].y + b.r[2] * a.r[i].z;
    return m;
}
inline float Determinant(const TMat3& m) {
    return Dot(m.r[0], Cross(m.r[1], m.r[2]));
}

// A colour in memory order blue, green, red.
struct TColor3 {
    uint8_t b = 0, g = 0, r = 0;
    // From a Windows colour value 0x00BBGGRR (red in the low byte), as show data stores them.
    static TColor3 FromWindows(uint32_t c) {
        return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    }
    // 0xAARRGGBB with full alpha.
    uint32_t Opaque() const { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
    bool operator==(const TColor3&) const = default;
};

}  // namespace vix
