/*
 * Holds one object's drop-shadow picture. The constructor normalises a rectangle's size, Load asks
 * the slide host for the picture, Prepare and Release pass it to the drawer, and Draw places it
 * under the object. Draw moves the placement's origin by the shadow's angle and distance. It then
 * scales each picture pixel to 2^k source pixels, with k taken from ReduceShadowSize, and centres
 * the picture's extra margins on the source.
 */
#include "show/shadow.h"

#include <cmath>
#include <numbers>

#include "show/vix_object.h"

namespace vix {

TShadow::TShadow(const TShadowParams& params, bool rectangle, float objectMeasure)
    : measure(objectMeasure), m_params(params), m_rectangle(rectangle) {
    if (m_rectangle) NormaliseShadowRect(m_params.width, m_params.height);
}

TShadow::~TShadow() = default;

bool TShadow::Load(TVixSlideHost& host, const TShadowLook& look) {
    m_picture = host.OpenShadow(m_params, look);
    return m_picture != nullptr;
}

bool TShadow::Matches(const TShadowParams& params) const {
    TShadowParams p = params;
    // A rectangle that fails to normalise never matches.
    if (m_rectangle && !NormaliseShadowRect(p.width, p.height)) return false;
    return p.SameLook(m_params);
}

void TShadow::Prepare(TDeviceDrawer& drawer) {
    if (m_picture) drawer.PrepareImage(m_picture.get(), ImageDrawParams{});
}

void TShadow::Release(TDeviceDrawer& drawer) {
    if (m_picture) drawer.ReleaseImage(m_picture.get());
}

void TShadow::Draw(TDeviceDrawer& drawer, const TShadowPlacement& at, TVec3 frameX, TVec3 frameY,
                   float opacity, const TShadowSettings& settings) const {
    // Written as !(opacity > 0) so that a NaN opacity is skipped as well.
    if (!m_picture || !(opacity > 0)) return;
    const TImageParams& size = m_picture->Params();
    int32_t k = 0;
    const TPoint reduced = ReduceShadowSize(m_params.width, m_params.height, k);
    if (reduced.x < 1 || reduced.y < 1 || size.width < 1 || size.height < 1) return;
    ImageDrawParams p;
    p.opacity = opacity;

    // The offset: a percentage of the object's measure, in screen pixels (or along the object's
    // own axes for a 3-D shadow).
    const float lx = std::hypot(frameX.x, frameX.y), ly = std::hypot(frameY.x, frameY.y);
    // Geometric mean of the two frame axes' lengths, scaled by the distance percent of measure;
    // unit axes, distance 10 and measure 200 give 20.
    const float d = std::sqrt(lx * ly) * settings.distance * measure / 100;
    const float theta = settings.angle * std::numbers::pi_v<float> / 180;
    TVec3 origin = at.origin;
    // A non-finite distance or angle skips the draw rather than placing the shadow at NaN.
    if (!std::isfinite(d) || !std::isfinite(theta)) return;
    if (settings.shadow3D)
        origin = origin + frameX * (d * std::cos(theta)) + frameY * (d * std::sin(theta));
    else
        origin = origin + TVec3{d * std::cos(theta), d * std::sin(theta), 0};

    // One shadow pixel in placement units, and the shadow's margins round the source.
    const float fx = at.units.x / float(m_params.width) * float(int64_t(1) << k);
    const float fy = at.units.y / float(m_params.height) * float(int64_t(1) << k);
    // Half the picture's extra width and height beyond the reduced source, in placement units, so
    // the source part of the picture lies over the object.
    const float mx = float(size.width - reduced.x) / 2 * fx;
    const float my = float(size.height - reduced.y) / 2 * fy;
    const TVec2 anchor{(mx + at.anchor.x) / fx, (my + at.anchor.y) / fy};
    drawer.DrawImage(m_picture.get(), origin, p, at.axisY * fy, at.axisX * fx, anchor);
}

}  // namespace vix
