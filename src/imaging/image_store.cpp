/*
 * Keeps a picture's mip levels, decodes streams into stores through a registry of loaders chosen
 * by extension, and wraps bitmaps as images. GetMipLevel caches each level's bitmaps, one per
 * format and class asked for, under the store's lock. A missing level comes from ProduceLevel,
 * which loads it from the subclass and applies the orientation post-process, or halves the level
 * above through a recursive GetMipLevel call. LoadImageStore tries the loaders in registration
 * order and rewinds the stream between tries.
 */
#include "imaging/image_store.h"

#include <mutex>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap_ops.h"
#include "imaging/decoders.h"
#include "imaging/halve.h"

namespace vix {

// ---------------------------------------------------------------------------------------------
// Orientation

namespace {

PixelFormat WorkingFormatOf(PixelFormat f) {
    // The two formats HalveBitmap accepts, picked by whether the source has alpha.
    return f->HasAlpha() ? FormatA8R8G8B8() : FormatR8G8B8();
}

// Makes sure the bitmap is an owned-or-not TSysBitmap in its working format.
TLevelBitmap Upright(TLevelBitmap in, bool needOwned) {
    // The input is returned as is when it already is a TSysBitmap in the working format, owned
    // whenever ownership is needed; otherwise it is cloned and the input freed if it was owned.
    PixelFormat wf = WorkingFormatOf(in.bitmap->Format());
    const bool isSys = in.bitmap->GetClass()->InheritsFrom(&TSysBitmap::Class);
    if (isSys && in.bitmap->Format() == wf && (in.owned || !needOwned)) return in;
    OwnPtr<TBitmap> copy = in.bitmap->CloneAs(wf, &TSysBitmap::Class);
    VIX_ASSERT(copy != nullptr, "Invalid Combination Of Bitmap Parameters");
    if (in.owned) TCommonObject::Free(in.bitmap);
    return {copy.release(), true, in.level};
}

TLevelBitmap HalfTurn(TLevelBitmap in) {
    // Rotate180 works in place, so a bitmap the store does not own is first copied.
    TLevelBitmap b = Upright(in, true);
    Rotate180(*static_cast<TSysBitmap*>(b.bitmap));
    return b;
}

template <bool Clockwise>
TLevelBitmap QuarterTurn(TLevelBitmap in) {
    // The turn writes into a new bitmap, so an unowned source is read directly and freed only when
    // owned.
    TLevelBitmap b = Upright(in, false);
    const auto& src = *static_cast<TSysBitmap*>(b.bitmap);
    // Width and height swap for a quarter turn.
    OwnPtr<TSysBitmap> out = NewSysBitmap(src.Height(), src.Width(), src.Format());
    out->progress = src.progress;
    if (Clockwise) Rotate90CW(src, *out);
    else Rotate90CCW(src, *out);
    if (b.owned) TCommonObject::Free(b.bitmap);
    return {out.release(), true, in.level};
}

}  // namespace

TPostProcess PostProcessForOrientation(int orientation, TImageParams& params) {
    // Value 3 turns half way, 6 a quarter clockwise and 8 a quarter counter-clockwise; quarter
    // turns swap the declared size so it matches the turned bitmap. Any other value gives no
    // post-process.
    switch (orientation) {
        case 3: return HalfTurn;
        case 6: std::swap(params.width, params.height); return QuarterTurn<true>;
        case 8: std::swap(params.width, params.height); return QuarterTurn<false>;
        default: return {};
    }
}

TRotationLookup RotationLookupForOrientation(int orientation) {
    return [orientation](TImageParams& p) { return PostProcessForOrientation(orientation, p); };
}

// ---------------------------------------------------------------------------------------------
// TBitmapStore

TBitmapStore::~TBitmapStore() {
    // Index 0 is skipped when firstOwned is 1, that is, when the produced level bitmap belongs to
    // someone else; later entries are clones and always freed.
    for (auto& lc : m_levels)
        for (size_t i = lc.firstOwned; i < lc.bitmaps.size(); ++i) TCommonObject::Free(lc.bitmaps[i]);
}

void TBitmapStore::AddTag(OwnPtr<TCommonObject> tag) {
    std::lock_guard<TSafeCriticalSection> g(m_lock);
    m_tags.push_back(std::move(tag));
}

uint64_t TBitmapStore::BitmapsMade() const {
    std::lock_guard<TSafeCriticalSection> g(m_lock);
    return m_made;
}

// A null format or class matches any bitmap.
TBitmap* TBitmapStore::MatchBitmap(TBitmap* bitmap, BitmapClass cls, PixelFormat format) {
    if (format && format != bitmap->Format()) return nullptr;
    if (cls && !bitmap->GetClass()->InheritsFrom(cls)) return nullptr;
    return bitmap;
}

TBitmap* TBitmapStore::GetMipLevel(int level, PixelFormat format, BitmapClass cls) {
    std::lock_guard<TSafeCriticalSection> g(m_lock);
    VIX_ASSERT(level >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
    // Levels are created empty on demand, so a request for level 3 in a new store makes four
    // slots.
    if (size_t(level) >= m_levels.size()) m_levels.resize(size_t(level) + 1);
    TBitmap* first = nullptr;
    if (!m_levels[size_t(level)].bitmaps.empty()) {
        for (TBitmap* b : m_levels[size_t(level)].bitmaps)
            if (TBitmap* m = MatchBitmap(b, cls, format)) return m;
        first = m_levels[size_t(level)].bitmaps.front();
    } else {
        // An empty level is filled by production, which for levels above 0 calls GetMipLevel on
        // the level below it first.
        TLevelBitmap made = ProduceLevel(level, format, cls);
        VIX_ASSERT(made.bitmap != nullptr, "\"" + std::string(StoreClassName()) + ".GetMipLevel(" +
                                               std::to_string(level) + ")\" Not Assigned");
        VIX_ASSERT(made.level == level, "Incorrect MipLevelIndex");
        // Production may have grown the array (recursion into the level above).
        ++m_made;
        // The reference is taken only now, since one taken before production could dangle after
        // that resize.
        auto& lc = m_levels[size_t(level)];
        lc.bitmaps.push_back(made.bitmap);
        // firstOwned 1 keeps the destructor from freeing a bitmap the store did not make.
        lc.firstOwned = made.owned ? 0 : 1;
        if (TBitmap* m = MatchBitmap(made.bitmap, cls, format)) return m;
        first = made.bitmap;
    }
    // No stored bitmap matched: the first one is cloned into the requested format, or its own when
    // none is given, and kept at this level for later requests.
    PixelFormat target = format ? format : first->Format();
    VIX_ASSERT(target != nullptr, "kyBitmap.DefBitmapClass Not Assigned");
    OwnPtr<TBitmap> copy = first->CloneAs(target, cls, &progress);
    VIX_ASSERT(copy != nullptr, "Invalid Combination Of Bitmap Parameters");
    m_levels[size_t(level)].bitmaps.push_back(copy.get());
    ++m_made;
    // The store keeps and frees the copy, so the caller gets a pointer it must not free.
    return copy.release();
}

// ---------------------------------------------------------------------------------------------
// TSysBitmapStore

TSysBitmapStore::TSysBitmapStore(TImageParams params, const TRotationLookup& lookup)
    : TBitmapStore(std::move(params)) {
    if (lookup) m_postProcess = lookup(m_params);
}

TBitmap* TSysBitmapStore::MatchBitmap(TBitmap* bitmap, BitmapClass cls, PixelFormat format) {
    // The plain match first; when a direct-bitmap class is asked for, the bitmap a
    // TSysDirectWrapper holds may match and is returned instead.
    if (TBitmap* m = TBitmapStore::MatchBitmap(bitmap, cls, format)) return m;
    if (cls && cls->InheritsFrom(&TDirectBitmap::Class))
        if (auto* w = dynamic_cast<TSysDirectWrapper*>(bitmap))
            return TBitmapStore::MatchBitmap(w->Direct(), cls, format);
    return nullptr;
}

TLevelBitmap TSysBitmapStore::ProduceLevel(int level, PixelFormat format, BitmapClass cls) {
    VIX_ASSERT(level >= 0, "TSysBitmapStore.GetMipLevel - Index<0");
    TLevelBitmap loaded = LoadLevel(level);
    // The progress hook is set again after post-processing, since that may return a new bitmap.
    if (loaded.bitmap) {
        loaded.bitmap->progress = progress;
        if (m_postProcess) {
            loaded = m_postProcess(loaded);
            loaded.bitmap->progress = progress;
        }
        loaded.level = level;
        return loaded;
    }
    // A level 0 the subclass cannot load gives an empty result, on which GetMipLevel asserts.
    if (level == 0) return {};
    PixelFormat working = WorkingFormatOf(m_params.format);
    // The level above is requested in the working format and sys class, since HalveBitmap needs
    // both sides in one format with row access.
    TBitmap* above = GetMipLevel(level - 1, working, &TSysBitmap::Class);
    // Rounded up: a 5 × 3 level halves to 3 × 2.
    const int w = (above->Width() + 1) / 2, h = (above->Height() + 1) / 2;
    OwnPtr<TBitmap> target;
    // The requested class is tried only when it can hold the working format; NewSysBitmap covers
    // both a refused class and a null from CreateBitmap.
    if ((!format || format == working) && (!cls || cls->InheritsFrom(&TSysBitmap::Class)))
        target = CreateBitmap(w, h, working, progress, nullptr, cls);
    if (!target) target = NewSysBitmap(w, h, working);
    target->progress = progress;
    HalveBitmap(*above, *target);
    return {target.release(), true, level};
}

// ---------------------------------------------------------------------------------------------
// TWrapperBitmapStore and TImage

namespace {
// A row-pointer copy of a bitmap of another kind.
OwnPtr<TSysBitmap> CopyToSysBitmap(const TBitmap& bitmap) {
    OwnPtr<TSysBitmap> copy = NewSysBitmap(bitmap.Width(), bitmap.Height(), bitmap.Format());
    copy->CopyRect({0, 0, bitmap.Width(), bitmap.Height()}, bitmap, {0, 0});
    return copy;
}

TImageParams ParamsOf(const TBitmap* b, std::u16string name) {
    VIX_ASSERT(b != nullptr, "Assertion failure");
    return {std::move(name), b->Width(), b->Height(), b->Format()};
}
}  // namespace

// The base is built before m_owned takes the bitmap, so ParamsOf still sees it; m_bitmap points at
// it in both constructors.
TWrapperBitmapStore::TWrapperBitmapStore(OwnPtr<TSysBitmap> bitmap, std::u16string name,
                                         const TRotationLookup& lookup)
    : TSysBitmapStore(ParamsOf(bitmap.get(), std::move(name)), lookup),
      m_bitmap(bitmap.get()),
      m_owned(std::move(bitmap)) {}

TWrapperBitmapStore::TWrapperBitmapStore(TSysBitmap& bitmap, std::u16string name,
                                         const TRotationLookup& lookup)
    : TSysBitmapStore(ParamsOf(&bitmap, std::move(name)), lookup), m_bitmap(&bitmap) {}

TLevelBitmap TWrapperBitmapStore::LoadLevel(int level) {
    if (level != 0) return {};
    // Returned as not owned, so the store's level cache never frees it; m_owned does for the
    // owning constructor.
    return {m_bitmap, false, 0};
}

TImage::TImage(RefPtr<TBitmapStore> store) : m_store(std::move(store)) {
    VIX_ASSERT(m_store != nullptr, "Assertion failure");
    m_params = m_store->Params();
}

// The clone shares the same store and with it the cached levels.
OwnPtr<TImage> TImage::Clone() const { return MakeOwn<TImage>(m_store); }

// ---------------------------------------------------------------------------------------------
// Loader registry

namespace {

struct TImageLoader {
    TImageDecoder decoder;
    std::vector<std::u16string> extensions;  // folded, with a leading '.'
};

std::vector<TImageLoader>& Loaders() {
    static std::vector<TImageLoader> loaders;
    return loaders;
}

void AddLoader(TImageDecoder decoder, const std::vector<std::string>& extensions) {
    TImageLoader l{std::move(decoder), {}};
    for (std::string e : extensions) {
        // "*.png", "png" and ".png" all become ".png" before case folding.
        if (!e.empty() && e[0] == '*') e.erase(0, 1);
        if (e.empty() || e[0] != '.') e.insert(0, ".");
        l.extensions.push_back(FoldCase(FromUtf8(e)));
    }
    Loaders().push_back(std::move(l));
}

void EnsureDefaultLoaders() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The container decoder is listed first for these extensions, so it is tried before the
        // BMP decoder; on another magic it rewinds and reports that it does not know the format.
        AddLoader(DecodeGfxImage, {".kygfx", ".bmp", ".dib", ".png", ".gif"});
        AddLoader(DecodeBmpImage, {".bmp", ".dib"});
        AddLoader(DecodeJpegImage, {".jpg", ".jpeg", ".jpe", ".jfif"});
    });
}

}  // namespace

