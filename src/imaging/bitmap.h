// The bitmap classes: the abstract TBitmap with its row-access contract, TDirectBitmap (owns its
// pixels), TSysBitmap (row pointers over memory owned elsewhere) with its views, and the
// replaceable factory every bitmap is created through.
//
// Memory: TDirectBitmap rows are top-down, each row 16-byte aligned and padded to a multiple of
// 16 bytes (the padding is never read as pixels). Bitmaps are not locked: one thread works on a
// bitmap at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/object.h"
#include "base/geometry.h"
#include "imaging/pixel_format.h"

namespace vix {

// Called with a fraction 0..1; false asks the running operation to stop (not an error).
using TProgressCallback = std::function<bool(double fraction)>;

// Run-time class descriptors, so that callers can ask the factory and the image stores for a
// class of bitmap ("requested class") and get that class or one derived from it. nullptr means
// "any".
struct TBitmapClass {
    const char* name;
    const TBitmapClass* parent;
    // True when this class is `other` or derives from it.
    bool InheritsFrom(const TBitmapClass* other) const;
};
using BitmapClass = const TBitmapClass*;

class TBitmap : public TCommonObject {
public:
    static const TBitmapClass Class;
    virtual BitmapClass GetClass() const { return &Class; }

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    PixelFormat Format() const { return m_format; }
    int BytesPerPixel() const { return m_format->BytesPerPixel(); }

    TProgressCallback progress;
    // Calls the callback, or answers true when there is none.
    bool ReportProgress(double fraction) const { return progress ? progress(fraction) : true; }

    // A copy made by the factory for this bitmap's class, same format, pixels and callback.
    [[nodiscard]] virtual OwnPtr<TBitmap> Clone() const;
    // format null: own format; cls null: any; progress empty: own callback. Null when the
    // factory cannot make that class.
    [[nodiscard]] OwnPtr<TBitmap> CloneAs(PixelFormat format, BitmapClass cls,
                                          const TProgressCallback* progress = nullptr) const;

    // Copies up to count pixels of a row from column x into buffer + offset (buffer holds
    // bufferSize bytes), cut at the row's end. Returns the bytes written.
    virtual size_t GetPixels(uint8_t* buffer, size_t bufferSize, int count, int row, int x,
                             size_t offset) const = 0;
    // Typed reads: the element size must equal the format's bytes per pixel. index counts
    // elements; elements is the buffer's length in elements.
    size_t GetPixels8(uint8_t* buffer, size_t elements, size_t index, int count, int row, int x) const;
    size_t GetPixels16(uint16_t* buffer, size_t elements, size_t index, int count, int row, int x) const;
    size_t GetPixels24(uint8_t* buffer, size_t elements, size_t index, int count, int row, int x) const;
    size_t GetPixels32(uint32_t* buffer, size_t elements, size_t index, int count, int row, int x) const;

    // Direct row access for the storage classes; null when the class has none.
    virtual uint8_t* RowAddress(int y) const { return nullptr; }

    // Copies a rectangle from source (at source point) into this bitmap, converting formats.
    // dest is clipped to both bitmaps.
    virtual void CopyRect(const TRect& dest, const TBitmap& source, TPoint sourcePoint);

protected:
    TBitmap(int width, int height, PixelFormat format);
    void CheckTypedRead(int elementSize, size_t elements, size_t index, int count, int row, int x,
                        const char* what) const;

private:
    int m_width, m_height;
    PixelFormat m_format;
};

// Owns its pixels.
class TDirectBitmap : public TBitmap {
public:
    static const TBitmapClass Class;
    BitmapClass GetClass() const override { return &Class; }

    // clear = false leaves the pixels undefined (for decoders that write every pixel).
    TDirectBitmap(int width, int height, PixelFormat format, bool clear = true);
    ~TDirectBitmap() override;

    size_t GetPixels(uint8_t* buffer, size_t bufferSize, int count, int row, int x,
                     size_t offset) const override;
    uint8_t* RowAddress(int y) const override { return m_data + size_t(y) * m_stride; }
    uint8_t* PixelAddress(int row, int col) const;
    size_t Stride() const { return m_stride; }
    // colour is 0xAARRGGBB.
    void Fill(const TRect& rect, uint32_t colour);

private:
    uint8_t* m_data = nullptr;
    size_t m_stride = 0;
};

// Rows given by a pointer array (rows need not be contiguous or in order).
class TSysBitmap : public TBitmap {
public:
    static const TBitmapClass Class;
    BitmapClass GetClass() const override { return &Class; }

    TSysBitmap(int width, int height, std::vector<uint8_t*> rows, PixelFormat format);

