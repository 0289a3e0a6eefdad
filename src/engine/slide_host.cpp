#include "engine/slide_host.h"

#include <algorithm>
#include <iterator>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap_ops.h"
#include "package/load_yield.h"

namespace vix {

namespace {
constexpr std::u16string_view kGray = u"Gray: ";
constexpr std::u16string_view kSepia = u"Sepia: ";
constexpr std::u16string_view kMask = u"Mask: ";
constexpr std::u16string_view kAspect = u"Aspect:";
constexpr std::u16string_view kBorder = u"PictureWithBorder: ";
constexpr std::u16string_view kButton = u"Button: ";
constexpr std::u16string_view kShadow = u"Shadow: ";
constexpr std::u16string_view kText = u"Text: ";
constexpr std::u16string_view kPreset = u"PresetedMask: ";

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Generated pictures open their sources through the accessor, which may ask us again: the
// depth of that recursion on this thread.
thread_local int t_nesting = 0;

struct TNestingScope {
    TNestingScope() { ++t_nesting; }
    ~TNestingScope() { --t_nesting; }
};
}  // namespace

std::u16string InnerPictureName(std::u16string_view name, size_t prefixLength, int fields) {
    if (name.size() < prefixLength) return {};
    size_t p = prefixLength;
    for (int i = 0; i < fields; ++i) {
        size_t colon = name.find(u':', p);
        if (colon == std::u16string_view::npos) return {};
        p = colon + 1;
    }
    return std::u16string(name.substr(p));
}

TAccessorSlideHost::TAccessorSlideHost(TFileAccessor* accessor, int32_t slideCount)
    : m_accessor(accessor), m_slideCount(slideCount) {
    if (!accessor) return;
    m_text.emplace(*accessor);
    m_provider = RegisterImageProvider(
        accessor->Source(),
        [this](TFileSource&, const std::u16string& name) { return DerivedImage(name); });
}

TAccessorSlideHost::~TAccessorSlideHost() = default;

void TAccessorSlideHost::SetGeometry(const TOutputGeometry& geometry) { m_geometry = geometry; }

TVec3 TAccessorSlideHost::CameraPosition() {
    // In front of the output's centre, twice the slide height away: a slide at depth 0 is drawn
    // at its own size and the depth factor is 1.
    float h = float(std::max(m_geometry.slideHeight, 1));
    return {m_geometry.centreX, m_geometry.centreY, -2 * h};
}

OwnPtr<TImage> TAccessorSlideHost::OpenImage(const std::u16string& name, float, float) {
    if (name.empty() || !m_accessor) return nullptr;
    return m_accessor->OpenImage(name);
}

bool TAccessorSlideHost::MayContinue() { return LoadYield(); }

OwnPtr<TStream> TAccessorSlideHost::OpenStream(const std::u16string& name) {
    return m_accessor ? m_accessor->OpenStream(name) : nullptr;
}

bool TAccessorSlideHost::MeasureText(const std::u16string& key, TTextMeasure& out) {
    return m_accessor && m_text && m_text->Measure(key, out);
}

void TAccessorSlideHost::LogOnce(const std::u16string& what, const std::u16string& name) {
    {
        std::lock_guard lock(m_logLock);
        if (!m_logged.insert(what + name).second) return;
    }
    LogWrite(ToUtf8(what) + " \"" + ToUtf8(name) + "\"");
}

OwnPtr<TSysBitmap> TAccessorSlideHost::SourceCopy(const std::u16string& name) {
    OwnPtr<TImage> source = m_accessor->OpenImage(name);
    TBitmap* level0 = source ? source->GetBitmap() : nullptr;
    if (!level0) return nullptr;
    OwnPtr<TBitmap> copy = level0->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
    if (!copy) return nullptr;
    return OwnPtr<TSysBitmap>(static_cast<TSysBitmap*>(copy.release()));
}

OwnPtr<TImage> TAccessorSlideHost::DerivedImage(const std::u16string& name) {
    static constexpr std::u16string_view kOurs[] = {kGray,   kSepia,  kMask, kAspect, kBorder,
                                                     kButton, kShadow, kText, kPreset};
    // Plain names (almost every request) are not ours.
    if (std::none_of(std::begin(kOurs), std::end(kOurs),
                     [&](std::u16string_view p) { return StartsWith(name, p); }))
        return nullptr;
    if (t_nesting >= kMaxNesting) {
        LogOnce(u"Generated picture nested too deep:", name);
        return nullptr;
    }
    TNestingScope scope;
    auto recolour = [&](size_t prefix, void (*op)(TSysBitmap&)) -> OwnPtr<TImage> {
        OwnPtr<TSysBitmap> bmp = SourceCopy(name.substr(prefix));
        if (!bmp) return nullptr;
        op(*bmp);
        return ImageFromBitmap(std::move(bmp), name);
    };
    if (StartsWith(name, kGray)) return recolour(kGray.size(), ToGrayscale);
    if (StartsWith(name, kSepia)) return recolour(kSepia.size(), ToSepia);
    if (StartsWith(name, kMask)) {
        OwnPtr<TImage> source = m_accessor->OpenImage(name.substr(kMask.size()));
        TBitmap* level0 = source ? source->GetBitmap() : nullptr;
        if (!level0) return nullptr;
        if (level0->BytesPerPixel() != 4) {
            OwnPtr<TBitmap> colour = level0->CloneAs(FormatR8G8B8(), &TSysBitmap::Class);
            if (!colour) return nullptr;
            OwnPtr<TSysBitmap> mask =
                NewSysBitmap(level0->Width(), level0->Height(), FormatA8R8G8B8());
            MaskFromColor(static_cast<TSysBitmap&>(*colour), *mask);
            return ImageFromBitmap(std::move(mask), name);
        }
        OwnPtr<TBitmap> copy = level0->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
        if (!copy) return nullptr;
        auto& bmp = static_cast<TSysBitmap&>(*copy);
        bool grey = false;
        if (AnalyzeAlpha(bmp, grey))
            MaskFromColorInPlace(bmp, grey);
        else if (IsSingleColor(bmp))
            Whiten(bmp);
        return ImageFromBitmap(std::move(copy), name);
    }
    // Until their generators exist, cut and bordered pictures show the picture itself.
    if (StartsWith(name, kAspect)) {
        LogOnce(u"Aspect cut not made yet, picture shown uncut:", name);
        std::u16string inner = InnerPictureName(name, kAspect.size(), 2);
        return inner.empty() ? nullptr : m_accessor->OpenImage(inner);
    }
    if (StartsWith(name, kBorder)) {
        LogOnce(u"Picture border not made yet, picture shown without:", name);
        std::u16string inner = InnerPictureName(name, kBorder.size(), 12);
        return inner.empty() ? nullptr : m_accessor->OpenImage(inner);
    }
    if (StartsWith(name, kText)) return m_text ? (*m_text)(name) : nullptr;
    // "Button: ", "Shadow: ", "PresetedMask: ": their generators come later.
    LogOnce(u"Generated picture not available yet:", name);
    return nullptr;
}

// ---- video ----------------------------------------------------------------------------------

size_t TAccessorSlideHost::ReleaseUnusedShared() {
    std::vector<RefPtr<TCommonRefObject>> unused;  // freed outside the lock
    std::lock_guard g(m_sharedLock);
    for (auto it = m_shared.begin(); it != m_shared.end();) {
        // Only the table holds it: no slide uses it, and nobody can take a new reference.
        if (it->second->RefCount() == 1) {
            unused.push_back(std::move(it->second));
            it = m_shared.erase(it);
        } else {
            ++it;
        }
    }
    return m_shared.size();
}

RefPtr<TCommonRefObject> TAccessorSlideHost::SharedObject(
    const std::u16string& key, const std::function<RefPtr<TCommonRefObject>()>& make) {
    ReleaseUnusedShared();
    std::lock_guard g(m_sharedLock);
    auto it = m_shared.find(key);
    if (it != m_shared.end()) return it->second;
    RefPtr<TCommonRefObject> made = make();
    if (made) m_shared.emplace(key, made);
    return made;
}

OwnPtr<TStream> TAccessorSlideHost::OpenDiskStream(const std::u16string& name) {
    return m_accessor ? m_accessor->OpenDiskFile(name) : nullptr;
}

OwnPtr<TImage> TAccessorSlideHost::PlaceholderImage(const std::u16string& name) {
    if (m_accessor) {
        if (OwnPtr<TImage> p = m_accessor->Placeholder(kImageLoadErrorText, name)) return p;
    }
    return TVixSlideHost::PlaceholderImage(name);
}

}  // namespace vix
