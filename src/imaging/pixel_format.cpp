/*
 * Parses pixel-format names into component layouts, keeps one format object per name, and looks up
 * or builds row converters between pairs of formats. A name such as "A8R8G8B8" becomes a list of
 * kind and width components stored least significant first, from which the bit total, byte size,
 * bit-packing flag and alpha flag follow. Formats and converters share one registry guarded by one
 * mutex. FindConverter returns a cached converter or makes one on first request: a plain copy for
 * the same format, a per-field lookup-table converter when either side is bit-packed, and a byte
 * shuffle otherwise. Ten hand-written converters for common pairs are stored when the registry is
 * built, so those pairs never get a generic one.
 */
#include "imaging/pixel_format.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/exceptions.h"

namespace vix {

// ---------------------------------------------------------------------------------------------
// Formats

TCommonPixelFormat::TCommonPixelFormat(std::string name) : m_name(std::move(name)) {
    // Components collect here in the order the name lists them; open means a letter has been seen
    // and is waiting for its digits, and bits stays -1 until the first digit arrives.
    TConvertFormat named;
    bool open = false;
    TComponentKind kind = TComponentKind::X;
    int bits = -1;
    // Emits the pending component only when it has at least one digit, capping the width at 32. A
    // letter with no digits, as the R in "RG8", is dropped, because the next letter overwrites
    // kind without closing.
    auto close = [&] {
        if (open && bits >= 0) named.push_back({kind, uint8_t(std::min(bits, 32))});
        open = false;
        bits = -1;
    };
    for (char c : m_name) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            // Digits before any letter, or after a non-letter has closed the component, belong to
            // nothing and are skipped.
            if (!open) continue;
            // Decimal accumulation starting from -1: the first digit turns max(-1, 0) into 0
            // before adding, so "12" gives 0*10+1 and then 1*10+2 = 12; anything above 32 is
            // pinned at 32 as it grows.
            bits = std::max(bits, 0) * 10 + (c - '0');
            if (bits > 32) bits = 32;
            continue;
        }
        // A non-digit after digits finishes the current component before the character itself is
        // examined, so "R5G6B5" yields R5, G6 and B5 in turn.
        if (bits >= 0) close();
        switch (std::toupper(static_cast<unsigned char>(c))) {
            case 'R': kind = TComponentKind::R; open = true; break;
            case 'G': kind = TComponentKind::G; open = true; break;
            case 'B': kind = TComponentKind::B; open = true; break;
            case 'A':
            // Y is stored with the alpha kind, so a name containing Y reports HasAlpha and matches
            // A fields in the converters.
            case 'Y': kind = TComponentKind::A; open = true; break;
            case 'X': kind = TComponentKind::X; open = true; break;
            default: break;  // other characters are skipped
        }
    }
    close();
    // Reversed so the last-named component sits at bit 0: "A8R8G8B8" is stored as B8, G8, R8, A8.
    m_components.assign(named.rbegin(), named.rend());
    for (const auto& c : m_components) {
        m_totalBits += c.bits;
        // Only non-padding components decide bit packing: "X1R5G5B5" is packed because of its
        // 5-bit fields, while "X8B8G8R8" is not.
        if (c.kind != TComponentKind::X && c.bits % 8 != 0) m_bitPacked = true;
        if (c.kind == TComponentKind::A) m_hasAlpha = true;
    }
    // Bytes are rounded up from bits: 16 bits give 15/8+1 = 2, 24 give 3, and a name with no
    // components gives 0.
    m_bytesPerPixel = m_totalBits > 0 ? (m_totalBits - 1) / 8 + 1 : 0;
}

int TCommonPixelFormat::IndexOf(TComponentKind kind) const {
    for (size_t i = 0; i < m_components.size(); ++i)
        if (m_components[i].kind == kind) return int(i);
    return -1;
}

