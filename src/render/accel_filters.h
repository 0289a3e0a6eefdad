// Transition filters of the accelerated drawer: geometry only. A filter turns a transition's
// progress into triangles over the tile grid of a TEffController (tile_effects.h); the drawer
// renders the slide into the tiles and draws them through those triangles.
//
// Threads: the factory may run on the slide loader (PrepareTransition); SetTime and Draw run on
// the drawing thread. A filter is used by one thread at a time and shares nothing with others
// (each mosaic has its own generator).
//
// Units: positions in frame pixels; the transition rectangle is where the geometry is worked
// out, the output rectangle where it lands (an affine map between the two); values 0..255.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/geometry.h"
#include "base/object.h"
#include "render/tile_effects.h"
#include "render/transition_params.h"

namespace vix {

class TDrawItem;
class TFilterParams;
class TVixFilter;

// How the drawer composes the two slides with a filter.
enum class TFilterOrder {
    Cover,  // the outgoing drawn plainly, the incoming through the filter (reversed: swapped)
    Push,   // as Cover, the outgoing shifted by PushShift
    Flip,   // one slide through the filter, the other from the midpoint on
    Swap,   // both slides through the filter, order changing at the midpoint
};

class TDrawFilter : public TCommonObject {
public:
    // Stores the rectangle and sizes; position := 0.
    virtual void Init(const TRect& rect, float smoothWidth, float durationMs);
    // Clamps to [0, duration].
    virtual void SetTime(float positionMs);
    // Emits this frame's triangles into the controller's tiles.
    virtual void Draw(TEffController& controller) = 0;
    // A new frame starts (before its first Draw).
    virtual void BeginFrame() {}
    virtual TFilterOrder Order() const { return TFilterOrder::Cover; }

    // position × inverse duration.
    float Progress() const { return static_cast<float>(position * inverseDuration); }
    // Triangles dropped because a vertex was not finite.
    int64_t DroppedTriangles() const { return m_dropped; }

