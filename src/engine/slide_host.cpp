#include "engine/slide_host.h"

#include <algorithm>
#include <iterator>

#include "base/log.h"
#include "base/strings.h"
#include "imaging/bitmap_ops.h"
#include "imaging/decor/ratio_cut.h"
#include "imaging/decor/border.h"
#include "imaging/decor/decor_limits.h"
#include "package/load_yield.h"
#include "project/ini_items.h"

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

// The names this thread is making: asking for one of them again would wait on its own
// picture lock in the accessor.
thread_local std::vector<std::u16string> t_making;

struct TNestingScope {
    explicit TNestingScope(const std::u16string& name) {
        ++t_nesting;
        t_making.push_back(name);
    }
    ~TNestingScope() {
        --t_nesting;
        t_making.pop_back();
    }
};

// The look of the shadow request running on this thread, for its key only.
struct TPendingShadow {
    const std::u16string* key = nullptr;
    const TShadowLook* look = nullptr;
};
thread_local TPendingShadow t_pendingShadow;

// Set when the load yield told a generator on this thread to stop: its picture is half made.
thread_local bool t_generatorStopped = false;

bool GeneratorYield() {
    if (LoadYield()) return true;
    t_generatorStopped = true;
    return false;
}

// Runs make; a picture a stop cut short is never handed out (nor cached): the next request
// makes it whole.
template <typename Make>
OwnPtr<TImage> UnlessStopped(Make make) {
    const bool outer = t_generatorStopped;
    t_generatorStopped = false;
    OwnPtr<TImage> image = make();
    const bool stopped = t_generatorStopped;
    t_generatorStopped = outer || stopped;
    if (stopped) throw TLoadStopped();
    return image;
}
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
    m_shadow.SetYield(GeneratorYield);
    m_mask.yield = GeneratorYield;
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
    if (std::find(t_making.begin(), t_making.end(), name) != t_making.end()) {
        LogOnce(u"Generated picture asks for itself:", name);
        return nullptr;
    }
    TNestingScope scope(name);
    auto recolour = [&](size_t prefix, void (*op)(TSysBitmap&)) -> OwnPtr<TImage> {
        OwnPtr<TSysBitmap> bmp = SourceCopy(name.substr(prefix));
        if (!bmp) return nullptr;
        op(*bmp);
        return ImageFromBitmap(std::move(bmp), name);
    };
    if (StartsWith(name, kGray)) return recolour(kGray.size(), ToGrayscale);
    if (StartsWith(name, kSepia)) return recolour(kSepia.size(), ToSepia);
    if (StartsWith(name, kMask)) {
        OwnPtr<TPackageImage> source = m_accessor->OpenImage(name.substr(kMask.size()));
        TBitmap* level0 = source ? source->GetBitmap() : nullptr;
        if (!level0) return nullptr;
        // The placeholder is opaque, so the mask shows its content whole: say why once.
        if (source->IsPlaceholder()) LogOnce(u"Mask picture missing or unreadable, shown opaque:", name);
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
    if (StartsWith(name, kAspect)) return AspectPicture(name);
    if (StartsWith(name, kBorder)) return BorderPicture(name);
    if (StartsWith(name, kShadow)) return ShadowPicture(name);
    if (StartsWith(name, kPreset)) return PresetMaskPicture(name);
    if (StartsWith(name, kText)) return m_text ? (*m_text)(name) : nullptr;
    return ButtonImage(name);  // the last prefix of kOurs
}

OwnPtr<TImage> TAccessorSlideHost::OpenShadow(const TShadowParams& params,
                                              const TShadowLook& look) {
    if (!m_accessor) return nullptr;
    const std::u16string key = ShadowKey(params);
    TPendingShadow saved = t_pendingShadow;
    t_pendingShadow = {&key, &look};
    OwnPtr<TImage> image;
    try {
        image = m_accessor->OpenImage(key);
    } catch (...) {
        t_pendingShadow = saved;
        throw;
    }
    t_pendingShadow = saved;
    return image;
}

OwnPtr<TImage> TAccessorSlideHost::ShadowPicture(const std::u16string& name) {
    std::optional<TShadowParams> params = ParseShadowKey(name);
    if (!params) return nullptr;
    // The request's look belongs to its own key only; the pictures this one opens see none.
    TShadowLook look = TShadowLook::FromKey(*params);
    if (t_pendingShadow.key && *t_pendingShadow.key == name) look = *t_pendingShadow.look;
    t_pendingShadow = {};
    std::string why;
    OwnPtr<TImage> image = UnlessStopped([&] {
        return m_shadow.Generate(
            *params, look, [this](const std::u16string& n) { return m_accessor->OpenImage(n); }, &why);
    });
    if (!image) LogOnce(u"Shadow not made (" + AsciiToU16(why) + u"):", name);
    return image;
}