    size_t GetPixels(uint8_t* buffer, size_t bufferSize, int count, int row, int x,
                     size_t offset) const override;
    uint8_t* RowAddress(int y) const override { return m_rows[size_t(y)]; }
    // Checked row access.
    uint8_t* ScanLine(int y) const;
    const std::vector<uint8_t*>& ScanLines() const { return m_rows; }
    void Fill(const TRect& rect, uint32_t colour);
    void CopyRect(const TRect& dest, const TBitmap& source, TPoint sourcePoint) override;

protected:
    TSysBitmap(int width, int height, PixelFormat format) : TBitmap(width, height, format) {}
    void SetRows(std::vector<uint8_t*> rows);

private:
    std::vector<uint8_t*> m_rows;
};

// A view over rows that belong to another object: the view takes that object over, or borrows
// rows that outlive it.
class TRefBitmap : public TSysBitmap {
public:
    static const TBitmapClass Class;
    BitmapClass GetClass() const override { return &Class; }

    TRefBitmap(int width, int height, std::vector<uint8_t*> rows, PixelFormat format,
               OwnPtr<TCommonObject> owner);
    TRefBitmap(int width, int height, std::vector<uint8_t*> rows, PixelFormat format);
    // A crop of source: the rectangle clipped to the bitmap; an empty result is an assertion.
    TRefBitmap(const TRect& rect, const TSysBitmap& source);

private:
    OwnPtr<TCommonObject> m_owner;
};

class TCropBitmap : public TRefBitmap {
public:
    static const TBitmapClass Class;
    BitmapClass GetClass() const override { return &Class; }
    using TRefBitmap::TRefBitmap;
};

// Row-pointer view over a TDirectBitmap: takes the bitmap over, or borrows one that outlives
// the view. A null bitmap is a programming error.
class TSysDirectWrapper : public TSysBitmap {
public:
    static const TBitmapClass Class;
    BitmapClass GetClass() const override { return &Class; }

    explicit TSysDirectWrapper(OwnPtr<TDirectBitmap> bitmap);
    explicit TSysDirectWrapper(TDirectBitmap& bitmap);
    TDirectBitmap* Direct() const { return m_direct; }

private:
    TDirectBitmap* m_direct;
    OwnPtr<TDirectBitmap> m_owned;  // set when the bitmap is ours
};

// Clips a copy into a target of tw x th from a source of sw x sh: dest (in the target) and
// sourcePoint are moved and cut so that both lie inside their bitmaps. False when nothing remains.
bool ClipCopyRect(int tw, int th, int sw, int sh, TRect& dest, TPoint& sourcePoint);

// The factory: a chain of handlers. A handler returns null when it cannot make the class; the
// chain then asks the handler added before it.
using TCreateBitmapHandler =
    std::function<OwnPtr<TBitmap>(int width, int height, PixelFormat format,
                                  const TProgressCallback& progress, const TBitmap* source,
                                  BitmapClass cls)>;

// A value: copies share nothing mutable, so any thread may use one. The program's services hold
// the chain the drawers' bitmaps come from; code without services uses the built-in one.
class TBitmapCreation {
public:
    // The built-in chain: row-pointer bitmaps over direct ones for "any" and the TSysBitmap
    // ancestry, direct bitmaps for TDirectBitmap.
    TBitmapCreation();
    // A chain that asks handler first, then this one.
    [[nodiscard]] TBitmapCreation With(TCreateBitmapHandler handler) const;
    // A new bitmap of the class (null = any), the source copied in when given; null when no
    // handler makes the class.
    [[nodiscard]] OwnPtr<TBitmap> Create(int width, int height, PixelFormat format,
                                         const TProgressCallback& progress, const TBitmap* source,
                                         BitmapClass cls) const;

private:
    std::vector<TCreateBitmapHandler> m_handlers;  // asked last to first
};
const TBitmapCreation& DefaultBitmapCreation();

// Create through a chain (the built-in one by default).
[[nodiscard]] OwnPtr<TBitmap> CreateBitmap(
    int width, int height, PixelFormat format, const TProgressCallback& progress,
    const TBitmap* source, BitmapClass cls,
    const TBitmapCreation& creation = DefaultBitmapCreation());
// CreateBitmap for TSysBitmap without source or callback.
[[nodiscard]] OwnPtr<TSysBitmap> NewSysBitmap(int width, int height, PixelFormat format);
// The same from the built-in chain without clearing the pixels: for callers that write every
// pixel right after (clearing a large picture costs about as much as copying it).
[[nodiscard]] OwnPtr<TSysBitmap> NewSysBitmapUncleared(int width, int height, PixelFormat format);

// Casts an owned bitmap to a subclass when it is one (the pointer moves only on success).
template <class T>
OwnPtr<T> OwnAs(OwnPtr<TBitmap>& p) {
    if (auto* t = dynamic_cast<T*>(p.get())) {
        (void)p.release();
        return OwnPtr<T>(t);
    }
    return nullptr;
}

}  // namespace vix
