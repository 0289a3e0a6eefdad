// The slide object tree: every object of a slide is a drawable item with key points, a size, a
// fit mode, a position and a centre, a 3D rotation, a visibility window and an action. Each frame
// the tree is set to the slide time (key points, visibility) and updated (geometry); the drawer
// draws it parents first, and input handling hit-tests it children last.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "render/draw_interface.h"
#include "show/key_points.h"
#include "show/shadow.h"
#include "show/slide_host.h"

namespace vix {

class TIniSection;
class TIniIdentList;
class TCommonIniSection;
class TVixObject;
class TVixSlide;

enum class TFitMode : uint8_t { None = 0, PlaceInto = 1, Cover = 2 };
enum class TPosMode : uint8_t { Absolute = 0, Percent = 1 };

// Origin and axes of an object in screen space.
struct TObjectFrame {
    TVec3 origin, x, y, z;
    float recipDet = 0;
    bool valid = false;
    bool operator==(const TObjectFrame& o) const {
        return origin == o.origin && x == o.x && y == o.y && z == o.z;
    }
};

// The key point list of an object: its origin times come from the object's slide.
class TKeyPoints : public TKeyPointList {
public:
    explicit TKeyPoints(TVixObject& owner) : m_owner(owner) {}
    double OriginTime(TKeyOrigin origin) override;

private:
    TVixObject& m_owner;
};

class TVixParams : public TDrawItem {
public:
    TKeyPoints& KeyPoints() { return *m_keyPoints; }
    const TKeyValues& Values() const { return m_keyPoints->Current(); }
    // Effective opacity in percent.
    virtual float Opacity() = 0;

protected:
    std::unique_ptr<TKeyPoints> m_keyPoints;
};

struct TShadowSettings {
    bool enabled = false;
    float distance = 1.5f;
    float angle = 45;  // degrees
    float size = 16;
    TColor3 colour;
    float opacity = 59;  // percent
    int32_t spreadIndex = 0;
    bool shadow3D = false;
};

// Accepts or rejects an object in FindAt (input handling rejects "TranspForClick").
using TFindFilter = std::function<bool(TVixObject&)>;

struct THitResult {
    TVixObject* object = nullptr;
    TVec2 local;
};

class TVixObject : public TVixParams {
public:
    static constexpr int32_t kMaxTreeDepth = 256;

    // Appends itself to the parent's children (parent may be null for a slide).
    TVixObject(TVixObject* parent, std::u16string identity);
    ~TVixObject() override;

    // ---- drawing ----
    bool NeedsRedraw() override;
    void AfterDraw(TDeviceDrawer& drawer) override;
    void Draw(TDeviceDrawer& drawer) override;
    float Opacity() override;

    // ---- evaluation ----
    virtual double OriginTime(TKeyOrigin origin);
    virtual bool Update(bool recursive);
    virtual void SetTime(double t, bool recursive);
    void Advance(double t) {
        SetTime(t, true);
        Update(true);
    }
    virtual void ResetChanges(bool recursive);
    bool AnyKeyPointChanged();

    // ---- reading ----
    virtual void ReadSettings(TCommonIniSection& section, bool reload);
    void ReadChildren(TCommonIniSection& section, bool reload);

    // ---- hit testing ----
    // Inside/outside and the local point (object pixels).
    virtual bool HitTest(float x, float y, TVec2& local);
    // Children last to first, then this object.
    THitResult FindAt(float x, float y, const TFindFilter& filter = nullptr);
    THitResult TestAt(float x, float y, bool deep);

    // ---- structure ----
    TVixObject* Parent() const { return m_parent; }
    const std::vector<TVixObject*>& Children() const { return m_children; }
    TVixSlide& Slide();
    TVixSlideHost* Host();
    bool HasCamera();
    virtual TPoint ParentSize();
    virtual TObjectFrame ParentFrame();
    int32_t Depth() const;

    // Resources the drawer keeps for this object (textures, rasterisers); forwarded to children.
    virtual void PrepareResources(TDeviceDrawer& drawer);
    // Readies time-bound resources (a video's first frame) for slide offset t (ms); drawer may be
    // null. Forwarded to children.
    virtual void PrepareResourcesAt(TDeviceDrawer* drawer, double t);
    virtual void ReleaseResources(TDeviceDrawer& drawer);
    virtual void SetPressed(bool pressed) { m_pressed = pressed; }

