#include "engine/slide_producer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "project/ini_items.h"
#include "engine/slide_host.h"
#include "show/speed_curve.h"

namespace vix {

namespace {
constexpr double kFourThirds = 4.0 / 3.0;
// Above this every double is a whole number already.
constexpr double kWholeFrom = 4503599627370496.0;  // 2^52
// The cursor stays below the top of the index range, so cursor + 1 is always an index.
constexpr int32_t kTopIndex = std::numeric_limits<int32_t>::max() - 1;

bool UsableSide(double v) { return std::isfinite(v) && v > 0; }

// Half to even, like the rest of the show's arithmetic; huge and infinite values stay as they are.
double RoundWhole(double v) {
    return std::fabs(v) < kWholeFrom ? double(RoundHalfEven(v)) : v;
}

// A computed size as pixels: rounded, NaN and negatives 0, capped.
int Pixels(double v) {
    if (!(v > 0)) return 0;
    if (v >= TOutputGeometry::kMaxSide) return TOutputGeometry::kMaxSide;
    return int(RoundHalfEven(v));
}
}  // namespace

TShowScreen TShowScreen::Read(TIniSection& main) {
    TShowScreen s;
    double w = main.ReadFloat(u"opt_scr_width", kDefaultWidth);
    double h = main.ReadFloat(u"opt_scr_height", kDefaultHeight);
    if (UsableSide(w) && UsableSide(h)) {
        s.projectWidth = w;
        s.projectHeight = h;
    } else {
        // Half a pair has no proportions to keep: both take their defaults.
        LogWrite("opt_scr_width x opt_scr_height " + FloatText(w) + " x " + FloatText(h) +
                 " unusable; 640 x 480 used");
    }
    s.fixedSize = main.ReadBool(u"opt_scr_fullfixedsize", false);
    s.minorVersion = main.ReadInteger(u"MinorVersion", kDefaultMinorVersion);
    double ratio = main.ReadFloat(u"opt_scr_ratio", std::numeric_limits<double>::quiet_NaN());
    if (!std::isnan(ratio)) {
        if (UsableSide(ratio))
            s.ratio = ratio;
        else
            LogWrite("opt_scr_ratio " + FloatText(ratio) + " unusable; the output's proportions used");
    }
    return s;
}

TOutputGeometry TOutputGeometry::Compute(int outputWidth, int outputHeight,
                                         const TShowScreen& screen, TOutputFit fitMode) {
    TOutputGeometry g;
    g.width = std::max(outputWidth, 0);
    g.height = std::max(outputHeight, 0);
    g.centreX = float(g.width) / 2;
    g.centreY = float(g.height) / 2;
    g.fitMode = fitMode;
    const double outW = g.width, outH = g.height;

    double pw = screen.projectWidth, ph = screen.projectHeight;
    if (!UsableSide(pw) || !UsableSide(ph)) {
        pw = TShowScreen::kDefaultWidth;
        ph = TShowScreen::kDefaultHeight;
    }
    if (screen.minorVersion > 12) {
        g.aspect = pw / ph;
    } else {
        g.aspect = g.height > 0 ? outW / outH : kFourThirds;
        if (screen.ratio && UsableSide(*screen.ratio)) g.aspect = *screen.ratio;
    }

    double w = 0, h = 0;
    if (screen.fixedSize) {
        double k = std::min({outW / pw, outH / ph, 1.0});
        w = pw * k;
        h = ph * k;
    } else if (fitMode == TOutputFit::Stretch) {
        w = outW;
        h = outH;
    } else {
        // The start size has the output's height, so only the width decides the scale.
        double w0 = RoundWhole(outH * g.aspect);
        if (w0 > 0 && outH > 0) {
            bool widthBinds = fitMode == TOutputFit::Cover ? w0 < outW : w0 > outW;
            w = widthBinds ? outW : w0;
            h = widthBinds ? outH * outW / w0 : outH;
        }
    }
    g.slideWidth = Pixels(w);
    g.slideHeight = Pixels(h);
    if (!screen.fixedSize) {
        // An odd side inside the output would leave half a pixel on each side of it.
        if (g.slideWidth % 2 == 1 && g.slideWidth < g.width) ++g.slideWidth;
        if (g.slideHeight % 2 == 1 && g.slideHeight < g.height) ++g.slideHeight;
    }

    // Centred; an odd pixel left over goes to the right or bottom.
    int left = int(std::floor((g.width - g.slideWidth) / 2.0));
    int top = int(std::floor((g.height - g.slideHeight) / 2.0));
    TRect r = TRect::FromSize(left, top, g.slideWidth, g.slideHeight)
                  .Intersect(TRect{0, 0, g.width, g.height});
    g.slideRect = r.IsEmpty() ? TRect{} : r;
    return g;
}

TSlideProducer::TSlideProducer(TVixSource& options, RefPtr<TTiming> currentTiming)
    : TSlideProducer(&options, nullptr, std::move(currentTiming)) {}

TSlideProducer::TSlideProducer(OwnPtr<TVixSource> options, RefPtr<TTiming> currentTiming)
    : TSlideProducer(nullptr, std::move(options), std::move(currentTiming)) {}

TSlideProducer::TSlideProducer(TVixSource* borrowed, OwnPtr<TVixSource> owned,
                               RefPtr<TTiming> timing)
    : m_options(owned ? owned.get() : borrowed),
      m_ownedOptions(std::move(owned)),
      m_currentTiming(std::move(timing)) {
    VIX_ASSERT(m_options != nullptr, "TSlideProducer needs show options");
    m_screen = TShowScreen::Read(*m_options->MainSection());
    m_host = std::make_unique<TAccessorSlideHost>(dynamic_cast<TFileAccessor*>(m_options->Accessor()),
                                                  m_options->SlideCount());
    m_host->SetShow(m_options);
    m_host->SetButtonsFolder(m_options->MainSection()->ReadString(u"PathToButtons", u""));
    int32_t count = m_options->SlideCount();
    for (int32_t i = 0; i < count; ++i) {
        double e = m_options->GetSlideInfo(i).endPlusNext;
        m_lowEndPlusNext = i == 0 ? e : std::min(m_lowEndPlusNext, e);
        m_highEndPlusNext = i == 0 ? e : std::max(m_highEndPlusNext, e);
    }
}

TSlideProducer::~TSlideProducer() = default;

void TSlideProducer::SetOutputGeometry(int outputWidth, int outputHeight, TOutputFit fitMode) {
    m_geometry = TOutputGeometry::Compute(outputWidth, outputHeight, m_screen, fitMode);
    m_host->SetGeometry(m_geometry);
}

int32_t TSlideProducer::HighestIndex() const {
    int32_t count = m_options->SlideCount();
    if (count <= 0) return -1;  // only the empty slide
    // Without a show length every round lies on the same times: round 0 only, so the walk
    // never runs on through rounds that all match.
    if (!(m_options->TotalTime() > 0)) return count - 1;
    return kTopIndex;
}

TSlideRange TSlideProducer::SlideRange(double x) {
    if (!std::isfinite(x)) return {m_cursor, m_cursor};
    x = RoundWhole(x);
    const int32_t top = HighestIndex();
    const int32_t count = m_options->SlideCount();
    const double total = m_options->TotalTime();
    int32_t c = std::clamp(m_cursor, -1, top);
    auto endPlusNext = [&](int32_t i) { return m_options->GetSlideInfo(i).endPlusNext; };

    // Whole rounds are crossed in one step where the slide-by-slide walk would cross them
    // all: a slide of round q ends (plus next) between q·total + low and q·total + high.
    const bool jumps = top == kTopIndex;
    auto roundStart = [&](double q) {
        double i = q * count;
        return i <= 0 ? 0 : i >= top ? top : int32_t(i);
    };
    if (jumps) {
        // From round q0 on, every slide ends after x: the walk back reaches round q0's start.
        int32_t j = roundStart(std::floor((x - m_lowEndPlusNext) / total) + 1);
        if (j < c) c = j;
    }
    while (c > -1 && endPlusNext(c - 1) > x) --c;
    if (jumps) {
        // Before round q1 every slide ends before x: the walk forward passes them all.
        double q1 = std::ceil((x - m_highEndPlusNext) / total);
        if (q1 > 0 && roundStart(q1) > c) c = roundStart(q1);
    }
    while (c < top && endPlusNext(c) < x) ++c;
    m_cursor = c;

    TSlideRange r{c, c};
    if (c < top) {
        TSlideInfo next = m_options->GetSlideInfo(c + 1);
        if (x >= next.start && x <= next.endPlusNext) r.last = c + 1;
    }
    return r;
}

}  // namespace vix