// The shift is the sum of the widths below the first matching component: in "A8R8G8B8" red is at
// shift 16 with width 8, and in "R5G6B5" green is at shift 5 with width 6.
void TCommonPixelFormat::FieldOf(TComponentKind kind, int& shift, int& bits) const {
    shift = 0;
    bits = 0;
    int pos = 0;
    for (const auto& c : m_components) {
        if (c.kind == kind) {
            shift = pos;
            bits = c.bits;
            return;
        }
        pos += c.bits;
    }
}

// ---------------------------------------------------------------------------------------------
// Converters

void TPixelConverter::ConvertRow8(uint8_t* dst, int index, const uint8_t* src, size_t offset,
                                  int count) const {
    // The typed entry points only turn an element index and a byte offset into byte pointers, then
    // hand over to the virtual ConvertRow.
    ConvertRow(dst + index, src + offset, count);
}
void TPixelConverter::ConvertRow16(uint16_t* dst, int index, const uint8_t* src, size_t offset,
                                   int count) const {
    // Pointer arithmetic on uint16_t advances two bytes per index step; the 32-bit variant below
    // advances four.
    ConvertRow(reinterpret_cast<uint8_t*>(dst + index), src + offset, count);
}
void TPixelConverter::ConvertRow24(uint8_t* dst, int index, const uint8_t* src, size_t offset,
                                   int count) const {
    // There is no 3-byte integer type, so the index is multiplied by 3 by hand.
    ConvertRow(dst + size_t(index) * 3, src + offset, count);
}
void TPixelConverter::ConvertRow32(uint32_t* dst, int index, const uint8_t* src, size_t offset,
                                   int count) const {
    ConvertRow(reinterpret_cast<uint8_t*>(dst + index), src + offset, count);
}

namespace {

// Copies rows unchanged; it is chosen when source and destination are the same format object, and
// memmove copes with overlapping rows.
class TDirectConvertor final : public TConvertOperator {
public:
    explicit TDirectConvertor(int bpp) : m_bpp(bpp) {}
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        if (count > 0) std::memmove(dst, src, size_t(count) * size_t(m_bpp));
    }

private:
    int m_bpp;
};

// Byte shuffle: each destination byte is a source byte or a constant.
class TByteConvertor final : public TConvertOperator {
public:
    // Builds one step per destination byte by finding the same component kind in the source.
    // Example: destination A8R8G8B8 (bytes B, G, R, A) from B8G8R8 (bytes R, G, B) gives source
    // bytes 2, 1, 0 and the constant 255 for the missing alpha.
    TByteConvertor(PixelFormat dst, PixelFormat src)
        : m_dstBpp(dst->BytesPerPixel()), m_srcBpp(src->BytesPerPixel()) {
        // Destination bytes that no component covers keep the constant 0.
        m_plan.assign(size_t(m_dstBpp), {-1, 0});
        int dpos = 0;
        for (const auto& dc : dst->Components()) {
            int sshift = 0, sbits = 0;
            // Padding components are never looked up, so their bytes are written as 0.
            if (dc.kind != TComponentKind::X) src->FieldOf(dc.kind, sshift, sbits);
            const int nbytes = dc.bits / 8;
            for (int b = 0; b < nbytes; ++b) {
                const int di = dpos / 8 + b;
                if (di >= m_dstBpp) break;
                // Only whole source bytes are taken; where the source field is narrower or absent,
                // the remaining destination bytes get 255 for alpha and 0 for colour.
                if (sbits > 0 && b < sbits / 8) {
                    m_plan[size_t(di)] = {sshift / 8 + b, 0};
                } else {
                    m_plan[size_t(di)] = {-1, uint8_t(dc.kind == TComponentKind::A ? 255 : 0)};
                }
            }
            dpos += dc.bits;
        }
    }
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        for (int i = 0; i < count; ++i) {
            for (int b = 0; b < m_dstBpp; ++b) {
                const auto& p = m_plan[size_t(b)];
                dst[b] = p.source >= 0 ? src[p.source] : p.constant;
            }
            dst += m_dstBpp;
            src += m_srcBpp;
        }
    }

private:
    struct Step {
        int source;  // byte index in the source pixel, or -1 for the constant
        uint8_t constant;
    };
    std::vector<Step> m_plan;
    int m_dstBpp, m_srcBpp;
};

