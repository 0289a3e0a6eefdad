// Class and type to filter, and one transition frame against the accelerated drawer.
#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.h"
#include "render/accel_filters.h"
#include "render/draw_interface.h"

namespace vix {

namespace {

float Finite(float v) {
    // NaN and the infinities become 0.
    return std::isfinite(v) ? v : 0.0f;
}

// Show data is untrusted: every number a filter divides by or loops over is brought into range.
TTransitionParams Clamped(const TTransitionParams& in, const TRect& rect) {
    TTransitionParams p = in;
    const float w = float(rect.Width()), h = float(rect.Height());
    p.smoothLine = Finite(p.smoothLine);
    // Fractions become pixels: the roll diameter scales with the width, and the broom offset with
    // the mean of width and height and is never negative.
    p.rollDiameter = Finite(p.rollDiameter) * w;
    p.broomOffset = std::max(0.0f, Finite(p.broomOffset) * (w + h) / 2);
    p.rollCurving = Finite(p.rollCurving);
    p.flipCurving = Finite(p.flipCurving);
    p.swapDepth = Finite(p.swapDepth);
    p.swapWidth = Finite(p.swapWidth);
    p.swapMaxAngle = Finite(p.swapMaxAngle);
    // Both centre values are clamped before Make divides them by 100.
    p.centreX = std::clamp(p.centreX, -1000, 1100);
    p.centreY = std::clamp(p.centreY, -1000, 1100);
    // A negative scale becomes 0.
    p.mosaicScale = std::max(p.mosaicScale, 0);
    return p;
}

void LogUnknownType(int32_t effectClass, int32_t type) {
    LogWrite("Transition: class " + std::to_string(effectClass) + " has no type " +
             std::to_string(type) + ", drawn as a cross-fade");
}

// The filter and its reverse flag; null for the cross-fade fallback of an unknown type.
OwnPtr<TDrawFilter> Make(int32_t cls, int32_t type, const TTransitionParams& p, bool& known) {
    // known stays true for every filter returned inside the switch, the default branch included;
    // only the fall-through at the end clears it.
    known = true;
    // Sets reverse on the new filter and hands ownership back.
    auto reversed = [](OwnPtr<TDrawFilter> f, bool r) {
        f->reverse = r;
        return f;
    };
    switch (cls) {
        case 1: return MakeOwn<TRandomFilter>();
        case 3: return MakeOwn<TClockEffect>(type == 2);
        case 4:
            return reversed(MakeOwn<TCircleFilter>(p.centreX / 100.0f, p.centreY / 100.0f),
                            type == 1);
        case 5: return reversed(MakeOwn<TRhombFilter>(), type == 1);
        case 6: return reversed(MakeOwn<TSquareFilter>(), type == 1);
        case 7:
            // Within each pair the first type (1 or 3) is the reversed one.
            if (type == 1 || type == 2) return reversed(MakeOwn<THLines>(0.5f, 0.5f), type == 1);
            if (type == 3 || type == 4) return reversed(MakeOwn<TVLines>(0.5f, 0.5f), type == 3);
            break;
        case 8:
            // Types 3 and 4 set the second flag; types 1 and 3 are reversed.
            return reversed(MakeOwn<TDiagLines>(true, type == 3 || type == 4, false),
                            type == 1 || type == 3);
        case 9:
            if (type == 1) return MakeOwn<THLines>(0.0f, 0.5f);
            if (type == 2) return MakeOwn<THLines>(1.0f, 0.5f);
            if (type == 3) return MakeOwn<TVLines>(0.5f, 0.0f);
            if (type == 4) return MakeOwn<TVLines>(0.5f, 1.0f);
            break;
        case 10:
            if (type >= 1 && type <= 4)
                return MakeOwn<TDiagLines>(false, type >= 3, type == 2 || type == 4);
            break;
        case 11:
            if (type >= 1 && type <= 8) return MakeOwn<TBroomEffect>(type);
            // Types 9..16 repeat 1..8 reversed; type 10, for example, is type 2 reversed.
            if (type >= 9 && type <= 16) return reversed(MakeOwn<TBroomEffect>(type - 8), true);
            break;
        case 12:
            if (type >= 1 && type <= 4) return MakeOwn<TPushFilter>(type);
            break;
        case 13:
            if (type >= 1 && type <= 4) return MakeOwn<TSlideFilter>(type);
            break;
        case 14:
        case 15:
            if (type >= 1 && type <= 8) {
                static const int kStraight[4] = {1, 4, 2, 3};
                static const int kDiagonal[4] = {5, 7, 8, 6};
                // Types 5..8 run 3, 4, 1, 2's directions backwards.
                static const int kSlot[8] = {0, 1, 2, 3, 2, 3, 0, 1};
                // Example: type 6 gives slot 3, which is direction 3 for class 14 or 6 for class
                // 15, reversed because type >= 5.
                const int slot = kSlot[type - 1];
                const int dir = cls == 14 ? kStraight[slot] : kDiagonal[slot];
                return reversed(MakeOwn<TRollEffect2>(dir), type >= 5);
            }
            break;
        case 16: {
            // flipCentre adds 4 to select the centre forms 5..8: type 2 with flipCentre gives kind
            // 6. A kind above 8 falls through as unknown.
            const int kind = type + (p.flipCentre ? 4 : 0);
            if (type >= 1 && kind <= 8) return MakeOwn<TOverturnEffect>(kind);
            break;
        }
        case 17:
            if (type >= 1 && type <= 4) return MakeOwn<TTwoSlidesEffect>(type);
            break;
        default: return MakeOwn<TAlphaFilter>();  // 2, 18 and anything else
    }
    // A listed class with an out-of-range type ends up here: a cross-fade, flagged for the log.
    known = false;
    return MakeOwn<TAlphaFilter>();
}

}  // namespace

OwnPtr<TDrawFilter> CreateDrawFilter(const TVixFilter& filter, const TRect& rect,
                                     const TRect& output, int32_t drawerKind) {
    // An empty rectangle would divide every vertex by zero: the incoming slide shows instead.
    if (filter.effectClass < 1 || rect.IsEmpty() || output.IsEmpty()) return nullptr;
    // Both Make and f->params receive the clamped values, never the raw show data.
    const TTransitionParams params = Clamped(filter.params, rect);
    bool known = true;
    OwnPtr<TDrawFilter> f = Make(filter.effectClass, filter.effectType, params, known);
    if (!known) LogUnknownType(filter.effectClass, filter.effectType);
    // Drawer kind, class, type and output rectangle are stored so DrawAcceleratedTransition can
    // tell when the cached filter no longer matches.
    f->effectClass = filter.effectClass;
    f->effectType = filter.effectType;
    f->params = params;
    f->outputRect = output;
    f->drawerKind = drawerKind;
    const float width = float(rect.Width());
    // Example: width 800 and smoothLine 0.1 give 80; negative or oversize results clamp to 0..800.
    const float smooth = std::clamp(std::trunc(width * params.smoothLine), 0.0f, width);
    // A non-finite duration becomes 0, so for any position of 0 or more DrawAcceleratedTransition
    // treats the transition as finished.
    const float duration = std::isfinite(filter.duration) ? float(filter.duration) : 0.0f;
    f->Init(rect, smooth, duration);
    return f;
}

void DrawAcceleratedTransition(TAccelTransitionHost& host, TDrawItem* outgoing,
                               TDrawItem* incoming, bool hold, TFilterParams* params) {
    auto* vix = dynamic_cast<TVixFilter*>(params);
    // When holding, or without Vix parameters, only the outgoing item is drawn.
    if (hold || !vix) {
        host.DrawPlain(outgoing);
        return;
    }
    const TRect rect = host.TransitionRect();
    const TRect output = host.ContentRect();
    const int32_t kind = host.DrawerKind();
    auto* cached = dynamic_cast<TDrawFilter*>(vix->acceleratedFilter.get());
    // The filter is rebuilt when the drawer kind, either rectangle, the class or the type differs;
    // a change to other parameters alone keeps the cached filter.
    if (!cached || cached->drawerKind != kind || !(cached->transitionRect == rect) ||
        !(cached->outputRect == output) || cached->effectClass != vix->effectClass ||
        cached->effectType != vix->effectType) {
        vix->acceleratedFilter = CreateDrawFilter(*vix, rect, output, kind);
        cached = static_cast<TDrawFilter*>(vix->acceleratedFilter.get());
    }
    // A null result from CreateDrawFilter (class below 1 or an empty rectangle) shows the incoming
    // item.
    if (!cached) {
        host.DrawPlain(incoming);
        return;
    }
    TDrawFilter& f = *cached;
    f.SetTime(float(vix->position));
    // !(position >= 0) also catches NaN; at or past the duration the transition is over and the
    // incoming item shows.
    if (!(vix->position >= 0) || vix->position >= f.duration) {
        host.DrawPlain(incoming);
        return;
    }
    f.BeginFrame();
    // Progress against 0.5 picks the half, and reverse inverts that choice below.
    const bool late = f.Progress() >= 0.5f;
    switch (f.Order()) {
        case TFilterOrder::Flip:
            // Only one image goes through the filter: outgoing in the first half and incoming in
            // the second, swapped when reverse is set.
            host.DrawThroughFilter(late != f.reverse ? incoming : outgoing, f);
            break;
        case TFilterOrder::Swap:
            // Both images go through the filter, and their drawing order swaps between the halves.
            if (late != f.reverse) {
                host.DrawThroughFilter(outgoing, f);
                host.DrawThroughFilter(incoming, f);
            } else {
                host.DrawThroughFilter(incoming, f);
                host.DrawThroughFilter(outgoing, f);
            }
            break;
        case TFilterOrder::Push:
            if (!f.reverse) {
                // The outgoing item is drawn plain, offset by PushShift; the shift is reset before
                // the incoming item is drawn through the filter so it is not offset too.
                host.SetShift(static_cast<TPushFilter&>(f).PushShift());
                host.DrawPlain(outgoing);
                host.SetShift({0, 0});
                host.DrawThroughFilter(incoming, f);
                break;
            }
            // A reversed push is drawn the same way as a reversed cover.
            [[fallthrough]];
        case TFilterOrder::Cover:
            // The item drawn plain goes first as the backdrop, and the filtered item is drawn
            // after it.
            if (f.reverse) {
                host.DrawPlain(incoming);
                host.DrawThroughFilter(outgoing, f);
            } else {
                host.DrawPlain(outgoing);
                host.DrawThroughFilter(incoming, f);
            }
            break;
    }
}

}  // namespace vix