OwnPtr<TImage> TAccessorSlideHost::PresetMaskPicture(const std::u16string& name) {
    std::optional<TPresetMaskParams> params = ParsePresetMaskKey(name);
    if (!params) return nullptr;
    std::string why;
    OwnPtr<TImage> image = UnlessStopped([&] { return m_mask.Generate(*params, &why); });
    if (!image) LogOnce(u"Preset mask not made (" + AsciiToU16(why) + u"):", name);
    return image;
}

OwnPtr<TImage> TAccessorSlideHost::BorderPicture(const std::u16string& name) {
    std::optional<TBorderKey> key = ParseBorderKey(name);
    if (!key) return nullptr;
    OwnPtr<TImage> source = m_accessor->OpenImage(key->pictureName);
    if (!source) return nullptr;
    std::string why;
    OwnPtr<TImage> image = MakeBorderPicture(*source, key->params, name, &why);
    if (!image) {
        LogOnce(u"Picture border not made (" + AsciiToU16(why) + u"):", name);
        return nullptr;
    }
    image->Store()->AddTag(MakeOwn<TSourcePictureTag>(std::move(source)));
    return image;
}

OwnPtr<TImage> TAccessorSlideHost::AspectPicture(const std::u16string& name) {
    std::optional<TAspectKey> key = ParseAspectKey(name);
    if (!key) return nullptr;
    OwnPtr<TImage> source = m_accessor->OpenImage(key->pictureName);
    if (!source) return nullptr;
    // An aspect that cannot cut (not positive, or the picture's own) gives the picture itself.
    if (key->a <= 0 || key->b <= 0) return source;
    OwnPtr<TImage> cut = AspectCut(*source, key->Aspect(), name);
    if (cut) return cut;
    return source;
}

// ---- buttons

TButtonProducer* TAccessorSlideHost::ButtonProducer(const std::u16string& theme) {
    if (!m_accessor) return nullptr;
    return m_buttons.Producer(theme, ButtonThemeFolder(m_buttonsFolder, theme),
                              [this](const std::u16string& name) { return m_accessor->OpenStream(name); });
}

bool TAccessorSlideHost::ButtonTheme(const std::u16string& theme, TButtonTheme& out) {
    TButtonProducer* producer = ButtonProducer(theme);
    if (!producer) return false;
    out = producer->ThemeInfo();
    return true;
}

OwnPtr<TImage> TAccessorSlideHost::ButtonImage(const std::u16string& name) {
    TButtonKey key;
    if (!ParseButtonKey(name, key)) {
        LogOnce(u"Button name not readable:", name);
        return nullptr;
    }
    if (key.state < 0 || key.state > 2) {
        LogOnce(u"Button state outside 0-2:", name);
        return nullptr;
    }
    // A name asked before any object loaded its theme (a project's "ImageName", a tool) loads it.
    TButtonProducer* producer = ButtonProducer(key.theme);
    if (!producer) {
        LogOnce(u"Button theme not found:", name);
        return nullptr;
    }
    if (!DecorSizeFits(key.width, producer->TemplateHeight())) {
        LogOnce(u"Button size not usable:", name);
        return nullptr;
    }
    // Parts come through the accessor's picture cache; a part that is not there is missing
    // (never its placeholder).
    const TButtonPartLoader load = [this](const std::u16string& part) -> OwnPtr<TImage> {
        if (!m_accessor->OpenStream(part)) return nullptr;
        return m_accessor->OpenImage(part);
    };
    TButtonPicture picture = producer->Picture(key.state, key.width, key.lightness, key.saturation,
                                               key.hue, load, [this] { return MayContinue(); });
    // A half-made button is not cached: the next request makes it whole.
    if (picture.stopped) throw TLoadStopped();
    if (!picture.bitmap) return nullptr;
    return ImageFromBitmap(std::move(picture.bitmap), name);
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

namespace {

bool ClassIs(TIniObject& o, std::u16string_view lowerClass) {
    return FoldCase(o.GetClassName()) == lowerClass;
}

// The first "videoclip" object with that GUID below `parent`, depth-first; nesting is bounded
// so that a hostile tree cannot exhaust the stack.
TIniObject* FindClip(TIniIdentList& parent, const std::u16string& guid, int depth = 0) {
    if (depth > 64) return nullptr;
    for (TIniObject* o = parent.FirstObject(); o; o = parent.NextObject(o)) {
        if (ClassIs(*o, u"videoclip") && o->ReadString(u"ClipGUID", u"") == guid) return o;
        if (TIniObject* inner = FindClip(*o, guid, depth + 1)) return inner;
    }
    return nullptr;
}

}  // namespace

TCommonIniSection* TAccessorSlideHost::VideoClipKeys(const std::u16string& guid) {
    if (!m_show || guid.empty()) return nullptr;
    TIniSection* main = m_show->MainSection();
    if (!main) return nullptr;
    for (TIniObject* o = main->FirstObject(); o; o = main->NextObject(o))
        if (ClassIs(*o, u"videoboss")) return FindClip(*o, guid);
    return nullptr;
}

double TAccessorSlideHost::SlideStartTime(int32_t n) {
    if (!m_show || n < 0 || n >= m_show->SlideCount()) return 0;
    return m_show->GetSlideInfo(n).start;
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
