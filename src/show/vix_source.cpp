/*
 * Turns a project's INI storage into a slide show schedule. The constructor writes the
 * screen-saver options into the Main section, reads the default transition settings and effect
 * groups, then builds the time line of slide start and end times. SlideSection maps a show
 * position to a slide section through a per-project order, built once per process and possibly
 * shuffled. GetTransition, GetEndAction and GetSlideRunApp read a slide's own settings when its
 * UsePersonal flag is set and otherwise fall back to Main. GetSlideInfo and SlideAtTime repeat the
 * time line loop after loop, each loop shifted by the total time.
 */
#include "show/vix_source.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "base/log.h"
#include "base/strings.h"
#include "project/ini_items.h"
#include "show/speed_curve.h"

namespace vix {

namespace {
// Random slide orders, per project path, for the life of the process: a project reopened in
// the same process keeps its order.
std::mutex g_ordersLock;
// Keyed by the Main section's ProjectFilePath; each vector maps a show position to a zero-based
// slide number. Only touched while g_ordersLock is held.
std::map<std::u16string, std::vector<int32_t>> g_orders;

// Slide sections are numbered from 1: SlideName(3) is "Slide3", so callers pass a zero-based
// number plus one.
std::u16string SlideName(int32_t n) { return u"Slide" + AsciiToU16(std::to_string(n)); }

// The file name of a Windows or Linux path, without folder and extension.
std::u16string BareFileName(std::u16string_view path) {
    // Both separators are searched, and the dot is looked for only after the last one.
    // "C:\pics\a.b.jpg" gives "a.b"; a name with no dot is returned whole.
    auto slash = path.find_last_of(u"\\/");
    std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind(u'.');
    return std::u16string(dot == std::u16string_view::npos ? name : name.substr(0, dot));
}

// Only the exact text "1" reads as true, so "true" or "2" read false; the default is turned into
// "1" or "0" first.
bool IsOne(TIniIdentList* s, std::u16string_view key, bool def) {
    return s->ReadString(key, def ? u"1" : u"0") == u"1";
}
}  // namespace

// '1'..'8' give 1..8 and 'A'..'H' or 'a'..'h' give 9..16; any other character gives 1. The result
// therefore always fits the 16-bit variant mask built in ReadDefaults.
int32_t TEffGroup::VariantOf(char16_t c) {
    if (c >= u'1' && c <= u'8') return c - u'0';
    if (c >= u'A' && c <= u'H') return c - u'A' + 9;
    if (c >= u'a' && c <= u'h') return c - u'a' + 9;
    return 1;
}

TVixSource::TVixSource(OwnPtr<TIniStorage> storage, const Options& options,
                       OwnPtr<TCommonObject> keepAlive)
    : TVixSource(nullptr, std::move(storage), std::move(keepAlive), options) {}

TVixSource::TVixSource(TIniStorage& storage, const Options& options)
    : TVixSource(&storage, nullptr, nullptr, options) {}

// Both public constructors land here. m_storage points at the owned storage when one is given,
// else at the borrowed one. An explicit seed sets m_seeded, which later keeps random slide orders
// reproducible.
TVixSource::TVixSource(TIniStorage* borrowed, OwnPtr<TIniStorage> owned,
                       OwnPtr<TCommonObject> keepAlive, const Options& options)
    : m_accessor(std::move(keepAlive)),
      m_storage(owned ? owned.get() : borrowed),
      m_ownedStorage(std::move(owned)),
      m_screenSaver(options.screenSaver),
      m_seeded(options.seed.has_value()),
      m_random(options.seed.value_or(TRandom::FreshSeed())) {
    VIX_ASSERT(m_storage != nullptr, "TVixSource needs a project");
    m_main = m_storage->FindOrAddSection(u"Main");
    // These values are written before ReadDefaults reads them back, so in screen-saver mode they
    // override whatever the project had.
    if (m_screenSaver) {
        m_main->WriteString(u"opt_ssaver", u"1");
        m_main->WriteString(u"opt_fcp", u"0");
        m_main->WriteString(u"opt_hidecursor", u"1");
        m_main->WriteString(u"opt_scr_full", u"1");
        m_main->WriteString(u"opt_repeat", u"repeat");
    } else {
        m_main->WriteString(u"opt_ssaver", u"0");
    }
    // ReadDefaults must come first: BuildTimeline needs m_slideCount and the transition defaults
    // that TransitionDuration uses.
    ReadDefaults();
    BuildTimeline();
}

TVixSource::~TVixSource() = default;

void TVixSource::ResetRandomOrders() {
    std::lock_guard lock(g_ordersLock);
    // Drops every project's order; the next SlideSection call for a project builds a new one.
    g_orders.clear();
}

void TVixSource::ReadDefaults() {
    TIniSection* m = m_main;
    m_pauseWhenInactive = m->ReadBool(u"opt_pausewheninactive", true);
    std::u16string repeat = m->ReadString(u"opt_repeat", u"repeat");
    // Any text other than "close" or "stop", including an empty one, means Repeat.
    m_repeat = repeat == u"close" ? TRepeatMode::Close
               : repeat == u"stop" ? TRepeatMode::Stop
                                   : TRepeatMode::Repeat;
    // The count sizes the time line: clamped, so a hostile value cannot allocate without bound.
    int32_t count = m->ReadInteger(u"opt_slidescount", 0);
    if (count < 0 || count > kMaxSlides)
        LogWrite("opt_slidescount " + std::to_string(count) + " out of range; clamped");
    m_slideCount = std::clamp(count, 0, kMaxSlides);
    m_fillColor = uint32_t(m->ReadInteger(u"opt_scr_hidercolor", 0));
    m_unsharpAmount = float(m->ReadFloat(u"opt_scr_unsharpamount", 0));
    m_unsharpThreshold = uint8_t(m->ReadInteger(u"opt_scr_unsharpthreshold", 0));

    bool fxEnable = m->ReadBool(u"opt_fx_enable", false);
    m_defaultDuration = m->ReadInteger(u"opt_fx_time", 0);
    TTransitionParams& p = m_defaults;
    // Stored in thousandths: 250 becomes 0.25. It is read even when effects are off; the other
    // parameters below keep their previous values in that case.
    p.smoothLine = float(m->ReadFloat(u"opt_fx_smoothline", 0) * 0.001);
    if (fxEnable) {
        p.broomOffset = float(m->ReadFloat(u"opt_fx_broomoffset", 0) * 0.01);
        p.rollDiameter = float(m->ReadFloat(u"opt_fx_rolldiameter", 0) * 0.001);
        // "1" turns roll variants on for every transition. "3" leaves them off here and has
        // GetTransition choose them at random per transition.
        std::u16string rv = m->ReadString(u"opt_fx_rollvariants", u"1");
        p.rollVariants = rv == u"1";
        m_rollVariantsRandom = rv == u"3";
        p.rollUseBackColor = IsOne(m, u"opt_fx_rollusebackcolor", false);
        p.rollBackColor = uint32_t(m->ReadInteger(u"opt_fx_rollbackcolor", 0));
        p.roll3D = IsOne(m, u"opt_fx_roll3d", false);
        p.rollCurving = float(m->ReadFloat(u"opt_fx_rollcurving", 0.125));
        p.flipCentre = IsOne(m, u"opt_fx_flipcenter", false);
        p.flipCurving = float(m->ReadFloat(u"opt_fx_flipcurving", 0.5));
        p.flipSmooth = IsOne(m, u"opt_fx_flipsmooth", true);
        p.swapDepth = float(m->ReadFloat(u"opt_fx_swapdepth", 4));
        p.swapWidth = float(m->ReadFloat(u"opt_fx_swapwidth", 1));
        p.swapMaxAngle = float(m->ReadFloat(u"opt_fx_swapmaxangle", 60));
        p.centreX = m->ReadInteger(u"opt_fx_center_x", 50);
        p.centreY = m->ReadInteger(u"opt_fx_center_y", 50);
        p.mosaicDx = m->ReadInteger(u"opt_fx_mosaic_dx", 1);
        p.mosaicDy = m->ReadInteger(u"opt_fx_mosaic_dy", 1);
        p.mosaicScale = m->ReadInteger(u"opt_fx_mosaic_sc", 0);
    }

    // Group n's text comes from opt_fx_effN, one character per variant. count is the text length,
    // duplicates included, and the mask sets bit VariantOf(c)-1, so "1A" sets bits 0 and 8. Only
    // groups with text are enabled.
    m_groups.assign(kEffectGroups, {});
    m_enabled.clear();
    for (int32_t n = 1; n <= kEffectGroups; ++n) {
        TEffGroup& g = m_groups[size_t(n - 1)];
        g.text = m->ReadString(u"opt_fx_eff" + AsciiToU16(std::to_string(n)), u"");
        g.count = int32_t(g.text.size());
        for (char16_t c : g.text) g.variants |= uint16_t(1u << (TEffGroup::VariantOf(c) - 1));
        if (g.count > 0) m_enabled.push_back(n);
    }
    Shuffle();
    // Default transitions need all three: the enable flag, a nonzero duration and at least one
    // group. That also makes m_enabled non-empty wherever m_fxEnabled is tested.
    m_fxEnabled = fxEnable && m_defaultDuration != 0 && !m_enabled.empty();
    if (!m_fxEnabled) m_defaultDuration = 0;
}

// Walks from the last position down to the second, swapping each with a position drawn by
// m_random.Next(i).
void TVixSource::Shuffle() {
    for (size_t i = m_enabled.size(); i > 1; --i)
        std::swap(m_enabled[i - 1], m_enabled[size_t(m_random.Next(int32_t(i)))]);
}

// Without ProjectFilePath, position 0 maps straight to Slide1 and no order is kept. With it, the
// order is made on the first call for that path and reused by later sources in the same process.
TIniSection* TVixSource::SlideSection(int32_t index) {
    if (index < 0) return nullptr;
    std::u16string path = m_main->ReadString(u"ProjectFilePath", u"");
    if (path.empty()) return m_storage->FindSection(SlideName(index + 1));
    int32_t entry;
    {
        std::lock_guard lock(g_ordersLock);
        auto [it, created] = g_orders.try_emplace(path);
        std::vector<int32_t>& order = it->second;
        if (created) {
            order.resize(size_t(m_slideCount));
            for (int32_t i = 0; i < m_slideCount; ++i) order[size_t(i)] = i;
            // Each slide draws a random key and the list is stable-sorted by key, so slides with
            // equal keys keep their relative order. An unseeded source reseeds first, so each new
            // order differs.
            if (m_main->ReadBool(u"opt_random", false)) {
                if (!m_seeded) m_random.Reseed(TRandom::FreshSeed());
                std::vector<std::pair<int32_t, int32_t>> keyed;
                for (int32_t i = 0; i < m_slideCount; ++i) keyed.emplace_back(m_random.Next(1000000), i);
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](auto& a, auto& b) { return a.first < b.first; });
                for (int32_t i = 0; i < m_slideCount; ++i) order[size_t(i)] = keyed[size_t(i)].second;
            }
        }
        // Positions beyond the list extend it with identity entries.
        while (int32_t(order.size()) <= index && order.size() < size_t(kMaxSlides) * 2)
            order.push_back(int32_t(order.size()));
        if (index >= int32_t(order.size())) return nullptr;
        entry = order[size_t(index)];
    }
    return m_storage->FindSection(SlideName(entry + 1));
}