    float duration = 0;
    double inverseDuration = 0;
    float position = 0;
    float smooth = 0;
    TRect transitionRect;
    bool reverse = false;
    bool composite = false;
    TRect outputRect;
    int32_t effectClass = 0;
    int32_t effectType = 0;
    TTransitionParams params;  // roll diameter and broom offset in pixels, clamped
    int32_t drawerKind = 0;    // which drawer built it (a cached filter of another is rebuilt)

protected:
    // The affine map from the transition rectangle to the output rectangle.
    TVec2 MapPoint(float x, float y) const;
    TEffVertex Mapped(float x, float y, float value) const;
    // Clips a convex polygon (output coordinates) to the output rectangle and sends it to tile
    // as a fan through AddTriangles. Drops it, logging once per filter, when a vertex is not
    // finite.
    void EmitPolygon(TEffTile& tile, std::span<const TEffVertex> polygon);
    void EmitTriangle(TEffTile& tile, const TEffVertex& a, const TEffVertex& b, const TEffVertex& c);
    bool AllFinite(std::span<const TEffVertex> polygon);
    // The tiles of the controller clipped to the output rectangle (empty ones left out).
    struct ClippedTile {
        TEffTile* tile;
        TRect rect;
    };
    std::vector<ClippedTile> ClippedTiles(TEffController& controller);

private:
    int64_t m_dropped = 0;
    std::vector<TEffVertex> m_clipA, m_clipB;
};

// Cross-fade: the whole output rectangle at coverage p × 255.
class TAlphaFilter : public TDrawFilter {
public:
    void Draw(TEffController& controller) override;
};

// The soft-edge ramp: X[i] = i × 255 / 14 and its alpha A[i].
struct TRamp {
    static constexpr int kSteps = 15;
    float x[kSteps];
    float a[kSteps];
};
const TRamp& SoftEdgeRamp();

// Coverage shapes: a front at distance b = p × D from the reference point, a soft edge of width
// s behind it.
class TCommonFilter : public TDrawFilter {
public:
    TCommonFilter(float fx, float fy) : m_fx(fx), m_fy(fy) {}
    void Draw(TEffController& controller) override;
    // The reach: how far the front travels, s included.
    virtual float Reach() const = 0;
    // The reference point in the transition rectangle.
    TVec2 Centre() const;
    // One band between two distances from the front's origin with their coverages.
    struct Band {
        float inner, outer, innerValue, outerValue;
    };
    // The bands of this frame, in order (the shapes' triangles are made from them).
    std::vector<Band> Bands() const;

protected:
    virtual void EmitBand(TEffTile& tile, const Band& band) = 0;
    float m_fx, m_fy;
};

class TCircleFilter : public TCommonFilter {
public:
    using TCommonFilter::TCommonFilter;
    float Reach() const override;
    int Segments() const;  // 128, or 256 with the centre outside the rectangle

protected:
    void EmitBand(TEffTile& tile, const Band& band) override;
    float DistanceToRect() const;
};

// Straight strips on both sides of the reference point (one of them off the rectangle when the
// point lies on an edge). THLines moves along x, TVLines along y.
class TStripFilter : public TCommonFilter {
public:
    // normal: the direction the front moves in; twoSided: a mirrored strip on the other side.
    TStripFilter(float fx, float fy, TVec2 normal, bool twoSided)
        : TCommonFilter(fx, fy), m_normal(normal), m_twoSided(twoSided) {}

protected:
    void EmitBand(TEffTile& tile, const Band& band) override;
    // The direction the front moves in, in units where one step is one unit of reach.
    virtual TVec2 Normal() const { return m_normal; }
    TVec2 m_normal;
    bool m_twoSided;
};

class THLines : public TStripFilter {
public:
    THLines(float fx, float fy) : TStripFilter(fx, fy, {1, 0}, true) {}
    float Reach() const override;
};

class TVLines : public TStripFilter {
public:
    TVLines(float fx, float fy) : TStripFilter(fx, fy, {0, 1}, true) {}
    float Reach() const override;
};

// Strips parallel to a diagonal of the rectangle. Two-sided: out from the diagonal through the
// middle. One-sided: from a corner across the rectangle.
class TDiagLines : public TStripFilter {
public:
    // otherDiagonal: the one from top-right to bottom-left; farCorner (one-sided): start at the
    // opposite corner.
    TDiagLines(bool twoSided, bool otherDiagonal, bool farCorner);
    float Reach() const override;

protected:
    TVec2 Normal() const override;
    bool m_other;
    bool m_far;
};

class TRhombFilter : public TCommonFilter {
public:
    TRhombFilter() : TCommonFilter(0.5f, 0.5f) {}
    float Reach() const override;

protected:
    void EmitBand(TEffTile& tile, const Band& band) override;
};

class TSquareFilter : public TCommonFilter {
public:
    TSquareFilter() : TCommonFilter(0.5f, 0.5f) {}
    float Reach() const override;

protected:
    void EmitBand(TEffTile& tile, const Band& band) override;
};

// The mosaic's generator: x := x × 1664525 + 1013904223, a float in [0, 1) from the low 23 bits.
class TFilterRandom {
public:
    explicit TFilterRandom(uint32_t seed = 0) : m_x(seed) {}
    float Next();

private:
    uint32_t m_x;
};

class TRandomFilter : public TDrawFilter {
public:
    void Init(const TRect& rect, float smoothWidth, float durationMs) override;
    void Draw(TEffController& controller) override;
    int Columns() const { return m_columns; }
    int Rows() const { return m_rows; }
    // Start values, row by row.
    const std::vector<int32_t>& StartValues() const { return m_start; }
    float Spread() const;

private:
    int m_columns = 1, m_rows = 1;
    std::vector<int32_t> m_start;
};

// The incoming slide moved in from a side (kinds 1..4: left, right, top, bottom); push also
// moves the outgoing one out.
class TSlideFilter : public TDrawFilter {
public:
    explicit TSlideFilter(int kind) : m_kind(kind) { composite = true; }
    void Draw(TEffController& controller) override;
    // Where the incoming slide sits, relative to its place, for a tile area of w × h.
    TVec2 IncomingShift(float w, float h) const;
    int Kind() const { return m_kind; }

protected:
    int m_kind;
};

class TPushFilter : public TSlideFilter {
public:
    using TSlideFilter::TSlideFilter;
    TFilterOrder Order() const override { return TFilterOrder::Push; }
    // The outgoing slide's shift (output rectangle size).
    TVec2 PushShift() const;
};

// The clock's sweep: a sector from 12 o'clock clockwise to the hand, soft bands along both
// rays. Emits values (0 swept .. 255 not swept) in transition-rectangle coordinates.
class TArrow {
public:
    TArrow(const TRect& rect, float smooth) : m_rect(rect), m_smooth(smooth) {}
    using Emit = std::function<void(std::span<const TEffVertex>)>;
    // Calls emit with convex pieces (z 0; value 0 swept .. 255); angle in radians, 0 < angle < 2π.
    void Sweep(float angle, const Emit& emit) const;
    static constexpr int kStrips = 10;

private:
    TRect m_rect;
    float m_smooth;
};

class TClockEffect : public TDrawFilter {
public:
    explicit TClockEffect(bool mirrored) : m_mirrored(mirrored) {}
    void Draw(TEffController& controller) override;

private:
    bool m_mirrored;
};

// The broom's fan around a pivot outside the frame, kinds 1..8.
class TBroom {
public:
    TBroom(int kind, const TRect& rect, float offset, float smooth);
    virtual ~TBroom() = default;
    TVec2 Pivot() const { return m_pivot; }
    float StartAngle() const { return m_start; }
    float EndAngle() const { return m_end; }
    float SoftSpan() const { return m_span; }
    int Kind() const { return m_kind; }
    // The value (0 swept .. 255) of a sample angle for front angle phi.
    float SampleValue(float theta, float phi) const;
    // Calls emit(pivot, rim end, rim start) per fan triangle (at most 1000), in transition-
    // rectangle coordinates with the samples' values (the pivot has their mean).
    using Emit = std::function<void(const TEffVertex&, const TEffVertex&, const TEffVertex&)>;
    void Fan(float phi, const Emit& emit) const;
    static constexpr int kSamples = 1000;

protected:
    int m_kind;
    TVec2 m_pivot;
    float m_radius;
    float m_start = 0, m_end = 0, m_span = 0;
};

// The eight directions: each fixes the pivot and the angles.
class TBroomUp : public TBroom {
public:
    TBroomUp(const TRect& r, float o, float s) : TBroom(1, r, o, s) {}
};
class TBroomRight : public TBroom {
public:
    TBroomRight(const TRect& r, float o, float s) : TBroom(2, r, o, s) {}
};
class TBroomDown : public TBroom {
public:
    TBroomDown(const TRect& r, float o, float s) : TBroom(3, r, o, s) {}
};
class TBroomLeft : public TBroom {
public:
    TBroomLeft(const TRect& r, float o, float s) : TBroom(4, r, o, s) {}
};
class TBroomUpRight : public TBroom {
public:
    TBroomUpRight(const TRect& r, float o, float s) : TBroom(5, r, o, s) {}
};
class TBroomDownRight : public TBroom {
public:
    TBroomDownRight(const TRect& r, float o, float s) : TBroom(6, r, o, s) {}
};
class TBroomDownLeft : public TBroom {
public:
    TBroomDownLeft(const TRect& r, float o, float s) : TBroom(7, r, o, s) {}
};
class TBroomUpLeft : public TBroom {
public:
    TBroomUpLeft(const TRect& r, float o, float s) : TBroom(8, r, o, s) {}
};
// The direction class for a kind 1..8 (null outside).
std::unique_ptr<TBroom> MakeBroom(int kind, const TRect& rect, float offset, float smooth);

class TBroomEffect : public TDrawFilter {
public:
    explicit TBroomEffect(int kind) : m_kind(kind) {}
    void Draw(TEffController& controller) override;
    float FrontAngle() const;
    const TBroom* Broom() const { return m_broom.get(); }

private:
    int m_kind;
    std::unique_ptr<TBroom> m_broom;  // made on the first Draw
};

// The roller: where a point of the slide lands when wound on a cylinder of radius r whose axis
// lies on the roll line.
class TRoller3 {
public:
    // direction 1..8; rect the transition rectangle; r the radius (≥ 2).
    TRoller3(int direction, const TRect& rect, float radius, bool variants, float depthFactor);
    struct Mapped {
        float x, y, z, angle;
    };
    // The point (x, y) with the roll line at distance line along the direction.
    Mapped Map(float x, float y, float line) const;
    // As Map, but linear between the images of the strip's ends (along distances low and
    // high), so a strip cut at tile borders stays the same straight-edged piece.
    Mapped MapInStrip(float x, float y, float line, float low, float high) const;
    // Distance along the direction from the starting edge or corner, and across it.
    float Along(float x, float y) const;
    float MaxAngle() const { return m_maxAngle; }
    float Radius() const { return m_radius; }
    int Segments() const { return m_segments; }
    // The roll line at the start (all wound, off the frame) and at the end (all flat).
    float StartLine() const { return -m_radius; }
    float EndLine() const { return m_length; }
    TVec2 Direction() const { return m_dir; }

private:
    struct Wound {
        float along, z, angle;
    };
    // Where the distance c past the roll line lands (along the direction) with its depth.
    Wound Wind(float c, float line) const;
    Mapped Rebuild(float x, float y, const Wound& w) const;