// Bit-packed formats: every component through a lookup table from its source width.
class TBitConvertor final : public TConvertOperator {
public:
    // Handles fields that are not whole bytes: each pixel is read as a little-endian integer of up
    // to 4 bytes, and each field is masked out, widened or narrowed through a lookup table, and
    // OR-ed in at its destination shift.
    TBitConvertor(PixelFormat dst, PixelFormat src)
        : m_dstBpp(dst->BytesPerPixel()), m_srcBpp(src->BytesPerPixel()) {
        VIX_ASSERT(m_dstBpp <= 4 && m_srcBpp <= 4, "Assertion failure");
        // Walks the kinds R, G, B and A by their enum values 1 to 4; X fields are never filled, so
        // destination padding bits come out 0.
        for (int k = 1; k <= 4; ++k) {
            const auto kind = TComponentKind(k);
            Field f;
            dst->FieldOf(kind, f.dshift, f.dbits);
            src->FieldOf(kind, f.sshift, f.sbits);
            if (f.dbits == 0) continue;
            // A missing source field, or one wider than 16 bits (whose table would need more than
            // 65536 entries), becomes a constant: alpha fully set, colour 0. For a 5-bit
            // destination alpha that is 255 >> 3 = 31.
            if (f.sbits == 0 || f.sbits > 16) {
                const uint32_t def = kind == TComponentKind::A ? 255u : 0u;
                f.constant = f.dbits >= 8 ? (kind == TComponentKind::A ? (1u << f.dbits) - 1 : 0)
                                          : def >> (8 - f.dbits);
                f.table = -1;
            } else {
                // Fields with the same source and destination widths share one table.
                f.table = TableFor(f.sbits, f.dbits);
            }
            m_fields.push_back(f);
        }
    }
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        for (int i = 0; i < count; ++i) {
            uint32_t v = 0;
            // Little-endian assembly: the bytes 0x1F, 0xF8 give v = 0xF81F.
            for (int b = 0; b < m_srcBpp; ++b) v |= uint32_t(src[b]) << (8 * b);
            uint32_t out = 0;
            for (const auto& f : m_fields) {
                uint32_t c;
                if (f.table < 0) {
                    c = f.constant;
                } else {
                    const auto& t = m_tables[size_t(f.table)].entries;
                    // For "R5G6B5" and v = 0xF81F, red is (v >> 11) & 31 = 31, green is (v >> 5) &
                    // 63 = 0 and blue is v & 31 = 31.
                    c = t[(v >> f.sshift) & ((1u << f.sbits) - 1)];
                }
                out |= c << f.dshift;
            }
            // Only the low m_dstBpp bytes of out are written, low byte first.
            for (int b = 0; b < m_dstBpp; ++b) dst[b] = uint8_t(out >> (8 * b));
            dst += m_dstBpp;
            src += m_srcBpp;
        }
    }

private:
    struct Field {
        int sshift = 0, sbits = 0, dshift = 0, dbits = 0;
        int table = -1;
        uint32_t constant = 0;
    };
    struct Table {
        int s, d;
        std::vector<uint32_t> entries;
    };
    // Returns the index of the table that maps s-bit values to d-bit values, building and caching
    // it on first request.
    int TableFor(int s, int d) {
        for (size_t i = 0; i < m_tables.size(); ++i)
            if (m_tables[i].s == s && m_tables[i].d == d) return int(i);
        // Entry 0 keeps the vector's zero fill, which is why the loop below starts at 1.
        Table t{s, d, std::vector<uint32_t>(size_t(1) << s)};
        for (uint32_t e = 1; e < t.entries.size(); ++e) {
            // Narrowing keeps the top d bits; widening shifts up and fills the new low bits with
            // ones. From 5 to 8 bits, 31 gives 248 | 7 = 255, 1 gives 8 | 7 = 15, and 0 stays 0.
            if (d == s) t.entries[e] = e;
            else if (d < s) t.entries[e] = e >> (s - d);
            else t.entries[e] = (e << (d - s)) | ((1u << (d - s)) - 1);
        }
        m_tables.push_back(std::move(t));
        return int(m_tables.size() - 1);
    }
    std::vector<Field> m_fields;
    std::vector<Table> m_tables;
    int m_dstBpp, m_srcBpp;
};