    // ---- state ----
    std::u16string name;
    std::u16string identity;
    std::u16string action;
    bool transparentForClick = false;
    bool treeNode = true;
    bool childInvisible = false;
    int32_t hideMode = 0;
    double deltaTime1 = 0, deltaTime2 = 0;
    TShadowSettings shadow;
    TFitMode fitMode = TFitMode::PlaceInto;
    TPosMode posMode = TPosMode::Percent;
    TPosMode centreMode = TPosMode::Percent;
    int32_t width = 0, height = 0;

    const TObjectFrame& Frame() const { return m_frame; }
    TVec2 RectOrigin() const { return m_rectOrigin; }
    bool VisibleNow() const { return m_visible; }
    bool Hidden() const { return m_hidden; }
    bool SideHidden() const { return m_sideHidden; }
    bool Pressed() const { return m_pressed; }
    float ScaleX() const { return m_sx; }
    float ScaleY() const { return m_sy; }
    // From the preparation pass: the largest projected size (pixels).
    float requiredWidth = 0, requiredHeight = 0;
    float maxProjectedWidth = 0, maxProjectedHeight = 0, nearestDepth = 0;

    // Whether DrawSelf should run now (visible, not side-hidden, not hidden).
    bool ShowsSelf() const { return m_visible && !m_sideHidden && !m_hidden; }
    // The shadow made when the object was prepared; null when it casts none.
    const TShadow* CastShadow() const { return m_shadow.get(); }

protected:
    virtual void DrawSelf(TDeviceDrawer& drawer) {}
    // Set by DrawSelf when the drawer already drew the children (a masked view port).
    bool m_childrenDrawn = false;

    // What a kind's shadow is made of; ShadowSource answers false when the kind casts none (or
    // none yet), ShadowPlacement false when it cannot be placed this frame.
    struct TShadowSource {
        TShadowParams params;
        TShadowLook look;
        bool rectangle = false;
        float measure = 0;
    };
    virtual bool ShadowSource(TShadowSource& out) { return false; }
    virtual bool ShadowPlacement(TShadowPlacement& out) { return false; }
    // The settings' part of a shadow: size, colour, opacity, contour, 3-D flag; a plain fill.
    TShadowParams BaseShadowParams() const;
    // The look for a blur scale: the settings' blur size times the scale.
    TShadowLook ShadowLookScaled(float scale) const;
    // A rectangle shadow of the object's size filled by kind and alphas; false for an empty one.
    bool RectangleShadowSource(TShadowSource& out, uint8_t kind, int32_t alpha1, int32_t alpha2);
    TShadowPlacement ObjectPlacement() const;
    // Keeps, makes or drops the shadow (the preparing thread); draws it (the drawing thread).
    void PrepareShadow(TDeviceDrawer& drawer);
    void ReleaseShadow(TDeviceDrawer& drawer);
    void DrawShadow(TDeviceDrawer& drawer);

    // Fit factor of the object in its parent; kinds that allow "None" override.
    virtual float FitFactor(TPoint parent);
    // Called by the slide while recording sizes in the preparation pass.
    void RecordProjection();
    void ResolveRequiredSize(float cameraZ);
    template <class F>
    void ForEach(F&& f) {
        f(*this);
        for (TVixObject* c : m_children) c->ForEach(f);
    }
    void RemoveChild(TVixObject* child);

    TVixObject* m_parent;
    std::vector<TVixObject*> m_children;
    TMat3 m_world = TMat3::Identity();
    TObjectFrame m_frame;
    TVec2 m_rectOrigin;
    float m_sx = 1, m_sy = 1;
    bool m_visible = true;
    bool m_sideHidden = false;
    bool m_hidden = false;
    bool m_pressed = false;
    float m_lastOpacity = -1;
    bool m_destroying = false;
    bool m_fitNoneLogged = false;
    std::unique_ptr<TShadow> m_shadow;