void RegisterImageLoader(TImageDecoder decoder, const std::vector<std::string>& extensions) {
    // The defaults go in first, so loaders added here are tried after them.
    EnsureDefaultLoaders();
    AddLoader(std::move(decoder), extensions);
}

std::u16string ImageExtension(std::u16string_view name) {
    // Only a dot in the last path component counts: "a.d/file" has no extension, "x/pic.PNG" gives
    // ".PNG" and "file." gives ".".
    const size_t sep = name.find_last_of(u"\\/");
    const size_t start = sep == std::u16string_view::npos ? 0 : sep + 1;
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos || dot < start) return {};
    return std::u16string(name.substr(dot));
}

RefPtr<TBitmapStore> LoadImageStore(TStream& stream, const std::u16string& name,
                                    const TRotationLookup& lookup) {
    EnsureDefaultLoaders();
    const std::u16string ext = FoldCase(ImageExtension(name));
    // The first reason of a decoder that knew the format says most; "not this format" from
    // every decoder means nobody knew it.
    std::string reason;
    for (const auto& loader : Loaders()) {
        // A name without an extension tries every loader.
        if (!ext.empty()) {
            bool listed = false;
            for (const auto& e : loader.extensions) listed = listed || e == ext;
            if (!listed) continue;
        }
        const int64_t start = stream.Position();
        try {
            TDecodeResult<RefPtr<TBitmapStore>> store = loader.decoder(stream, name, lookup);
            if (store) return store.Take();
            if (reason.empty() && store.Reason() != std::string_view(kNotThisFormat))
                reason = store.Reason();
        } catch (const EAbort&) {
            // Aborts pass through; any other exception becomes a reason and the next loader is
            // tried.
            throw;
        } catch (const std::exception& e) {
            if (reason.empty()) reason = std::string("decoder error: ") + e.what();
        }
        // Each loader starts from the same position, whatever the previous one read.
        stream.SetPosition(start);
    }
    if (reason.empty()) reason = "unknown format";
    LogWrite("Picture \"" + ToUtf8(name) + "\" not decoded: " + reason);
    return nullptr;
}

