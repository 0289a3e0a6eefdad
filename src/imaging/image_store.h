// Image stores: a decoded picture with its mip levels (level 0 = full size, level n = level n-1
// halved), each level/format/class combination produced on first request and cached for the
// store's life. TImage is a light handle on a store.
//
// Threads: stores are shared between threads; GetMipLevel holds the store's (re-entrant) lock for
// the whole lookup and production. Bitmaps handed out stay owned by the store and are only read.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/object.h"
#include "base/stream.h"
#include "base/threads.h"
#include "imaging/bitmap.h"
#include "imaging/decode_result.h"

namespace vix {

struct TImageParams {
    std::u16string name;
    int width = 0;  // level 0 after post-processing
    int height = 0;
    PixelFormat format = nullptr;  // declared format
};

// A level's bitmap as its producer delivers it.
struct TLevelBitmap {
    TBitmap* bitmap = nullptr;
    bool owned = false;  // the level cache frees it
    int level = 0;
};

// Post-processing of decoded levels (turning pictures upright). Takes over `in` (freeing it when
// owned and replaced) and returns the bitmap to use.
using TPostProcess = std::function<TLevelBitmap(TLevelBitmap in)>;
// Called once when a store is made: may change the params (quarter turns swap the size) and
// returns the post-processing routine or an empty one.
using TRotationLookup = std::function<TPostProcess(TImageParams& params)>;

// The routine for an orientation value (3 half turn, 6 quarter clockwise, 8 quarter
// counter-clockwise; others none); swaps params' size for 6 and 8.
TPostProcess PostProcessForOrientation(int orientation, TImageParams& params);
// A lookup that answers one orientation for every picture.
TRotationLookup RotationLookupForOrientation(int orientation);

// A list of rectangles carried with a picture (a text picture's line rectangles, in its pixels).
class TRectListTag : public TCommonObject {
public:
    explicit TRectListTag(std::vector<TRect> r) : rects(std::move(r)) {}
    std::vector<TRect> rects;
};

class TBitmapStore : public TCommonRefObject {
public:
    // The bitmap of the level in the wanted format and class (null = any). Produced and cached
    // on first request; valid while the store lives.
    TBitmap* GetMipLevel(int level, PixelFormat format = nullptr, BitmapClass cls = nullptr);
    const TImageParams& Params() const { return m_params; }
    virtual const char* StoreClassName() const { return "TBitmapStore"; }

    // Handed to the bitmaps the store makes. Set before the store is shared.
    TProgressCallback progress;
    // Auxiliary objects freed with the store.
    void AddTag(OwnPtr<TCommonObject> tag);
    // The first tag of that type, or null; valid while the store lives.
    template <class T>
    T* FindTag() const {
        std::lock_guard<TSafeCriticalSection> g(m_lock);
        for (const OwnPtr<TCommonObject>& tag : m_tags)
            if (T* t = dynamic_cast<T*>(tag.get())) return t;
        return nullptr;
    }
    // Bitmaps made so far: levels produced and copies in other formats (tests, benchmarks).
    uint64_t BitmapsMade() const;

protected:
    explicit TBitmapStore(TImageParams params) : m_params(std::move(params)) {}
    ~TBitmapStore() override;

    virtual TLevelBitmap ProduceLevel(int level, PixelFormat format, BitmapClass cls) = 0;
    virtual TBitmap* MatchBitmap(TBitmap* bitmap, BitmapClass cls, PixelFormat format);

    TImageParams m_params;
    mutable TSafeCriticalSection m_lock;

private:
    struct TLevelCache {
        std::vector<TBitmap*> bitmaps;
        size_t firstOwned = 0;
    };
    std::vector<TLevelCache> m_levels;
    std::vector<OwnPtr<TCommonObject>> m_tags;
    uint64_t m_made = 0;
};

// A store whose decoder delivers some levels itself; the others are halved from the level above.
class TSysBitmapStore : public TBitmapStore {
public:
    const char* StoreClassName() const override { return "TSysBitmapStore"; }

protected:
    TSysBitmapStore(TImageParams params, const TRotationLookup& lookup);

