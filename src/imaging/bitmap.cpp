/*
 * Implements the bitmap classes' run-time class chain, their pixel reads, clipped rectangle copies
 * that convert formats, fills, and the factory that makes bitmaps from a chain of handlers.
 * TDirectBitmap owns one padded block of pixels. TSysBitmap holds a vector of row pointers that
 * SetRows fills once, and its views point those rows into memory that another object owns. Both
 * kinds read pixels through CopyRowPixels. CopyRect first clips with ClipCopyRect, then copies row
 * by row, either from RowAddress or through a temporary row that GetPixels fills. Clone and
 * CloneAs go through CreateBitmap and TBitmapCreation::Create, which asks the handlers newest
 * first.
 */
#include "imaging/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exceptions.h"
#include "base/huge_pages.h"

namespace vix {

// Each descriptor names its parent, and TBitmap's null parent ends every chain: for example
// TCropBitmap leads to TRefBitmap, then TSysBitmap, then TBitmap.
const TBitmapClass TBitmap::Class{"TBitmap", nullptr};
const TBitmapClass TDirectBitmap::Class{"TDirectBitmap", &TBitmap::Class};
const TBitmapClass TSysBitmap::Class{"TSysBitmap", &TBitmap::Class};
const TBitmapClass TRefBitmap::Class{"TRefBitmap", &TSysBitmap::Class};
const TBitmapClass TCropBitmap::Class{"TCropBitmap", &TRefBitmap::Class};
const TBitmapClass TSysDirectWrapper::Class{"TSysDirectWrapper", &TSysBitmap::Class};

// Walks the parent links starting from this descriptor itself. A null other never matches, so it
// answers false, which is why callers test for a null "any" class before calling it.
bool TBitmapClass::InheritsFrom(const TBitmapClass* other) const {
    for (const TBitmapClass* c = this; c; c = c->parent)
        if (c == other) return true;
    return false;
}

namespace {
// Puts the run-time class name in front of the text, e.g. "TSysDirectWrapper" + ".GetPixels8 out
// of Bitmap.Size".
std::string Msg(const TBitmap& b, const char* text) { return std::string(b.GetClass()->name) + text; }
}  // namespace

// ---------------------------------------------------------------------------------------------
// TBitmap

TBitmap::TBitmap(int width, int height, PixelFormat format)
    : m_width(width), m_height(height), m_format(format) {
    // Later code relies on these bounds: it divides by bytes per pixel and clamps rows to Height()
    // - 1.
    VIX_ASSERT(width >= 1 && height >= 1 && format && format->BytesPerPixel() > 0,
               "Assertion failure");
}

// Keeps its own format and callback and asks for its own class. The result is null when no handler
// in the built-in chain makes that class.
OwnPtr<TBitmap> TBitmap::Clone() const { return CloneAs(nullptr, GetClass(), nullptr); }

OwnPtr<TBitmap> TBitmap::CloneAs(PixelFormat format, BitmapClass cls,
                                 const TProgressCallback* progressIn) const {
    // A null pointer or an empty function both fall back to this bitmap's own callback.
    const TProgressCallback& cb = progressIn && *progressIn ? *progressIn : progress;
    // Passing this as the source makes the handler copy the pixels in through CopyRect, converting
    // them when the format differs.
    return CreateBitmap(m_width, m_height, format ? format : m_format, cb, this, cls);
}

void TBitmap::CheckTypedRead(int elementSize, size_t elements, size_t index, int count, int row,
                             int x, const char* what) const {
    VIX_ASSERT(BytesPerPixel() == elementSize, "Assertion failure");
    VIX_ASSERT(row >= 0 && row < m_height && x >= 0 && x < m_width,
               Msg(*this, (std::string(".") + what + " out of Bitmap.Size").c_str()));
    // This is the number of pixels the read can deliver before the row ends; a negative count
    // gives 0. Example: width 100, x 90, count 20 gives n = 10, so index + 10 must be at most
    // elements.
    const size_t n = size_t(std::max(0, std::min(count, m_width - x)));
    // index is tested first, so elements - index cannot wrap below zero.
    VIX_ASSERT(index <= elements && n <= elements - index,
               Msg(*this, (std::string(".") + what + " - Out of Pixel Buffer Bounds").c_str()));
}

size_t TBitmap::GetPixels8(uint8_t* buffer, size_t elements, size_t index, int count, int row,
                           int x) const {
    CheckTypedRead(1, elements, index, count, row, x, "GetPixels8");
    return GetPixels(buffer, elements, count, row, x, index);
}
size_t TBitmap::GetPixels16(uint16_t* buffer, size_t elements, size_t index, int count, int row,
                            int x) const {
    CheckTypedRead(2, elements, index, count, row, x, "GetPixels16");
    // Turns element counts into bytes: 256 elements with index 10 become bufferSize 512 and offset
    // 20.
    return GetPixels(reinterpret_cast<uint8_t*>(buffer), elements * 2, count, row, x, index * 2);
}
size_t TBitmap::GetPixels24(uint8_t* buffer, size_t elements, size_t index, int count, int row,
                            int x) const {
    CheckTypedRead(3, elements, index, count, row, x, "GetPixels24");
    // The buffer is in bytes, three per pixel, so both the length and the index are scaled by 3.
    return GetPixels(buffer, elements * 3, count, row, x, index * 3);
}
size_t TBitmap::GetPixels32(uint32_t* buffer, size_t elements, size_t index, int count, int row,
                            int x) const {
    CheckTypedRead(4, elements, index, count, row, x, "GetPixels32");
    // For example, elements 256 and index 10 become bufferSize 1024 and offset 40.
    return GetPixels(reinterpret_cast<uint8_t*>(buffer), elements * 4, count, row, x, index * 4);
}

namespace {

// Shared row reader of the storage classes.
size_t CopyRowPixels(const TBitmap& b, const uint8_t* rowStart, uint8_t* buffer, size_t bufferSize,
                     int count, int row, int x, size_t offset) {
    VIX_ASSERT(row >= 0 && row < b.Height() && x >= 0 && x < b.Width(),
               Msg(b, ".GetPixels (X,Y) out of Bitmap.Size"));
    // This check stops bufferSize - offset from wrapping in the unsigned subtraction below.
    VIX_ASSERT(offset <= bufferSize, Msg(b, ".GetPixels - Offset out of Bounds"));
    const size_t bpp = size_t(b.BytesPerPixel());
    const size_t fit = (bufferSize - offset) / bpp;
    // Takes the smallest of the count, the whole pixels that fit after offset, and the pixels left
    // in the row. Example: bufferSize 100, offset 10, 3 bytes per pixel gives fit 30; width 50
    // with x 40 leaves 10; count 20 gives n = 10, so 30 bytes are returned.
    const size_t n = std::min({size_t(std::max(count, 0)), fit, size_t(b.Width() - x)});
    // A count of zero or less returns 0 without asserting; only a positive count that gets nothing
    // fails.
    if (n == 0 && count > 0)
        VIX_ASSERT(false, Msg(b, ".GetPixels - Not Enought Pixel Buffer Space"));
    std::memcpy(buffer + offset, rowStart + size_t(x) * bpp, n * bpp);
    return n * bpp;
}

}  // namespace

// Clips to the target first, then to the source. A left or top edge cut on one side moves the
// matching edge on the other side. Example: target 100x100, source 30x30, dest left -10 top 5
// right 40 bottom 25, sp (0,0). This gives x 0, sx 10, w 40, which is cut to 30 - 10 = 20. The
// result is dest (0,5) of size 20x20 with sp (10,0).
bool ClipCopyRect(int tw, int th, int srcW, int srcH, TRect& dest, TPoint& sp) {
    // 64-bit so that no combination of caller values overflows.
    int64_t x = dest.left, y = dest.top;
    int64_t w = int64_t(dest.right) - dest.left, h = int64_t(dest.bottom) - dest.top;
    int64_t sx = sp.x, sy = sp.y;
    // Rejects copies that start past the target or end before it. Negative sizes that get past
    // this test are caught by the final w/h check.
    if (x >= tw || y >= th || x + w <= 0 || y + h <= 0) return false;
    if (x < 0) { sx -= x; w += x; x = 0; }
    if (y < 0) { sy -= y; h += y; y = 0; }
    w = std::min<int64_t>(w, tw - x);
    h = std::min<int64_t>(h, th - y);
    if (sx >= srcW || sy >= srcH || sx + w <= 0 || sy + h <= 0) return false;
    if (sx < 0) { x -= sx; w += sx; sx = 0; }
    if (sy < 0) { y -= sy; h += sy; sy = 0; }
    w = std::min<int64_t>(w, srcW - sx);
    h = std::min<int64_t>(h, srcH - sy);
    if (w <= 0 || h <= 0) return false;
    dest = TRect::FromSize(int(x), int(y), int(w), int(h));
    sp = {int(sx), int(sy)};
    return true;
}

void TBitmap::CopyRect(const TRect& destIn, const TBitmap& source, TPoint sp) {
    TRect dest = destIn;
    if (!ClipCopyRect(Width(), Height(), source.Width(), source.Height(), dest, sp)) return;
    // Progress is reported, and a false answer stops the copy, only when the target is a
    // TSysBitmap or derives from it. A stop leaves the rows already copied in place.
    const bool sysTarget = GetClass()->InheritsFrom(&TSysBitmap::Class);
    const bool same = Format() == source.Format();
    // The converter is looked up as (target, source) and turns w source pixels into target pixels.
    const TPixelConverter* conv = same ? nullptr : FindConverter(Format(), source.Format());
    const int w = dest.Width(), h = dest.Height();
    std::vector<uint8_t> temp;
    const size_t srcRowBytes = size_t(w) * size_t(source.BytesPerPixel());
    // temp holds one source row for sources that have no direct row access.
    if (!source.RowAddress(0) || !same) temp.resize(srcRowBytes);
    for (int r = 0; r < h; ++r) {
        if (sysTarget && !ReportProgress(double(r) / h)) return;
        uint8_t* dst = RowAddress(dest.top + r) + size_t(dest.left) * size_t(BytesPerPixel());
        const uint8_t* srcRow = source.RowAddress(0)
                                    ? source.RowAddress(sp.y + r) +
                                          size_t(sp.x) * size_t(source.BytesPerPixel())
                                    : nullptr;
        if (!srcRow) {
            // The clipping above keeps this read inside the source, so it delivers all w pixels.
            source.GetPixels(temp.data(), temp.size(), w, sp.y + r, sp.x, 0);
            srcRow = temp.data();
        }
        // memmove allows the source and target to overlap, such as a bitmap copied onto itself or
        // a view onto its parent.
        if (same)
            std::memmove(dst, srcRow, srcRowBytes);
        else
            conv->ConvertRow(dst, srcRow, w);
    }
    // This is reached only when no progress call asked the copy to stop.
    if (sysTarget) ReportProgress(1);
}

// ---------------------------------------------------------------------------------------------
// TDirectBitmap

TDirectBitmap::TDirectBitmap(int width, int height, PixelFormat format, bool clear)
    : TBitmap(width, height, format) {
    // Rounds the row up to a multiple of 16 bytes: width 10 at 3 bytes per pixel gives 30, rounded
    // to 32.
    m_stride = (size_t(width) * size_t(format->BytesPerPixel()) + 15) & ~size_t(15);
    const size_t bytes = m_stride * size_t(height);
    // If the multiplication wrapped, dividing back would not give height.
    VIX_ASSERT(bytes / m_stride == size_t(height), "Assertion failure");
    // Large pictures in huge pages: first-touch page faults otherwise cost more than decoding.
    m_data = static_cast<uint8_t*>(AllocateLarge(bytes));
    if (clear) std::memset(m_data, 0, bytes);
}

TDirectBitmap::~TDirectBitmap() { std::free(m_data); }

size_t TDirectBitmap::GetPixels(uint8_t* buffer, size_t bufferSize, int count, int row, int x,
                                size_t offset) const {
    // Clamping the row keeps the pointer inside the block; CopyRowPixels still asserts on the
    // unclamped row.
    return CopyRowPixels(*this, RowAddress(std::clamp(row, 0, Height() - 1)), buffer, bufferSize,
                         count, row, x, offset);
}

uint8_t* TDirectBitmap::PixelAddress(int row, int col) const {
    VIX_ASSERT(row >= 0 && row < Height() && col >= 0 && col < Width(), "Assertion failure");
    return RowAddress(row) + size_t(col) * size_t(BytesPerPixel());
}

// The rectangle is cut to the bitmap first, and an empty result writes nothing.
void TDirectBitmap::Fill(const TRect& rectIn, uint32_t colour) {
    const TRect rect = rectIn.Intersect({0, 0, Width(), Height()});
    if (rect.IsEmpty()) return;
    const unsigned b = colour & 255, g = (colour >> 8) & 255, r = (colour >> 16) & 255;
    uint8_t pattern[4];
    const int bpp = BytesPerPixel();
    switch (bpp) {
        // Grey is the plain average: r 255, g 128, b 0 gives 383 / 3 = 127.
        case 1: pattern[0] = uint8_t((b + g + r) / 3); break;
        case 2: {
            // Packs 5-6-5 for B5G6R5, otherwise 5-5-5. Example: r 255, g 128, b 0 in 5-6-5 gives
            // 31 << 11 | 32 << 5 = 0xFC00, stored low byte first as 0x00, 0xFC.
            const unsigned v = Format()->Name() == "B5G6R5"
                                   ? (b >> 3) | ((g >> 2) << 5) | ((r >> 3) << 11)
                                   : (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10);
            pattern[0] = uint8_t(v);
            pattern[1] = uint8_t(v >> 8);
            break;
        }
        case 3: pattern[0] = uint8_t(b); pattern[1] = uint8_t(g); pattern[2] = uint8_t(r); break;
        // Copies the colour's four bytes in host byte order.
        case 4: std::memcpy(pattern, &colour, 4); break;
        default: {
            // Wider formats: the generic converter from the 32-bit colour, row by row.
            std::vector<uint8_t> px(static_cast<size_t>(bpp));
            // Converts the single A8R8G8B8 pixel into the format, then writes it pixel by pixel
            // through the checked PixelAddress.
            FindConverter(Format(), FormatA8R8G8B8())
                ->ConvertRow(px.data(), reinterpret_cast<const uint8_t*>(&colour), 1);
            for (int y = rect.top; y < rect.bottom; ++y)
                for (int x = rect.left; x < rect.right; ++x)
                    std::memcpy(PixelAddress(y, x), px.data(), size_t(bpp));
            return;
        }
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint8_t* p = PixelAddress(y, rect.left);
        for (int x = rect.left; x < rect.right; ++x, p += bpp) std::memcpy(p, pattern, size_t(bpp));
    }
}

// ---------------------------------------------------------------------------------------------
// TSysBitmap and views

TSysBitmap::TSysBitmap(int width, int height, std::vector<uint8_t*> rows, PixelFormat format)
    : TBitmap(width, height, format) {
    // SetRows asserts that exactly Height() row pointers are given.
    SetRows(std::move(rows));
}

void TSysBitmap::SetRows(std::vector<uint8_t*> rows) {
    VIX_ASSERT(rows.size() == size_t(Height()), "Assertion failure");
    m_rows = std::move(rows);
}

// Unlike RowAddress, this checks y.
uint8_t* TSysBitmap::ScanLine(int y) const {
    VIX_ASSERT(y >= 0 && y < Height(), "Assertion failure");
    return m_rows[size_t(y)];
}

size_t TSysBitmap::GetPixels(uint8_t* buffer, size_t bufferSize, int count, int row, int x,
                             size_t offset) const {
    // The clamp keeps the vector index valid; CopyRowPixels asserts on the real row.
    return CopyRowPixels(*this, m_rows[size_t(std::clamp(row, 0, Height() - 1))], buffer,
                         bufferSize, count, row, x, offset);
}

void TSysBitmap::CopyRect(const TRect& dest, const TBitmap& source, TPoint sourcePoint) {
    // Delegates to TBitmap::CopyRect, so progress is reported because this class is a TSysBitmap.
    TBitmap::CopyRect(dest, source, sourcePoint);
}

void TSysBitmap::Fill(const TRect& rectIn, uint32_t colour) {
    const TRect rect = rectIn.Intersect({0, 0, Width(), Height()});
    if (rect.IsEmpty()) return;
    const size_t bpp = size_t(BytesPerPixel());
    uint8_t px[64] = {};
    // Turns the colour into the target format once; the result is the single pixel the pattern
    // starts from.
    if (bpp <= sizeof px)
        FindConverter(Format(), FormatA8R8G8B8())
            ->ConvertRow(px, reinterpret_cast<const uint8_t*>(&colour), 1);
    // One pattern of whole pixels (at most 3072 bytes), copied in chunks.
    const size_t w = size_t(rect.Width());
    // Limits the pattern to the rectangle's width or 3072 bytes, whichever is less, and never
    // below one pixel.
    const size_t patPixels = std::max<size_t>(1, std::min(w, 3072 / bpp));
    std::vector<uint8_t> pattern(patPixels * bpp);
    std::memcpy(pattern.data(), px, bpp);
    // Doubles the copied run each pass. Example: 4 bytes per pixel and width 1000 give 768 pattern
    // pixels, built as 1, 2, 4 ... 512, then 768.
    for (size_t have = 1; have < patPixels;) {
        const size_t n = std::min(have, patPixels - have);
        std::memcpy(pattern.data() + have * bpp, pattern.data(), n * bpp);
        have += n;
    }
    for (int y = rect.top; y < rect.bottom; ++y) {
        uint8_t* p = RowAddress(y) + size_t(rect.left) * bpp;
        // Each row is written in pattern-sized chunks: 768 pixels and then 232 for a width of
        // 1000.
        for (size_t done = 0; done < w;) {
            const size_t n = std::min(patPixels, w - done);
            std::memcpy(p + done * bpp, pattern.data(), n * bpp);
            done += n;
        }
    }
    // Reported once, after the whole fill; the answer is not used.
    ReportProgress(1);
}

// The owner is kept so that the memory behind the rows lives as long as the view; the second
// constructor only borrows.
TRefBitmap::TRefBitmap(int width, int height, std::vector<uint8_t*> rows, PixelFormat format,
                       OwnPtr<TCommonObject> owner)
    : TSysBitmap(width, height, std::move(rows), format), m_owner(std::move(owner)) {}

TRefBitmap::TRefBitmap(int width, int height, std::vector<uint8_t*> rows, PixelFormat format)
    : TSysBitmap(width, height, std::move(rows), format) {}

namespace {
// Asserts, naming the class, when the crop misses the bitmap.
TRect CheckedCrop(const TRect& rect, const TSysBitmap& source, const TBitmapClass& cls) {
    const TRect r = rect.Intersect({0, 0, source.Width(), source.Height()});
    VIX_ASSERT(!r.IsEmpty(), std::string(cls.name) + ".Create - Bitmap is Empty");
    return r;
}
}  // namespace

// The base constructor needs the width and height before the body runs, so the crop is worked out
// there as well as here.
TRefBitmap::TRefBitmap(const TRect& rect, const TSysBitmap& source)
    : TSysBitmap(CheckedCrop(rect, source, TRefBitmap::Class).Width(),
                 CheckedCrop(rect, source, TRefBitmap::Class).Height(), source.Format()) {
    const TRect r = CheckedCrop(rect, source, TRefBitmap::Class);
    std::vector<uint8_t*> rows(size_t(r.Height()));
    for (int y = 0; y < r.Height(); ++y)
        rows[size_t(y)] = source.RowAddress(r.top + y) + size_t(r.left) * size_t(BytesPerPixel());
    SetRows(std::move(rows));
}

namespace {
TDirectBitmap* CheckedDirect(TDirectBitmap* b) {
    VIX_ASSERT(b != nullptr, "TSysDirectWrapper.Create - Bitmap not Assigned");
    return b;
}
// The wrapper's rows alias the direct bitmap's block, padding excluded.
std::vector<uint8_t*> DirectRows(const TDirectBitmap& b) {
    std::vector<uint8_t*> rows(size_t(b.Height()));
    for (int y = 0; y < b.Height(); ++y) rows[size_t(y)] = b.RowAddress(y);
    return rows;
}
}  // namespace

// m_direct is declared before m_owned, so it reads bitmap.get() before the pointer is moved away.
TSysDirectWrapper::TSysDirectWrapper(OwnPtr<TDirectBitmap> bitmap)
    : TSysBitmap(CheckedDirect(bitmap.get())->Width(), bitmap->Height(), bitmap->Format()),
      m_direct(bitmap.get()),
      m_owned(std::move(bitmap)) {
    SetRows(DirectRows(*m_direct));
}

// Borrows the bitmap, which must outlive the wrapper.
TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap& bitmap)
    : TSysBitmap(bitmap.Width(), bitmap.Height(), bitmap.Format()), m_direct(&bitmap) {
    SetRows(DirectRows(bitmap));
}