RefPtr<TBitmapStore> LoadImageStore(OwnPtr<TStream> stream, const std::u16string& name,
                                    const TRotationLookup& lookup) {
    if (!stream) return nullptr;
    return LoadImageStore(*stream, name, lookup);
}

OwnPtr<TImage> LoadImage(TStream& stream, const std::u16string& name) {
    RefPtr<TBitmapStore> store = LoadImageStore(stream, name);
    if (!store) return nullptr;
    return MakeOwn<TImage>(std::move(store));
}

OwnPtr<TImage> LoadImage(OwnPtr<TStream> stream, const std::u16string& name) {
    if (!stream) return nullptr;
    return LoadImage(*stream, name);
}

OwnPtr<TImage> LoadImageFile(const std::string& path) {
    try {
        // A missing or non-regular path, or any exception other than an abort, gives null.
        if (!TFileAPI::Instance().IsRegularFile(path)) return nullptr;
        return LoadImage(MakeOwn<TFileStream>(path, TFileMode::OpenRead), FromUtf8(path));
    } catch (const EAbort&) {
        throw;
    } catch (const std::exception&) {
        return nullptr;
    }
}

OwnPtr<TImage> ImageFromBitmap(TBitmap& bitmap, const std::u16string& name) {
    OwnPtr<TSysBitmap> view;
    // Direct bitmaps are wrapped, sys bitmaps used as they are and others copied; in the first two
    // cases the image reads the caller's bitmap, which must outlive it.
    if (auto* direct = dynamic_cast<TDirectBitmap*>(&bitmap))
        view = MakeOwn<TSysDirectWrapper>(*direct);
    else if (auto* sys = dynamic_cast<TSysBitmap*>(&bitmap))
        return MakeOwn<TImage>(MakeRef<TWrapperBitmapStore>(*sys, name));
    else
        view = CopyToSysBitmap(bitmap);
    return MakeOwn<TImage>(MakeRef<TWrapperBitmapStore>(std::move(view), name));
}