// Copies one 8-bit value into all three bytes of a 24-bit pixel; it is registered for both Y8 and
// A8 sources.
class TAYtoRGBConvertor final : public TConvertOperator {
public:
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        for (int i = 0; i < count; ++i, dst += 3) dst[0] = dst[1] = dst[2] = src[i];
    }
};

// Appends an opaque alpha byte after three colour bytes and keeps their order; it is registered
// only for pairs whose byte order matches.
class TRGBToRGBA final : public TConvertOperator {
public:
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        for (int i = 0; i < count; ++i, dst += 4, src += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
        }
    }
};

class TRGBAToRGB final : public TConvertOperator {
public:
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        for (int i = 0; i < count; ++i, dst += 3, src += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
};

// Expands each field by multiplying, so full scale becomes 248 for red and blue and 252 for green,
// where the lookup-table path gives 255. The output memory order is blue, green, red.
class TR5G6B5ToBGR8 final : public TConvertOperator {
public:
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        for (int i = 0; i < count; ++i, dst += 3, src += 2) {
            const unsigned v = unsigned(src[0]) | (unsigned(src[1]) << 8);
            dst[0] = uint8_t((v & 31) * 8);
            dst[1] = uint8_t(((v >> 5) & 63) * 4);
            dst[2] = uint8_t((v >> 11) * 8);
        }
    }
};

// Works like the 5-6-5 expansion but with three 5-bit fields; the top bit of each 16-bit value is
// ignored.
class TX1R5G5B5ToBGR8 final : public TConvertOperator {
public:
    void ConvertRow(uint8_t* dst, const uint8_t* src, int count) const override {
        for (int i = 0; i < count; ++i, dst += 3, src += 2) {
            const unsigned v = unsigned(src[0]) | (unsigned(src[1]) << 8);
            dst[0] = uint8_t((v & 31) * 8);
            dst[1] = uint8_t(((v >> 5) & 31) * 8);
            dst[2] = uint8_t(((v >> 10) & 31) * 8);
        }
    }
};

// Formats and converters share one registry; the mutex serialises first uses from the
// production threads.
struct TRegistry {
    // Guards both maps; every public function below takes it before touching them.
    std::mutex lock;
    std::unordered_map<std::string, std::unique_ptr<TCommonPixelFormat>> formats;
    std::unordered_map<std::string, OwnPtr<TPixelConverter>> converters;

    // Keeps one object per name, so later calls return the same pointer and pointer comparison is
    // name comparison. The caller must hold the lock, except in the constructor.
    PixelFormat Format(std::string_view name) {
        std::string key(name);
        auto it = formats.find(key);
        if (it != formats.end()) return it->second.get();
        auto f = std::make_unique<TCommonPixelFormat>(key);
        PixelFormat made = f.get();
        formats.emplace(std::move(key), std::move(f));
        return made;
    }
    // Keys name the source first: the destination R8G8B8 with the source R5G6B5 uses the key
    // "R5G6B5->R8G8B8".
    static std::string Key(PixelFormat dst, PixelFormat src) {
        return src->Name() + "->" + dst->Name();
    }
    // Runs once, inside the static initialisation of Registry(), so it takes no lock.
    TRegistry() {
        for (const char* n : {"Y8", "A8", "R8G8B8", "A8R8G8B8", "X8B8G8R8", "B8G8R8", "A8B8G8R8",
                              "B5G6R5", "B5G5R5X1", "R5G6B5", "X1R5G5B5"})
            Format(n);
        // reg takes the source and then the destination, while Key takes the destination and then
        // the source.
        auto reg = [&](const char* s, const char* d, OwnPtr<TPixelConverter> c) {
            converters[Key(Format(d), Format(s))] = std::move(c);
        };
        // FindConverter finds these entries before it would build a generic converter for the same
        // pairs.
        reg("A8", "B8G8R8", MakeOwn<TAYtoRGBConvertor>());
        reg("A8", "R8G8B8", MakeOwn<TAYtoRGBConvertor>());
        reg("Y8", "B8G8R8", MakeOwn<TAYtoRGBConvertor>());
        reg("Y8", "R8G8B8", MakeOwn<TAYtoRGBConvertor>());
        reg("B8G8R8", "A8B8G8R8", MakeOwn<TRGBToRGBA>());
        reg("R8G8B8", "A8R8G8B8", MakeOwn<TRGBToRGBA>());
        reg("A8B8G8R8", "B8G8R8", MakeOwn<TRGBAToRGB>());
        reg("A8R8G8B8", "R8G8B8", MakeOwn<TRGBAToRGB>());
        reg("R5G6B5", "R8G8B8", MakeOwn<TR5G6B5ToBGR8>());
        reg("X1R5G5B5", "R8G8B8", MakeOwn<TX1R5G5B5ToBGR8>());
    }
};