// Every key defaults to the current value, so absent keys keep the Main defaults. Units follow the
// file: smoothline and roll diameter in thousandths, broom offset in hundredths. The broom default
// is rounded half-even, so 0.125 becomes 12.5, then 12, then 0.12.
void TVixSource::ReadSlideParams(TIniSection* s, TTransitionParams& p) {
    auto f = [&](std::u16string_view key, float cur) { return float(s->ReadFloat(key, cur)); };
    auto b = [&](std::u16string_view key, bool cur) { return IsOne(s, key, cur); };
    p.smoothLine = float(s->ReadFloat(u"EffectSmoothline", double(p.smoothLine) * 1000) * 0.001);
    p.broomOffset = float(s->ReadFloat(u"EffectBroomOffset",
                                       double(RoundHalfEven(double(p.broomOffset) * 100))) * 0.01);
    p.rollDiameter = float(s->ReadFloat(u"EffectRollDiameter", double(p.rollDiameter) * 1000) * 0.001);
    p.rollVariants = b(u"EffectRollVariants", p.rollVariants);
    p.rollUseBackColor = b(u"EffectRollUseBackColor", p.rollUseBackColor);
    p.rollBackColor = uint32_t(s->ReadInteger(u"EffectRollBackColor", int32_t(p.rollBackColor)));
    p.roll3D = b(u"EffectRoll3D", p.roll3D);
    p.rollCurving = f(u"EffectRollCurving", p.rollCurving);
    p.flipCentre = b(u"EffectFlipCenter", p.flipCentre);
    p.flipCurving = f(u"EffectFlipCurving", p.flipCurving);
    p.flipSmooth = b(u"EffectFlipSmooth", p.flipSmooth);
    p.swapDepth = f(u"EffectSwapDepth", p.swapDepth);
    p.swapWidth = f(u"EffectSwapWidth", p.swapWidth);
    p.swapMaxAngle = f(u"EffectSwapMaxAngle", p.swapMaxAngle);
    p.centreX = s->ReadInteger(u"EffectCenterX", p.centreX);
    p.centreY = s->ReadInteger(u"EffectCenterY", p.centreY);
    p.mosaicDx = s->ReadInteger(u"EffectMosaicDX", p.mosaicDx);
    p.mosaicDy = s->ReadInteger(u"EffectMosaicDY", p.mosaicDy);
    p.mosaicScale = s->ReadInteger(u"EffectMosaicSC", p.mosaicScale);
}