    // The decoder's own bitmap for a level, or none.
    virtual TLevelBitmap LoadLevel(int level) = 0;
    TLevelBitmap ProduceLevel(int level, PixelFormat format, BitmapClass cls) override;
    TBitmap* MatchBitmap(TBitmap* bitmap, BitmapClass cls, PixelFormat format) override;

private:
    TPostProcess m_postProcess;
};

// A bitmap given by the program as level 0: taken over, or borrowed when it outlives the store.
// A null bitmap is a programming error.
class TWrapperBitmapStore : public TSysBitmapStore {
public:
    TWrapperBitmapStore(OwnPtr<TSysBitmap> bitmap, std::u16string name,
                        const TRotationLookup& lookup = {});
    TWrapperBitmapStore(TSysBitmap& bitmap, std::u16string name,
                        const TRotationLookup& lookup = {});
    const char* StoreClassName() const override { return "TWrapperBitmapStore"; }

protected:
    TLevelBitmap LoadLevel(int level) override;

private:
    TSysBitmap* m_bitmap;
    OwnPtr<TSysBitmap> m_owned;  // set when the bitmap is ours
};

class TImage : public TCommonObject {
public:
    explicit TImage(RefPtr<TBitmapStore> store);
    [[nodiscard]] OwnPtr<TImage> Clone() const;
    TBitmap* GetBitmap() const { return m_store->GetMipLevel(0); }
    TBitmap* GetMipLevel(int level, PixelFormat format = nullptr, BitmapClass cls = nullptr) const {
        return m_store->GetMipLevel(level, format, cls);
    }
    const TImageParams& Params() const { return m_params; }
    TBitmapStore* Store() const { return m_store.get(); }

private:
    RefPtr<TBitmapStore> m_store;
    TImageParams m_params;
};

// A decoder: reads the picture from the stream's position. On failure it returns the reason
// (kNotThisFormat when the bytes are another format's) and puts the stream back where it
// started. It never keeps the stream.
using TImageDecoder = std::function<TDecodeResult<RefPtr<TBitmapStore>>(
    TStream& stream, const std::u16string& name, const TRotationLookup& lookup)>;
// Extensions with or without "*" and ".". Not thread-safe: register at start.
void RegisterImageLoader(TImageDecoder decoder, const std::vector<std::string>& extensions);

// The extension of the file-name part of a name, from its last '.' ("" when none). Both '\' and
// '/' separate folders.
std::u16string ImageExtension(std::u16string_view name);

// Tries the decoders whose extensions list the name's extension (all of them for a name
// without one). When none decodes the picture, one log line names it with the reason. The
// first form takes the stream over (a null stream gives null), the second borrows it.
RefPtr<TBitmapStore> LoadImageStore(OwnPtr<TStream> stream, const std::u16string& name,
                                    const TRotationLookup& lookup = {});
RefPtr<TBitmapStore> LoadImageStore(TStream& stream, const std::u16string& name,
                                    const TRotationLookup& lookup = {});
OwnPtr<TImage> LoadImage(OwnPtr<TStream> stream, const std::u16string& name);
OwnPtr<TImage> LoadImage(TStream& stream, const std::u16string& name);
// Null when the file is missing or cannot be decoded.
OwnPtr<TImage> LoadImageFile(const std::string& path);
// Publishes a program-made bitmap as an image: taken over (null gives null), or borrowed when it
// outlives the image.
OwnPtr<TImage> ImageFromBitmap(OwnPtr<TBitmap> bitmap, const std::u16string& name);
OwnPtr<TImage> ImageFromBitmap(TBitmap& bitmap, const std::u16string& name);

// The deepest level still strictly larger than the drawn size in both dimensions (at least 0).
// Drawn sizes must be positive.
int ChooseMipLevel(int width0, int height0, int drawnWidth, int drawnHeight);

}  // namespace vix
