// Pixel formats named by short texts ("A8R8G8B8"), one interned object per name, and the row
// converters between them. The registry is process-wide and thread-safe; formats and converters
// live until the program ends, so the pointers handed out never dangle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/object.h"

namespace vix {

enum class TComponentKind : uint8_t { X = 0, R = 1, G = 2, B = 3, A = 4 };

struct TFormatComponent {
    TComponentKind kind;
    uint8_t bits;
    bool operator==(const TFormatComponent&) const = default;
};
// Least significant component first (the reverse of the order of the name).
using TConvertFormat = std::vector<TFormatComponent>;

class TPixelFormat : public TCommonObject {
public:
    virtual const std::string& Name() const = 0;
};

class TCommonPixelFormat : public TPixelFormat {
public:
    // Parses the name: a letter starts a component, a run of digits closes it with its bit count.
    explicit TCommonPixelFormat(std::string name);

    const std::string& Name() const override { return m_name; }
    const TConvertFormat& Components() const { return m_components; }
    int TotalBits() const { return m_totalBits; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    bool IsBitPacked() const { return m_bitPacked; }
    bool HasAlpha() const { return m_hasAlpha; }
    // Index of the first component of the kind in storage order, or -1.
    int IndexOf(TComponentKind kind) const;
    // Bit position and width of the component of that kind (width 0 when absent).
    void FieldOf(TComponentKind kind, int& shift, int& bits) const;

private:
    std::string m_name;
    TConvertFormat m_components;
    int m_totalBits = 0;
    int m_bytesPerPixel = 0;
    bool m_bitPacked = false;
    bool m_hasAlpha = false;
};

using PixelFormat = const TCommonPixelFormat*;

// The registry's object for the name, created on first use. Never null.
PixelFormat PixelFormatByName(std::string_view name);

// The formats the program works with most.
PixelFormat FormatY8();
PixelFormat FormatA8();
PixelFormat FormatR8G8B8();    // memory B, G, R
PixelFormat FormatA8R8G8B8();  // memory B, G, R, A (0xAARRGGBB little-endian)
PixelFormat FormatX8B8G8R8();
PixelFormat FormatB8G8R8();  // memory R, G, B
PixelFormat FormatA8B8G8R8();
PixelFormat FormatB5G6R5();    // blue in the high bits
PixelFormat FormatB5G5R5X1();
PixelFormat FormatR5G6B5();    // blue in the low bits (Windows 16-bit bitmaps)
PixelFormat FormatX1R5G5B5();

// Converts rows of pixels from one format to another. Stateless after construction: one object
// serves every thread.
class TPixelConverter : public TCommonObject {
public:
    // count pixels from src (source format) to dst (destination format). Never touches memory
    // beyond count pixels on either side.
    virtual void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const = 0;

    // Typed entry points: the destination row of 1-, 2-, 3- or 4-byte elements starting at an
    // element index, the source at a byte offset.
    void ConvertRow8(uint8_t* dst, int index, const uint8_t* src, size_t offset, int count) const;
    void ConvertRow16(uint16_t* dst, int index, const uint8_t* src, size_t offset, int count) const;
    void ConvertRow24(uint8_t* dst, int index, const uint8_t* src, size_t offset, int count) const;
    void ConvertRow32(uint32_t* dst, int index, const uint8_t* src, size_t offset, int count) const;
};
class TConvertOperator : public TPixelConverter {};

// Cached converter for the pair (made on first use). Never null.
const TPixelConverter* FindConverter(PixelFormat destination, PixelFormat source);
// Stores a converter for the pair, replacing (and freeing) one already there.
void RegisterConverter(PixelFormat destination, PixelFormat source, OwnPtr<TPixelConverter> conv);

}  // namespace vix