    int m_direction;
    TVec2 m_dir;
    TVec2 m_origin;  // the starting edge's point or corner
    bool m_diagonal;
    float m_radius;
    float m_maxAngle;
    float m_depth;
    int m_segments;
    float m_length;  // along-distance across the rectangle
};

class TRollEffect2 : public TDrawFilter {
public:
    explicit TRollEffect2(int direction) : m_direction(direction) { composite = true; }
    void Draw(TEffController& controller) override;
    float RollLine() const;
    const TRoller3* Roller() const { return m_roller.get(); }
    static float Brightness(float angle);

private:
    void EnsureRoller();
    int m_direction;
    std::unique_ptr<TRoller3> m_roller;
};

// E(p): 2p² below one half, 1 − 2(1 − p)² above.
float EaseInOut(float p);

class TOverturnEffect : public TDrawFilter {
public:
    explicit TOverturnEffect(int kind) : m_kind(kind) {}
    void Draw(TEffController& controller) override;
    TFilterOrder Order() const override { return TFilterOrder::Flip; }
    float Angle() const;
    static int Brightness(float angle);

private:
    int m_kind;
};

class TTwoSlidesEffect : public TDrawFilter {
public:
    explicit TTwoSlidesEffect(int kind) : m_kind(kind) {}
    void Draw(TEffController& controller) override;
    void BeginFrame() override { m_calls = 0; }
    TFilterOrder Order() const override { return TFilterOrder::Swap; }

private:
    int m_kind;
    int m_calls = 0;  // Draw calls in this frame
};

// The factory: the filter for filter's class and type on rect (the transition rectangle),
// mapped to output; null (the incoming slide shows at once) for class < 1 or an empty
// rectangle. Types a class does not know give the cross-fade with one log line.
OwnPtr<TDrawFilter> CreateDrawFilter(const TVixFilter& filter, const TRect& rect,
                                     const TRect& output, int32_t drawerKind = 0);

// What the accelerated drawer offers DrawAcceleratedTransition.
class TAccelTransitionHost {
public:
    virtual ~TAccelTransitionHost() = default;
    // Draws the item plainly (nothing for null).
    virtual void DrawPlain(TDrawItem* item) = 0;
    // Renders the item into the tiles and draws them through the filter's triangles (the
    // drawer calls filter.Draw with its controller).
    virtual void DrawThroughFilter(TDrawItem* item, TDrawFilter& filter) = 0;
    virtual void SetShift(TVec2 shift) = 0;
    virtual TRect ContentRect() = 0;
    virtual TRect TransitionRect() = 0;
    virtual int32_t DrawerKind() = 0;
};

// One frame of a transition: the cached filter in filter.acceleratedFilter is rebuilt when it
// was made by another drawer or for other rectangles.
void DrawAcceleratedTransition(TAccelTransitionHost& host, TDrawItem* outgoing,
                               TDrawItem* incoming, bool hold, TFilterParams* filter);

}  // namespace vix