// Each call advances m_counter, m_alternation and the generator, so calls for the same index can
// pick different effects. The index wraps modulo the slide count.
TTransition TVixSource::GetTransition(int32_t index) {
    TTransition t;
    // No slides: no transition (nothing to take a modulo of).
    if (m_slideCount <= 0 || index < 0) return t;
    index %= m_slideCount;
    t.duration = m_defaultDuration;
    t.params = m_defaults;
    if (m_rollVariantsRandom) t.params.rollVariants = (m_random.Next(1000) > 500) != m_alternation;

    TIniSection* s = SlideSection(index);
    // Own settings need both UsePersonal and Pers_Effect. Class 0, which is also the value when
    // Effect_Class is absent, means no transition. Class -1 uses the default choice but with the
    // slide's EffectTime.
    bool own = s && s->ReadBool(u"UsePersonal", false) && s->ReadBool(u"Pers_Effect", false);
    int32_t cls = own ? s->ReadInteger(u"Effect_Class", 0) : -1;
    if (own && cls == 0) return TTransition{};
    if (own && cls != -1) {
        t.effectClass = cls;
        std::u16string type = s->ReadString(u"Effect_Type", u"");
        // The first character of Effect_Type picks the variant; an empty type gives variant 1.
        t.effectType = type.empty() ? 1 : TEffGroup::VariantOf(type[0]);
        t.duration = s->ReadInteger(u"EffectTime", 0);
    } else {
        if (own) t.duration = s->ReadInteger(u"EffectTime", 0);
        if (!m_fxEnabled) return TTransition{};
        auto n = int64_t(m_enabled.size());
        // m_counter steps through the enabled groups, and each new round starts with a fresh
        // shuffle. n is nonzero because m_fxEnabled requires enabled groups.
        int64_t k = m_counter % n;
        ++m_counter;
        if (k == 0) Shuffle();
        t.effectClass = m_enabled[size_t(k)];
        const TEffGroup& g = m_groups[size_t(t.effectClass - 1)];
        int32_t b = m_random.Next(g.count);
        // Successive default transitions alternate between odd and even variant positions.
        if ((b % 2 == 0) != m_alternation) b = (b + 1) % g.count;
        m_alternation = !m_alternation;
        t.effectType = g.VariantAt(b);
    }
    if (t.effectClass != 0) {
        // The slide's smoothline applies whenever the slide has own settings and
        // EffectUseSmoothline is set. The full parameter set is read only for an explicit own
        // class.
        if (own && s->ReadBool(u"EffectUseSmoothline", false))
            t.params.smoothLine =
                float(s->ReadFloat(u"EffectSmoothline", double(t.params.smoothLine) * 1000) * 0.001);
        if (own && cls != -1) ReadSlideParams(s, t.params);
        t.params.randomSeed = m_random.Next(4096) * 4096 + m_random.Next(4096);
    }
    return t;
}