namespace vix {

namespace {
// The empty slide and stand-ins read the background of a slide section that may be missing.
TIniSection& SectionOrEmpty(TIniSection* section, std::optional<TIniSection>& empty) {
    if (section) return *section;
    return empty.emplace(u"");
}
}  // namespace

TVixSlideHost& TSlideProducer::Host() const { return *m_host; }

void TSlideProducer::SetExactVideoWait(uint32_t ms) { m_host->SetExactFrameWait(ms); }

void TSlideProducer::SlidesFreed() { m_host->ReleaseUnusedShared(); }

std::unique_ptr<TVixSlide> TSlideProducer::NewSlide(int32_t n, bool dialog) {
    std::unique_ptr<TVixSlide> slide;
    if (dialog)
        slide = std::make_unique<TVixDialog>(m_host.get(), n, m_factories);
    else
        slide = std::make_unique<TVixSlide>(m_host.get(), n, m_factories);
    slide->width = m_geometry.slideWidth;
    slide->height = m_geometry.slideHeight;
    return slide;
}

OwnPtr<TSlideContainer> TSlideProducer::Wrap(std::unique_ptr<TVixSlide> slide, int32_t index) {
    const int32_t count = m_options->SlideCount();
    TSlideInfo info = m_options->GetSlideInfo(index);
    // Origin times come from the time line, which clamps what the project says.
    slide->SetOriginTimes(info.start, info.transitionIn, info.end, info.nextTransition);
    // Every key point visited once: each object learns the size it is drawn at, so pictures are
    // later decoded at that level and no larger.
    slide->Advance(info.start);
    slide->PreparationPass();
    int32_t round = index >= 0 && count > 0 ? index / count : 0;
    auto c = MakeOwn<TSlideContainer>(slide.release(), index, round, info, m_currentTiming);
    if (index >= 0 && count > 0) {
        TTransition t = m_options->GetTransition(index % count);  // draws the seed once
        // The time line's duration (clamped to the slide) is the one the show keeps to.
        if (t.effectClass != 0 && info.transitionIn > 0) {
            c->filter.effectClass = t.effectClass;
            c->filter.effectType = t.effectType;
            c->filter.duration = info.transitionIn;
            c->filter.params = t.params;
        }
    }
    return c;
}

OwnPtr<TSlideContainer> TSlideProducer::ProduceContainer(int32_t index) {
    VIX_ASSERT(m_currentTiming != nullptr, "TSlideProducer.CurrentTiming not Assigned");
    const int32_t count = m_options->SlideCount();
    if (index < -1 || (index >= 0 && count <= 0)) return nullptr;
    TIniSection& main = *m_options->MainSection();
    try {
        std::optional<TIniSection> empty;
        if (index == -1) {
            auto slide = NewSlide(-1, false);
            TIniSection* first = count > 0 ? m_options->SlideSection(0) : nullptr;
            slide->LoadBackground(main, SectionOrEmpty(first, empty), -1);
            return Wrap(std::move(slide), index);
        }
        const int32_t n = index % count;
        TIniSection* section = m_options->SlideSection(n);
        if (!section) {
            LogWrite("Slide " + std::to_string(n + 1) + " has no section");
            return nullptr;
        }
        TSlideInfo info = m_options->GetSlideInfo(index);
        auto slide = NewSlide(n, false);
        slide->Load(main, *section, info.transitionIn, info.nextTransition, n);
        return Wrap(std::move(slide), index);
    } catch (const std::exception& e) {
        // The half-built slide went with its unique_ptr.
        LogWrite("Slide " + std::to_string(index) + " not built: " + e.what());
        return nullptr;
    }
}

OwnPtr<TSlideContainer> TSlideProducer::ProducePlaceholder(int32_t index) {
    const int32_t count = m_options->SlideCount();
    const int32_t n = index >= 0 && count > 0 ? index % count : -1;
    TIniSection& main = *m_options->MainSection();
    std::optional<TIniSection> empty;
    TIniSection* section = n >= 0 ? m_options->SlideSection(n) : nullptr;
    auto slide = NewSlide(n, false);
    try {
        slide->LoadBackground(main, SectionOrEmpty(section, empty), n);
    } catch (const std::exception&) {
        // Even the background failed: the stand-in stays black.
    }
    auto c = Wrap(std::move(slide), index);
    c->placeholder = true;
    return c;
}

OwnPtr<TVixDialog> TSlideProducer::Dialog(const std::u16string& name) {
    TIniSection& main = *m_options->MainSection();
    std::u16string suffix = name;
    int32_t custom = std::clamp(main.ReadInteger(u"opt_customdialogscount", 0), 0, 10000);
    for (int32_t k = 1; k <= custom; ++k) {
        std::u16string key = u"custom_dialog" + AsciiToU16(std::to_string(k));
        if (main.ReadString(key, u"NotFound") == name) {
            suffix = AsciiToU16(std::to_string(k)) + u"_";
            break;
        }
    }
    TIniSection* section = m_options->Storage().FindSection(u"dialog_" + suffix);
    if (!section) return nullptr;
    try {
        auto slide = NewSlide(-1, true);
        auto* dialog = static_cast<TVixDialog*>(slide.get());
        dialog->pauses = section->ReadBool(u"DialogPause", false);
        dialog->ReadSettings(*section, false);
        dialog->name = name;
        return OwnPtr<TVixDialog>(static_cast<TVixDialog*>(slide.release()));
    } catch (const std::exception& e) {
        LogWrite("Dialog \"" + ToUtf8(name) + "\" not built: " + e.what());
        return nullptr;
    }
}

}  // namespace vix