// ---------------------------------------------------------------------------------------------
// Factory

namespace {

OwnPtr<TBitmap> DirectHandler(int w, int h, PixelFormat f, const TProgressCallback& progress,
                              const TBitmap* source, BitmapClass cls) {
    // Serves only an explicit request for TDirectBitmap or a class derived from it.
    if (!cls || !cls->InheritsFrom(&TDirectBitmap::Class)) return nullptr;
    // Clearing is skipped when a source will be copied in over the pixels.
    OwnPtr<TBitmap> b = MakeOwn<TDirectBitmap>(w, h, f, source == nullptr);
    b->progress = progress;
    // The full rectangle is cut to the source's size by ClipCopyRect.
    if (source) b->CopyRect({0, 0, w, h}, *source, {0, 0});
    return b;
}

// The row-pointer handler: asked first, serves "any" and TSysDirectWrapper's ancestry.
OwnPtr<TBitmap> WrapperHandler(int w, int h, PixelFormat f, const TProgressCallback& progress,
                               const TBitmap* source, BitmapClass cls) {
    // Serves null and every class the wrapper derives from: TSysDirectWrapper, TSysBitmap and
    // TBitmap.
    if (cls && !TSysDirectWrapper::Class.InheritsFrom(cls)) return nullptr;
    OwnPtr<TBitmap> b =
        MakeOwn<TSysDirectWrapper>(MakeOwn<TDirectBitmap>(w, h, f, source == nullptr));
    b->progress = progress;
    if (source) b->CopyRect({0, 0, w, h}, *source, {0, 0});
    return b;
}

}  // namespace