double TVixSource::TransitionDuration(int32_t index) {
    // In a show that does not repeat, positions past the last slide have no transition, so the
    // last slide gets no outgoing one.
    if (m_repeat != TRepeatMode::Repeat && index >= m_slideCount) return 0;
    TTransition t = GetTransition(index);
    return t.effectClass == 0 ? 0 : t.duration;
}

// Slide i starts where slide i-1 ended and ends at opt_synchpos(i+1). With points 5000 then 3000,
// the second is clamped to 5000 and lasts zero.
void TVixSource::BuildTimeline() {
    m_timeline.assign(size_t(m_slideCount), {});
    double prevEnd = 0;
    for (int32_t i = 0; i < m_slideCount; ++i) {
        TSlideInfo& r = m_timeline[size_t(i)];
        double end = m_main->ReadInteger(u"opt_synchpos" + AsciiToU16(std::to_string(i + 1)), 0);
        if (end < prevEnd) {
            // A decreasing synchronisation point would make a slide end before it starts.
            LogWrite("Incorrect time: opt_synchpos" + std::to_string(i + 1) + " = " +
                     FloatText(end) + " is before the previous end " + FloatText(prevEnd) +
                     "; clamped");
            end = prevEnd;
        }
        r.start = prevEnd;
        r.end = end;
        // The incoming transition is cut to the slide's own length. nextTransition is the
        // following position's incoming one; for the last slide of a repeating show that wraps to
        // slide 0.
        r.transitionIn = std::min(TransitionDuration(i), end - r.start);
        r.nextTransition = TransitionDuration(i + 1);
        r.endPlusNext = end + r.nextTransition;
        if (TIniSection* s = SlideSection(i)) {
            r.slideId = s->ReadString(u"slideid", u"");
            // A slide without slideid is named by its picture's bare file name.
            if (r.slideId.empty()) r.slideId = BareFileName(s->ReadString(u"picture", u""));
        }
        prevEnd = end;
    }
    // One loop's length: the end of the last slide, or 0 when there are no slides.
    m_totalTime = prevEnd;
}