OwnPtr<TImage> ImageFromBitmap(OwnPtr<TBitmap> bitmap, const std::u16string& name) {
    // Every branch ends in a TSysBitmap owned by the new store.
    if (!bitmap) return nullptr;
    OwnPtr<TSysBitmap> sys;
    if (auto direct = OwnAs<TDirectBitmap>(bitmap))
        sys = MakeOwn<TSysDirectWrapper>(std::move(direct));
    else if (auto s = OwnAs<TSysBitmap>(bitmap))
        sys = std::move(s);
    else
        sys = CopyToSysBitmap(*bitmap);  // the given bitmap is freed with `bitmap`
    return MakeOwn<TImage>(MakeRef<TWrapperBitmapStore>(std::move(sys), name));
}

int ChooseMipLevel(int width0, int height0, int drawnWidth, int drawnHeight) {
    VIX_ASSERT(drawnWidth > 0 && drawnHeight > 0, "Assertion failure");
    int64_t w = width0, h = height0;
    int count = 0;
    // Halves while the level is larger than the drawn size in both directions; 64-bit sizes keep w
    // + 1 from overflowing.
    while (drawnWidth < w && h > drawnHeight) {
        ++count;
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // The last level still larger in both directions: 1000 × 800 drawn at 300 × 240 counts 2
    // halvings and returns level 1 (500 × 400); a picture already no larger gives 0.
    return std::max(count - 1, 0);
}

}  // namespace vix
