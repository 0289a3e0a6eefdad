// The program's own compressed picture container: "KYGF", text fields, then a zlib stream whose
// inflated bytes are a Windows bitmap file. The picture is inflated on the first request of
// level 0; a damaged payload gives an opaque green picture of the declared size.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "imaging/decoders.h"

namespace vix {

namespace {

constexpr int64_t kMaxPayloadBytes = int64_t(1) << 30;

// Inflates a zlib stream, refusing to produce more than limit bytes. Empty on any failure.
bool InflateLimited(const std::string& in, int64_t limit, std::string& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    out.clear();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(std::min<size_t>(in.size(), UINT32_MAX));
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = sizeof buf - z.avail_out;
        if (int64_t(out.size() + got) > limit) {
            rc = Z_DATA_ERROR;
            break;
        }
        out.append(buf, got);
        if (rc == Z_BUF_ERROR || (rc == Z_OK && got == 0 && z.avail_in == 0)) break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

class TGfxBitmapStore final : public TSysBitmapStore {
public:
    // The declared size is the contained bitmap's; the store's params may be turned by the
    // lookup, the bitmap is turned only after decoding.
    TGfxBitmapStore(const TImageParams& params, const TRotationLookup& lookup, std::string payload)
        : TSysBitmapStore(params, lookup),
          m_payload(std::move(payload)),
          m_width(params.width),
          m_height(params.height) {}
    const char* StoreClassName() const override { return "TGfxBitmapStore"; }

protected:
    TLevelBitmap LoadLevel(int level) override {
        if (level != 0) return {};
        if (!m_picture) Decode();
        return {m_picture.get(), false, 0};
    }

private:
    void Decode() {
        // The largest bitmap file a picture of the declared size can need (32 bits, biggest
        // header and palette): anything longer is not this picture.
        const int64_t limit = 14 + 124 + 1024 + 12 + int64_t(m_width) * 4 * m_height;
        std::string file;
        OwnPtr<TDirectBitmap> bmp;
        if (InflateLimited(m_payload, limit, file)) {
            TStringStream s(std::move(file));
            bmp = DecodeBmp(s).Take();
        }
        m_payload = std::string();
        // A picture of another size than declared would contradict the store's size.
        if (bmp && (bmp->Width() != m_width || bmp->Height() != m_height)) bmp.reset();
        if (bmp) {
            m_picture = MakeOwn<TSysDirectWrapper>(std::move(bmp));
            return;
        }
        LogWrite("Damaged picture container: " + ToUtf8(m_params.name));
        auto green = MakeOwn<TDirectBitmap>(m_width, m_height, FormatA8R8G8B8());
        green->Fill({0, 0, m_width, m_height}, 0xFF00FF00u);
        m_picture = MakeOwn<TSysDirectWrapper>(std::move(green));
    }

    std::string m_payload;
    OwnPtr<TSysBitmap> m_picture;
    int m_width, m_height;
};

bool ReadText(TStream& s, std::string& out) {
    const uint16_t n = s.ReadU16();
    out.resize(n);
    if (n) s.ReadBuffer(out.data(), n);
    return true;
}

}  // namespace

TDecodeResult<RefPtr<TBitmapStore>> DecodeGfxImage(TStream& stream, const std::u16string& name,
                                                   const TRotationLookup& lookup) {
    using R = TDecodeResult<RefPtr<TBitmapStore>>;
    const int64_t start = stream.Position();
    auto fail = [&](const char* reason) {
        stream.SetPosition(start);
        return R::Fail(reason);
    };
    try {
        char magic[4];
        if (stream.Read(magic, 4) != 4 || std::memcmp(magic, "KYGF", 4) != 0)
            return fail(kNotThisFormat);
        const uint16_t count = stream.ReadU16();
        std::unordered_map<std::string, std::string> fields;
        for (uint16_t i = 0; i < count; ++i) {
            std::string key, value;
            ReadText(stream, key);
            ReadText(stream, value);
            fields.emplace(AsciiLower(key), std::move(value));
        }
        auto number = [&](const char* key) -> std::optional<int64_t> {
            auto it = fields.find(key);
            if (it == fields.end()) return std::nullopt;
            return ParseInt64(std::string_view(it->second));
        };
        const auto width = number("width"), height = number("height");
        const auto original = number("originalsize");
        if (!fields.count("file") || !width || !height || !original) return fail(kBadHeader);
        if (!ImageSizeAllowed(*width, *height)) return fail(kSizeOverLimit);
        const int64_t left = stream.Remaining();
        if (left > kMaxPayloadBytes) return fail(kSizeOverLimit);
        std::string payload = stream.ReadAll(size_t(kMaxPayloadBytes));
        if (left >= 0 && int64_t(payload.size()) != left) return fail(kTruncatedData);
        TImageParams params{name, int(*width), int(*height), FormatA8R8G8B8()};
        return RefPtr<TBitmapStore>(
            MakeRef<TGfxBitmapStore>(std::move(params), lookup, std::move(payload)));
    } catch (const EStreamError&) {
        // The text fields ran past the end of the stream.
        return fail(kTruncatedData);
    }
}

}  // namespace vix