// Since the chain is asked from the end, WrapperHandler answers before DirectHandler.
TBitmapCreation::TBitmapCreation() : m_handlers{DirectHandler, WrapperHandler} {}

// Works on a copy, so this chain is left unchanged and the new handler is asked first.
TBitmapCreation TBitmapCreation::With(TCreateBitmapHandler handler) const {
    TBitmapCreation chain = *this;
    chain.m_handlers.push_back(std::move(handler));
    return chain;
}

OwnPtr<TBitmap> TBitmapCreation::Create(int width, int height, PixelFormat format,
                                        const TProgressCallback& progress, const TBitmap* source,
                                        BitmapClass cls) const {
    // The newest handler comes first, and the first bitmap that is not null wins.
    for (auto it = m_handlers.rbegin(); it != m_handlers.rend(); ++it)
        if (OwnPtr<TBitmap> b = (*it)(width, height, format, progress, source, cls)) return b;
    return nullptr;
}

const TBitmapCreation& DefaultBitmapCreation() {
    // A function-local static is built once, and C++ makes that first build thread-safe.
    static const TBitmapCreation chain;
    return chain;
}

OwnPtr<TBitmap> CreateBitmap(int width, int height, PixelFormat format,
                             const TProgressCallback& progress, const TBitmap* source,
                             BitmapClass cls, const TBitmapCreation& creation) {
    return creation.Create(width, height, format, progress, source, cls);
}

OwnPtr<TSysBitmap> NewSysBitmap(int width, int height, PixelFormat format) {
    // The built-in chain answers with a TSysDirectWrapper. OwnAs takes ownership only when the
    // cast succeeds.
    OwnPtr<TBitmap> b = CreateBitmap(width, height, format, {}, nullptr, &TSysBitmap::Class);
    auto r = OwnAs<TSysBitmap>(b);
    VIX_ASSERT(r != nullptr, "Invalid Combination Of Bitmap Parameters");
    return r;
}

OwnPtr<TSysBitmap> NewSysBitmapUncleared(int width, int height, PixelFormat format) {
    // Bypasses the chain and builds the same wrapper over an uncleared direct bitmap, with no
    // callback.
    return MakeOwn<TSysDirectWrapper>(MakeOwn<TDirectBitmap>(width, height, format, false));
}

}  // namespace vix