// The construction of a function-local static is thread-safe in C++, so first callers on several
// threads all see one registry.
TRegistry& Registry() {
    static TNeverDestroyed<TRegistry> registry;  // pointers handed out stay valid to the end
    return registry.Get();
}

}  // namespace

// Takes the lock because Format may insert into the map.
PixelFormat PixelFormatByName(std::string_view name) {
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    return r.Format(name);
}

// Each getter looks its name up once and keeps the pointer in a function-local static, so later
// calls skip the lock.
#define VIX_FORMAT_GETTER(fn, name)                 \
    PixelFormat fn() {                              \
        static PixelFormat f = PixelFormatByName(name); \
        return f;                                   \
    }
VIX_FORMAT_GETTER(FormatY8, "Y8")
VIX_FORMAT_GETTER(FormatA8, "A8")
VIX_FORMAT_GETTER(FormatR8G8B8, "R8G8B8")
VIX_FORMAT_GETTER(FormatA8R8G8B8, "A8R8G8B8")
VIX_FORMAT_GETTER(FormatX8B8G8R8, "X8B8G8R8")
VIX_FORMAT_GETTER(FormatB8G8R8, "B8G8R8")
VIX_FORMAT_GETTER(FormatA8B8G8R8, "A8B8G8R8")
VIX_FORMAT_GETTER(FormatB5G6R5, "B5G6R5")
VIX_FORMAT_GETTER(FormatB5G5R5X1, "B5G5R5X1")
VIX_FORMAT_GETTER(FormatR5G6B5, "R5G6B5")
VIX_FORMAT_GETTER(FormatX1R5G5B5, "X1R5G5B5")
#undef VIX_FORMAT_GETTER

const TPixelConverter* FindConverter(PixelFormat destination, PixelFormat source) {
    VIX_ASSERT(destination && source, "Assertion failure");
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    const std::string key = TRegistry::Key(destination, source);
    auto it = r.converters.find(key);
    if (it != r.converters.end()) return it->second.get();
    OwnPtr<TPixelConverter> c;
    // The same format object means a plain copy; otherwise a bit-packed side forces the
    // lookup-table converter, and otherwise whole-byte shuffling is used.
    if (destination == source)
        c = MakeOwn<TDirectConvertor>(source->BytesPerPixel());
    else if (destination->IsBitPacked() || source->IsBitPacked())
        c = MakeOwn<TBitConvertor>(destination, source);
    else
        c = MakeOwn<TByteConvertor>(destination, source);
    TPixelConverter* made = c.get();
    // Built and stored under the lock, so concurrent first requests for one pair produce a single
    // object.
    r.converters.emplace(key, std::move(c));
    return made;
}

void RegisterConverter(PixelFormat destination, PixelFormat source, OwnPtr<TPixelConverter> conv) {
    auto& r = Registry();
    std::lock_guard<std::mutex> g(r.lock);
    // Assignment replaces any converter already stored for the pair.
    r.converters[TRegistry::Key(destination, source)] = std::move(conv);
}

}  // namespace vix