TSlideInfo TVixSource::GetSlideInfo(int32_t index, int32_t* loop) const {
    if (loop) *loop = -1;
    TSlideInfo r;
    // Positions below -1 get far-negative times that no real time reaches.
    if (index < -1) {
        r.start = -2147483647.0;
        r.end = r.endPlusNext = -1073741823.0;
        return r;
    }
    // Position -1, or any position when there are no slides, is the empty slide before the first.
    // It ends at 0, and its outgoing transition is the first slide's incoming one.
    if (index == -1 || m_slideCount == 0) {
        r.start = -1073741823.0;
        r.end = 0;
        r.nextTransition = r.endPlusNext = m_slideCount > 0 ? m_timeline[0].transitionIn : 0;
        return r;
    }
    // With 4 slides and a total of 20000, index 9 is loop 2 and gives slide 1's times shifted by
    // 40000.
    int32_t l = index / m_slideCount;
    r = m_timeline[size_t(index % m_slideCount)];
    double shift = double(l) * m_totalTime;
    r.start += shift;
    r.end += shift;
    r.endPlusNext += shift;
    if (loop) *loop = l;
    return r;
}

int32_t TVixSource::SlideAtTime(double time) const {
    auto matches = [&](int32_t i) {
        TSlideInfo r = GetSlideInfo(i);
        return r.start <= time && time <= r.end;
    };
    // The bounds are inclusive, so a time on a shared boundary gives the earlier slide. The first
    // pass also covers the empty slide at -1.
    for (int32_t i = -1; i < m_slideCount; ++i)
        if (matches(i)) return i;
    // Past the end of a repeating show: search the loop the time falls in.
    if (m_repeat == TRepeatMode::Repeat && m_totalTime > 0 && time > m_totalTime) {
        // With a total of 20000, time 45000 falls in loop 2, and positions from twice the slide
        // count up are searched. Loops whose positions would pass INT32_MAX give -1.
        double loop = std::floor(time / m_totalTime);
        if (loop * m_slideCount > double(INT32_MAX - m_slideCount)) return -1;
        auto first = int32_t(loop) * m_slideCount;
        for (int32_t i = first; i < first + m_slideCount; ++i)
            if (matches(i)) return i;
    }
    return -1;
}

TEndAction TVixSource::GetEndAction(int32_t index, double* loopLength) {
    if (loopLength) *loopLength = 0;
    TIniSection* s = m_slideCount > 0 && index >= 0 ? SlideSection(index % m_slideCount) : nullptr;
    TEndAction a = TEndAction::None;
    bool fromMain = true;
    // A slide's own Pers_EndAction wins only when it is non-empty: "pause", "loop", or None for
    // any other text. Otherwise Main's opt_manualshow "1" pauses every slide, so Loop can only
    // come from a slide's own settings.
    if (s && s->ReadBool(u"UsePersonal", false)) {
        std::u16string e = s->ReadString(u"Pers_EndAction", u"");
        if (!e.empty()) {
            fromMain = false;
            a = e == u"pause" ? TEndAction::Pause : e == u"loop" ? TEndAction::Loop : TEndAction::None;
        }
    }
    if (fromMain) a = m_main->ReadString(u"opt_manualshow", u"") == u"1" ? TEndAction::Pause : TEndAction::None;
    if (a == TEndAction::Loop && loopLength) {
        TSlideInfo r = GetSlideInfo(index);
        *loopLength = r.end - r.start - r.transitionIn;
    }
    return a;
}

std::u16string TVixSource::GetSlideRunApp(int32_t index) {
    TIniSection* s = m_slideCount > 0 && index >= 0 ? SlideSection(index % m_slideCount) : nullptr;
    // The program name is returned only when both UsePersonal and Pers_RunApp are set; otherwise
    // the result is empty.
    if (!s || !s->ReadBool(u"UsePersonal", false) || !s->ReadBool(u"Pers_RunApp", false)) return {};
    return s->ReadString(u"RunAppFN", u"");
}

}  // namespace vix