    friend class TVixSlide;
};

// One factory: makes an object of a class name (lower case) as a child of parent, which owns
// it; nullptr for names it does not know.
using TObjectFactory = std::function<TVixObject*(const std::u16string& cls, TVixObject* parent,
                                                 const std::u16string& identity)>;
// A link of the chain: passes the names it does not know on to `next`, the link before it.
using TObjectFactoryLink =
    std::function<TVixObject*(const std::u16string& cls, TVixObject* parent,
                              const std::u16string& identity, const TObjectFactory& next)>;

// The chain of object factories. A value: a slide gets one when it is made and creates every
// object of its tree through it; copies share nothing mutable.
class TObjectFactoryChain {
public:
    // A chain that asks link first, then this one.
    [[nodiscard]] TObjectFactoryChain With(TObjectFactoryLink link) const;
    // nullptr for unknown names.
    TVixObject* Create(const std::u16string& cls, TVixObject* parent,
                       const std::u16string& identity) const;

private:
    TObjectFactory m_first;
};
// The standard kinds (object_kinds.h lists them).
const TObjectFactoryChain& StandardObjectFactories();

enum class TBackgroundKind : uint8_t { Solid = 1, Picture = 2, Gradient = 3 };

struct TSlideBackground {
    TBackgroundKind kind = TBackgroundKind::Solid;
    TColor3 colour1, colour2;
    int32_t gradientStyle = 0;  // 1, 2
    std::u16string pictureName;
    float pictureSize = 100;  // percent
    OwnPtr<TImage> picture;
    TPoint drawnSize;  // one tile
    int32_t level = 0;  // halvings applied before drawing
};

class TVixSlide : public TVixObject {
public:
    // factories: how the objects of the slide's tree are made.
    TVixSlide(TVixSlideHost* host, int32_t slideNumber,
              TObjectFactoryChain factories = StandardObjectFactories());

    // Reads the origin times from the main section, the background, then the slide section.
    void Load(TIniSection& main, TIniSection& slide, double din, double dout, int32_t slideNumber);
    // Moves the slide on the show's time line; key points follow.
    void SetOriginTimes(double start, double din, double end, double dout);
    // Only the background (main section, or the slide's own when it has one): the empty slide
    // before the first, and the stand-in for a slide that would not build.
    void LoadBackground(TIniSection& main, TIniSection& slide, int32_t slideNumber);

    double OriginTime(TKeyOrigin origin) override;
    void SetTime(double t, bool recursive) override;
    bool Update(bool recursive) override;
    TPoint ParentSize() override;
    TObjectFrame ParentFrame() override;
    virtual float SlideOpacity() { return 100; }
    void Draw(TDeviceDrawer& drawer) override;

    // Evaluates the tree at every distinct key point time and gives each object its required
    // pixel size; then evaluates at the current time again.
    void PreparationPass();
    std::vector<double> KeyPointTimes();

    // The background picture's level made ready in the drawer, then the objects'.
    void PrepareResources(TDeviceDrawer& drawer) override;
    void ReleaseResources(TDeviceDrawer& drawer) override;

    TVixSlideHost* SlideHost() const { return m_host; }
    const TObjectFactoryChain& ObjectFactories() const { return m_factories; }
    int32_t SlideNumber() const { return m_slideNumber; }
    float DepthFactor() const { return m_depthFactor; }
    double Start() const { return m_start; }
    double End() const { return m_end; }
    double Din() const { return m_din; }
    double Dout() const { return m_dout; }
    // The last time its objects show: the end of its outgoing transition.
    virtual double ShownUntil() const { return m_end + m_dout; }
    double TimeOffset() const { return m_timeOffset; }
    bool InPreparation() const { return m_inPreparation; }
    TSlideBackground background;
    // Background tiles drawn (for tests and drawers): top-left corners in slide pixels.
    std::vector<TPoint> BackgroundTiles() const;

protected:
    void DrawSelf(TDeviceDrawer& drawer) override;
    void ReadBackground(TIniSection& main, TIniSection& slide);
    // How a background tile is drawn: the one description the draw and the preparation share.
    ImageDrawParams BackgroundDrawParams();

    TVixSlideHost* m_host;
    TObjectFactoryChain m_factories;
    int32_t m_slideNumber;
    float m_depthFactor = 0.5f;
    double m_start = 0, m_din = 0, m_end = 0, m_dout = 0;
    double m_timeOffset = 0;
    double m_lastTime = 0;
    bool m_inPreparation = false;
};

// A help, start-up or custom dialog shown as a slide: no background, a settable fade.
class TVixDialog : public TVixSlide {
public:
    using TVixSlide::TVixSlide;
    float SlideOpacity() override { return fade; }
    // A dialog has no end on the time line: it shows until it is closed.
    double ShownUntil() const override { return std::numeric_limits<double>::infinity(); }
    void Draw(TDeviceDrawer& drawer) override;
    float fade = 100;
    bool pauses = false;  // "DialogPause": the show holds while the dialog is up
};

// Owns one slide and its start offset.
class TDrawContainer : public TCommonObject {
public:
    TDrawContainer(TVixSlide* slide, double offset) : offset(offset), m_slide(slide) {}
    ~TDrawContainer() override { delete m_slide; }
    void Advance(double t) { m_slide->Advance(t - offset); }
    TVixSlide* Slide() const { return m_slide; }
    double offset;

private:
    TVixSlide* m_slide;
};

}  // namespace vix
