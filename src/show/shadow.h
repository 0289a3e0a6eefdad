// An object's drop shadow: the "Shadow: " picture its settings name, asked from the slide host
// when the slide is prepared and drawn under the object, moved by the shadow's angle and
// distance.
//
// Threads: made and released where the slide is prepared (the loader); drawn on the engine
// thread.
#pragma once

#include <cstdint>

#include "render/draw_interface.h"
#include "show/decor_keys.h"
#include "show/slide_host.h"

namespace vix {

struct TShadowSettings;

// Where the object's picture (or rectangle) lies: screen(u, v) = origin + (u − anchor.x)·axisX +
// (v − anchor.y)·axisY, the source spanning units.x × units.y of those (u, v) units.
struct TShadowPlacement {
    TVec3 origin, axisX, axisY;
    TVec2 anchor;
    TVec2 units;
};

class TShadow {
public:
    // rectangle: the source is a rectangle, normalised to about 40000 pixels (params are
    // normalised here). measure: the object's size the distance is a percentage of.
    TShadow(const TShadowParams& params, bool rectangle, float measure);
    ~TShadow();

    // Asks the host for the picture with the look; false when there is none.
    bool Load(TVixSlideHost& host, const TShadowLook& look);
    // Every field but the picture name equal (a rectangle's params normalised first).
    bool Matches(const TShadowParams& params) const;

    void Prepare(TDeviceDrawer& drawer);
    void Release(TDeviceDrawer& drawer);
    // Under the object: frameX and frameY are one object pixel on screen (the distance's scale),
    // opacity in percent.
    void Draw(TDeviceDrawer& drawer, const TShadowPlacement& placement, TVec3 frameX, TVec3 frameY,
              float opacity, const TShadowSettings& settings) const;

    TImage* Picture() const { return m_picture.get(); }
    const TShadowParams& Params() const { return m_params; }
    float measure;

private:
    TShadowParams m_params;
    bool m_rectangle;
    OwnPtr<TImage> m_picture;
};

}  // namespace vix
