/*
 * Builds and runs a tree of slide objects in which each TVixObject owns its children and deletes
 * them with itself. The root must be a TVixSlide, which supplies the origin times, the host, the
 * depth factor and the object factories. For each frame, SetTime moves key points and works out
 * visibility, Update composes every object's scale and rotations with its parent's matrix into a
 * frame, a placement and side hiding, and Draw draws the shadow, the object and then its children
 * through the drawer. HitTest and FindAt invert that frame to pick objects under a point. The
 * slide's PreparationPass steps through every key-point time to work out the picture sizes that
 * drawing will need.
 */
#include "show/vix_object.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "project/ini_items.h"
#include "show/object_kinds.h"

namespace vix {

namespace {
// Largest pixel size a required size may take (the picture cap of one side).
constexpr float kMaxRequired = 65535;

// NaN and infinities become 0; other values are clamped into [0, 65535].
float Sane(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, kMaxRequired) : 0.0f; }

// For example, 3 gives "opt_synchpos3".
std::u16string SynchKey(int32_t n) { return u"opt_synchpos" + AsciiToU16(std::to_string(n)); }
}  // namespace

double TKeyPoints::OriginTime(TKeyOrigin origin) { return m_owner.OriginTime(origin); }

// ---- TVixObject ------------------------------------------------------------------------------

TVixObject::TVixObject(TVixObject* parent, std::u16string id)
    : identity(std::move(id)), m_parent(parent) {
    // The key points keep a reference back to this object, so they must not outlive it.
    m_keyPoints = std::make_unique<TKeyPoints>(*this);
    // From here on the parent owns the child and deletes it in its own destructor.
    if (m_parent) m_parent->m_children.push_back(this);
}

TVixObject::~TVixObject() {
    // With this flag set, children being deleted below do not call RemoveChild on the vector that
    // is being iterated.
    m_destroying = true;
    for (TVixObject* c : m_children) {
        // The child's parent link is cleared first, so its destructor skips the parent entirely.
        c->m_parent = nullptr;
        delete c;
    }
    m_children.clear();
    // A child deleted on its own leaves its parent's list; one deleted by a dying parent does not.
    if (m_parent && !m_parent->m_destroying) m_parent->RemoveChild(this);
}

void TVixObject::RemoveChild(TVixObject* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end()) m_children.erase(it);
}

int32_t TVixObject::Depth() const {
    int32_t d = 0;
    // The slide is at depth 0 and its direct children at depth 1.
    for (const TVixObject* p = m_parent; p; p = p->m_parent) ++d;
    return d;
}

TVixSlide& TVixObject::Slide() {
    TVixObject* root = this;
    while (root->m_parent) root = root->m_parent;
    // Any tree whose root is not a slide fails the assertion, so every caller of Slide(), Host()
    // or OriginTime() needs a slide at the root.
    auto* slide = dynamic_cast<TVixSlide*>(root);
    VIX_ASSERT(slide != nullptr, "The root of a slide object is not a slide");
    return *slide;
}

TVixSlideHost* TVixObject::Host() { return Slide().SlideHost(); }

namespace {
// The chain of the object's slide; a tree read without a slide uses the standard kinds.
const TObjectFactoryChain& FactoriesOf(TVixObject& object) {
    TVixObject* root = &object;
    while (root->Parent()) root = root->Parent();
    auto* slide = dynamic_cast<TVixSlide*>(root);
    return slide ? slide->ObjectFactories() : StandardObjectFactories();
}
}  // namespace

bool TVixObject::HasCamera() {
    TVixSlideHost* h = Host();
    return h && h->HasCamera();
}

TPoint TVixObject::ParentSize() {
    // A root uses its own size as its parent's size.
    return m_parent ? TPoint{m_parent->width, m_parent->height} : TPoint{width, height};
}

TObjectFrame TVixObject::ParentFrame() {
    // A root without a slide sits in an identity frame at the origin, with recipDet 1.
    return m_parent ? m_parent->m_frame : TObjectFrame{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, true};
}

double TVixObject::OriginTime(TKeyOrigin origin) { return Slide().OriginTime(origin); }

// The slide's opacity times this object's percent: a slide at 1 and an object at 50 give 0.5. For
// the slide itself, Slide() is the object, so its own percent is applied to its own slide opacity.
float TVixObject::Opacity() { return Slide().SlideOpacity() * Values().opacity / 100; }

bool TVixObject::NeedsRedraw() {
    if (changed || changed2) return true;
    for (TVixObject* c : m_children)
        if (c->NeedsRedraw()) return true;
    return false;
}

void TVixObject::AfterDraw(TDeviceDrawer& drawer) {
    for (TVixObject* c : m_children) c->AfterDraw(drawer);
}

void TVixObject::Draw(TDeviceDrawer& drawer) {
    bool shown = m_visible && !m_hidden;
    // When DrawSelf sets m_childrenDrawn, the children are not drawn again below.
    m_childrenDrawn = false;
    if (shown && !m_sideHidden) {
        try {
            DrawShadow(drawer);
            DrawSelf(drawer);
        } catch (const std::exception&) {
            // One object that cannot draw does not stop its slide.
        }
    }
    // Changes are reset even for hidden objects and after a throw, so this object no longer makes
    // NeedsRedraw true.
    ResetChanges(false);
    // Only m_visible and m_hidden stop the children; an object hidden by the side it shows still
    // lets its children draw.
    if (!shown || m_childrenDrawn) return;
    for (TVixObject* c : m_children) drawer.DrawItem(*c);
}

void TVixObject::ResetChanges(bool recursive) {
    m_lastOpacity = Opacity();
    changed = changed2 = false;
    m_keyPoints->SetAllChanged(false);
    if (recursive)
        for (TVixObject* c : m_children) c->ResetChanges(true);
}

bool TVixObject::AnyKeyPointChanged() {
    if (m_keyPoints->AnyChanged()) return true;
    for (TVixObject* c : m_children)
        if (c->AnyKeyPointChanged()) return true;
    return false;
}

void TVixObject::SetTime(double t, bool recursive) {
    m_keyPoints->SetTime(t);
    TVixSlide& s = Slide();
    // Visible in the closed range [Start + deltaTime1, ShownUntil − deltaTime2]. For example,
    // Start 2, deltaTime1 0.5, ShownUntil 10 and deltaTime2 1 show the object from 2.5 to 9.
    bool visible = s.Start() + deltaTime1 <= t && t <= s.ShownUntil() - deltaTime2;
    if (visible != m_visible) changed2 = true;
    m_visible = visible;
    if (recursive)
        for (TVixObject* c : m_children) c->SetTime(t, true);
}

float TVixObject::FitFactor(TPoint parent) {
    // An object without area gets factor 0, which collapses its scale to nothing.
    if (width <= 0 || height <= 0) return 0;
    // Example: parent 800×600 and object 400×400 give fx 2 and fy 1.5, so PlaceInto gives 1.5 and
    // Cover gives 2.
    float fx = float(parent.x) / float(width), fy = float(parent.y) / float(height);
    switch (fitMode) {
        case TFitMode::Cover: return std::max(fx, fy);
        case TFitMode::None:
            // Only kinds that size themselves can use "None"; elsewhere the nearest sound
            // reading is the object's own size.
            if (!m_fitNoneLogged) {
                // The warning is logged once per object.
                m_fitNoneLogged = true;
                LogWrite(u"Object \"" + name + u"\": fit mode None drawn at its own size");
            }
            return 1;
        case TFitMode::PlaceInto: break;
    }
    return std::min(fx, fy);
}

bool TVixObject::Update(bool recursive) {
    TPoint P = ParentSize();
    float F = FitFactor(P);
    const TKeyValues& v = Values();
    // Scales are percents: scaleX 100 with F 1.5 gives m_sx 1.5.
    m_sx = v.scaleX * F / 100;
    m_sy = v.scaleY * F / 100;
    float sa = std::sin(v.angleX), ca = std::cos(v.angleX);
    float sb = std::sin(v.angleY), cb = std::cos(v.angleY);
    float sc = std::sin(v.angle), cc = std::cos(v.angle);
    // Rows are the object's X, Y and Z axes after rotating by angleX, angleY and angle. The Z row
    // is scaled by m_sy, like the Y row.
    TMat3 own{{{m_sx * cb * cc, m_sx * cb * sc, m_sx * sb},
               {m_sy * (sa * sb * cc - ca * sc), m_sy * (sa * sb * sc + ca * cc), -m_sy * sa * cb},
               {-m_sy * (ca * sb * cc + sa * sc), m_sy * (-ca * sb * sc + sa * cc), m_sy * ca * cb}}};
    // Row-vector order: the object's own axes are expressed through the parent's world axes.
    m_world = m_parent ? own * m_parent->m_world : own;

    TVixSlide& slide = Slide();
    float df = slide.DepthFactor();
    TObjectFrame f;
    f.x = m_world.r[0];
    f.y = m_world.r[1];
    f.z = m_world.r[2];
    // Only the z components are scaled by the slide's depth factor, which changes how strongly
    // depth shows.
    f.x.z *= df;
    f.y.z *= df;
    f.z.z *= df;

    float px = v.posX, py = v.posY;
    if (posMode == TPosMode::Percent) {
        // 0.005 is 1/200, so 100 percent moves by half the parent side: posX 100 on an 800-wide
        // parent gives 400.
        px = float(v.posX * P.x * 0.005);
        py = float(v.posY * P.y * 0.005);
    }
    // Depth uses the parent height in the same way: depth 100 on a 600-high parent gives 300.
    float pz = float(v.depth * P.y / 200.0);
    TObjectFrame pf = ParentFrame();
    f.origin = pf.origin + pf.x * px + pf.y * py + pf.z * pz;
    // The triple product of the axes. Zero or non-finite marks the frame invalid, and its
    // reciprocal is what HitTest uses to solve for local coordinates.
    float det = Dot(f.x, Cross(f.y, f.z));
    f.valid = det != 0 && std::isfinite(det);
    f.recipDet = f.valid ? 1 / det : 0;

    // Only percent centres are supported by the geometry; absolute ones are read as percent.
    TVec2 rect{-float(width) * v.centreX * 0.005f - float(width) / 2,
               -float(height) * v.centreY * 0.005f - float(height) / 2};

    // Which side the camera sees: the plane through origin, origin + X and origin + Y.
    bool sideHidden = false;
    if (TVixSlideHost* h = slide.SlideHost(); h && h->HasCamera()) {
        // The sign of the X×Y normal toward the camera tells which face is seen.
        float side = Dot(Cross(f.x, f.y), h->CameraPosition() - f.origin);
        bool front = side < 0;
        // HideMode bit 0 hides the back face, and any value above 1 hides the front face; so 1
        // hides the back, 2 the front and 3 both.
        sideHidden = front ? hideMode > 1 : (hideMode & 1) != 0;
    }
    m_sideHidden = sideHidden;
    // The parent is updated before its children in the recursive pass, so its m_hidden is already
    // current here.
    m_hidden = (childInvisible && sideHidden) || (m_parent && m_parent->m_hidden);

    float opacity = Opacity();
    // The opacity is compared with the one recorded at the last ResetChanges, so fades also count
    // as changes.
    bool moved = !(f == m_frame) || !(rect == m_rectOrigin) || opacity != m_lastOpacity;
    m_frame = f;
    m_rectOrigin = rect;
    if (moved) changed2 = true;
    bool any = moved;
    if (recursive)
        for (TVixObject* c : m_children) any = c->Update(true) || any;
    return any;
}

bool TVixObject::HitTest(float x, float y, TVec2& local) {
    TObjectFrame f = m_frame;
    TVixSlideHost* host = Host();
    // Without a camera, only a host with a valid frame can hit.
    if (!host || !host->HasCamera()) {
        if (!f.valid || !host) return false;
    }
    // With a camera, an invalid frame gets a reciprocal from the slide's scaled area instead. For
    // example, 800×600 at scales 100 gives a denominator of 480000 and a reciprocal of about
    // 2.083.
    if (!f.valid) {
        TVixSlide& s = Slide();
        double denom = double(s.width) * s.height * s.Values().scaleX * s.Values().scaleY / 1e4;
        if (denom == 0 || !std::isfinite(denom)) return false;
        f.recipDet = float(1e6 / denom);
    }
    // Without a camera, the eye is put at z −1 straight above the point, so the ray is
    // perpendicular to the screen.
    TVec3 C = host->HasCamera() ? host->CameraPosition() : TVec3{x, y, -1};
    // A camera in the screen plane sees no object: no hit.
    if (C.z == 0) return false;
    TVec3 n = Cross(f.x, f.y);
    // The ray from the camera through (x, y, 0), scaled so that it advances 1 in z.
    TVec3 d{(x - C.x) / -C.z, (y - C.y) / -C.z, 1};
    float m = Dot(n, d);
    // Seen edge-on (or nearly: the angle's cosine is never exactly 0 in floats), the ray runs
    // along the plane.
    float scale = std::sqrt(Dot(n, n) * Dot(d, d));
    // The threshold is relative to the lengths of n and d, so large frames are not rejected just
    // for their size.
    if (!std::isfinite(m) || std::fabs(m) <= 1e-6f * scale) return false;
    TVec3 P{x, y, 0};
    // The ray parameter where the ray meets the object's plane.
    float s = Dot(n, f.origin - P) / m;
    TVec3 rel = P + d * s - f.origin;
    // The plane point in the object's X and Y axis units, found by Cramer's rule with recipDet.
    float a = Dot(rel, Cross(f.y, f.z)) * f.recipDet;
    float b = Dot(rel, Cross(f.z, f.x)) * f.recipDet;
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    local = {a, b};
    // Inside means inside the rectangle that starts at m_rectOrigin and spans width by height,
    // edges included.
    return a >= m_rectOrigin.x && a <= m_rectOrigin.x + float(width) && b >= m_rectOrigin.y &&
           b <= m_rectOrigin.y + float(height);
}

THitResult TVixObject::FindAt(float x, float y, const TFindFilter& filter) {
    if (!m_visible || m_hidden) return {};
    // Children are tested from last to first, so the one drawn last, on top, wins.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        THitResult r = (*it)->FindAt(x, y, filter);
        if (r.object) return r;
    }
    TVec2 local;
    // The object itself is tested only after its children, and only when the filter accepts it. A
    // side-hidden object is never hit itself, but its children still can be.
    if (!m_sideHidden && (!filter || filter(*this)) && HitTest(x, y, local)) return {this, local};
    return {};
}

THitResult TVixObject::TestAt(float x, float y, bool deep) {
    // The shallow test ignores visibility and the children.
    if (deep) return FindAt(x, y);
    TVec2 local;
    return HitTest(x, y, local) ? THitResult{this, local} : THitResult{};
}

void TVixObject::PrepareResources(TDeviceDrawer& drawer) {
    PrepareShadow(drawer);
    for (TVixObject* c : m_children) c->PrepareResources(drawer);
}

void TVixObject::PrepareResourcesAt(TDeviceDrawer* drawer, double t) {
    // The base only forwards the call to the children.
    for (TVixObject* c : m_children) c->PrepareResourcesAt(drawer, t);
}

void TVixObject::ReleaseResources(TDeviceDrawer& drawer) {
    ReleaseShadow(drawer);
    for (TVixObject* c : m_children) c->ReleaseResources(drawer);
}

// ---- shadows ---------------------------------------------------------------------------------

TShadowParams TVixObject::BaseShadowParams() const {
    TShadowParams p;
    p.size = shadow.size;
    p.colour = shadow.colour;
    p.opacity = shadow.opacity;
    p.contour = shadow.spreadIndex;
    p.shadow3D = shadow.shadow3D;
    // Fill kind 8 and full alphas are the defaults; rectangle sources override them.
    p.fillKind = 8;
    p.firstAlpha = p.lastAlpha = 255;
    return p;
}

TShadowLook TVixObject::ShadowLookScaled(float scale) const {
    return {shadow.spreadIndex, shadow.opacity, shadow.size * scale, shadow.colour};
}

bool TVixObject::RectangleShadowSource(TShadowSource& out, uint8_t kind, int32_t alpha1,
                                       int32_t alpha2) {
    out.params = BaseShadowParams();
    out.params.width = width;
    out.params.height = height;
    // The kind is capped at 8 and the alphas are clamped into a byte.
    out.params.fillKind = std::min<uint8_t>(kind, 8);
    out.params.firstAlpha = uint8_t(std::clamp(alpha1, 0, 255));
    out.params.lastAlpha = uint8_t(std::clamp(alpha2, 0, 255));
    out.rectangle = true;
    // The geometric mean of the sides: 400×100 gives 200. Negative sides count as 0.
    out.measure = float(std::sqrt(double(std::max(width, 0)) * double(std::max(height, 0))));
    int32_t nw = width, nh = height;
    // A box without area casts nothing (its normalised size would divide by zero).
    if (!NormaliseShadowRect(nw, nh)) return false;
    // The look is scaled by the normalised size: 400×400 gives 400 / 400 × 1.1 = 1.1.
    out.look = ShadowLookScaled(float(std::sqrt(double(nw) * double(nh)) / 400 * 1.1));
    return true;
}

TShadowPlacement TVixObject::ObjectPlacement() const {
    return {m_frame.origin, m_frame.x, m_frame.y, {-m_rectOrigin.x, -m_rectOrigin.y},
            {float(width), float(height)}};
}

void TVixObject::PrepareShadow(TDeviceDrawer& drawer) {
    TShadowSource source;
    if (!shadow.enabled || !ShadowSource(source)) {
        ReleaseShadow(drawer);
        return;
    }
    // Unchanged parameters keep the shadow already loaded and only refresh its measure.
    if (m_shadow && m_shadow->Matches(source.params)) {
        m_shadow->measure = source.measure;
        return;
    }
    ReleaseShadow(drawer);
    TVixSlideHost* host = Host();
    if (!host) return;
    auto made = std::make_unique<TShadow>(source.params, source.rectangle, source.measure);
    // A failed load leaves no shadow, so the next PrepareShadow tries again.
    if (!made->Load(*host, source.look)) return;
    made->Prepare(drawer);
    m_shadow = std::move(made);
}

void TVixObject::ReleaseShadow(TDeviceDrawer& drawer) {
    if (!m_shadow) return;
    m_shadow->Release(drawer);
    m_shadow.reset();
}

void TVixObject::DrawShadow(TDeviceDrawer& drawer) {
    if (!m_shadow || !shadow.enabled || !m_frame.valid) return;
    TShadowPlacement at;
    if (!ShadowPlacement(at)) return;
    m_shadow->Draw(drawer, at, m_frame.x, m_frame.y, Opacity(), shadow);
}

void TVixObject::ReadSettings(TCommonIniSection& s, bool reload) {
    static constexpr std::u16string_view kFit[] = {u"None", u"PlaceInto", u"Cover"};
    static constexpr std::u16string_view kPos[] = {u"Absolute", u"Percent"};
    name = s.GetName();
    // The index found in the list becomes the enum value; a missing or unknown entry keeps the
    // current mode.
    fitMode = TFitMode(s.ReadChoiceCI(u"FitMode", kFit, int32_t(fitMode)));
    posMode = TPosMode(s.ReadChoiceCI(u"PosMode", kPos, int32_t(posMode)));
    centreMode = TPosMode(s.ReadChoiceCI(u"CenterMode", kPos, int32_t(centreMode)));
    if (centreMode != TPosMode::Percent)
        LogWrite(u"Object \"" + name + u"\": only percent centres are supported; read as percent");
    deltaTime1 = s.ReadFloat(u"DeltaTime1", 0);
    deltaTime2 = s.ReadFloat(u"DeltaTime2", 0);
    // Non-finite delta times would make the visibility test in SetTime meaningless, so they are
    // reset to 0.
    if (!std::isfinite(deltaTime1)) deltaTime1 = 0;
    if (!std::isfinite(deltaTime2)) deltaTime2 = 0;
    transparentForClick = s.ReadBool(u"TranspForClick", false);
    treeNode = s.ReadBool(u"TreeNode", true);
    m_keyPoints->perspectiveCorrection = s.ReadBool(u"PerspectiveCorrection", false);
    shadow.enabled = s.ReadBool(u"ShadowEnable", shadow.enabled);
    shadow.size = float(s.ReadFloat(u"ShadowSize", shadow.size));
    // The colour is replaced only when the key exists, so a slide keeps the host's default shadow
    // colour.
    if (s.FindIdent(u"ShadowColor"))
        shadow.colour = TColor3::FromWindows(s.ReadColor(u"ShadowColor", 0));
    shadow.opacity = float(s.ReadFloat(u"ShadowOpacity", shadow.opacity));
    shadow.distance = float(s.ReadFloat(u"ShadowDistance", shadow.distance));
    shadow.angle = float(s.ReadFloat(u"ShadowAngle", shadow.angle));
    shadow.spreadIndex = s.ReadInteger(u"ShadowSpreadIndex", 0);
    shadow.shadow3D = s.ReadBool(u"3DShadow", false);
    hideMode = s.ReadInteger(u"HideMode", 0);
    childInvisible = s.ReadBool(u"ChildInvis", false);
    action = s.ReadString(u"Action", u"");
    ReadChildren(s, reload);
    m_keyPoints->LoadSpeedCurves(s);
    // Everything just read counts as a change for the next redraw.
    changed = changed2 = true;
}

void TVixObject::ReadChildren(TCommonIniSection& s, bool reload) {
    // The section's values become the current ones; then all key points are deleted from the end
    // and rebuilt from the "keypoint" entries below.
    m_keyPoints->SetCurrent(ReadKeyValues(s));
    while (m_keyPoints->Count() > 0) m_keyPoints->DeleteKeyPoint(m_keyPoints->Count() - 1);
    std::vector<TVixObject*> old;
    // The old children are moved aside: those matched by GUID move back, and the rest are deleted
    // at the end.
    old.swap(m_children);
    for (TIniObject* o = s.FirstObject(); o; o = s.NextObject(o)) {
        std::u16string cls = FoldCase(o->GetClassName());
        if (cls == u"keypoint") {
            TKeyPoint* kp = m_keyPoints->AddKeyPoint(ReadKeyOrigin(*o), ReadKeyOffset(*o));
            kp->SetValues(ReadKeyValues(*o));
            continue;
        }
        std::u16string guid = o->ReadString(u"GUID", u"");
        // An entry without a GUID gets a fresh one, so on reload it never matches an existing
        // child and is created anew.
        if (guid.empty()) guid = FromUtf8(NewGuidText());
        if (reload) {
            // Each existing child is matched at most once, even when identities repeat.
            auto it = std::find_if(old.begin(), old.end(),
                                   [&](TVixObject* c) { return c->identity == guid; });
            if (it != old.end()) {
                TVixObject* child = *it;
                old.erase(it);
                m_children.push_back(child);
                child->ReadSettings(*o, true);
                continue;
            }
        }
        // The new child would sit at Depth() + 1, which must stay below kMaxTreeDepth.
        if (Depth() + 1 >= kMaxTreeDepth) {
            LogWrite(u"Object \"" + o->GetName() + u"\" nested too deeply; skipped");
            continue;
        }
        // The child's constructor registers it with this object. An unknown class yields nullptr
        // and the entry is skipped.
        if (TVixObject* child = FactoriesOf(*this).Create(cls, this, guid))
            child->ReadSettings(*o, false);
    }
    for (TVixObject* c : old) {
        // Its parent link is cleared first, so its destructor does not search m_children.
        c->m_parent = nullptr;
        delete c;
    }
}

void TVixObject::RecordProjection() {
    // The length of each axis projected onto the screen plane, times the side it spans.
    float pw = std::hypot(m_frame.x.x, m_frame.x.y) * float(width);
    float ph = std::hypot(m_frame.y.x, m_frame.y.y) * float(height);
    maxProjectedWidth = std::max(maxProjectedWidth, Sane(pw));
    maxProjectedHeight = std::max(maxProjectedHeight, Sane(ph));
    // The smallest finite z seen during the pass.
    if (std::isfinite(m_frame.origin.z)) nearestDepth = std::min(nearestDepth, m_frame.origin.z);
}

void TVixObject::ResolveRequiredSize(float cameraZ) {
    float k = 1;
    // The object is between a camera at negative z and the screen. For example, camera z −1000 and
    // nearest depth −500 give k = 1 / (1 − 0.5) = 2.
    if (cameraZ < 0 && cameraZ < nearestDepth && std::isfinite(nearestDepth))
        k = 1 / (1 - nearestDepth / cameraZ);
    requiredWidth = Sane(maxProjectedWidth * k);
    requiredHeight = Sane(maxProjectedHeight * k);
}

// ---- TVixSlide -------------------------------------------------------------------------------

TVixSlide::TVixSlide(TVixSlideHost* host, int32_t slideNumber, TObjectFactoryChain factories)
    : TVixObject(nullptr, FromUtf8(NewGuidText())),
      m_host(host),
      m_factories(std::move(factories)),
      m_slideNumber(slideNumber) {
    // A slide is always placed absolutely.
    posMode = TPosMode::Absolute;
    if (m_host) {
        TPoint size = m_host->SlideSize();
        width = size.x;
        height = size.y;
        shadow.colour = m_host->DefaultShadowColour();
    }
}

void TVixSlide::SetOriginTimes(double start, double din, double end, double dout) {
    // Unchanged times skip the key-point recomputation.
    if (m_start == start && m_din == din && m_end == end && m_dout == dout) return;
    m_start = start, m_din = din, m_end = end, m_dout = dout;
    // Key points hang on these times: their order and speed curves follow.
    ForEach([](TVixObject& o) {
        if (o.m_keyPoints) o.m_keyPoints->TimesChanged();
    });
}

void TVixSlide::LoadBackground(TIniSection& main, TIniSection& slide, int32_t n) {
    m_slideNumber = n;
    ReadBackground(main, slide);
}

void TVixSlide::Load(TIniSection& main, TIniSection& slide, double din, double dout, int32_t n) {
    m_slideNumber = n;
    int32_t count = main.ReadInteger(u"opt_slidescount", 0);
    // The start is opt_synchpos<n> for n from 1 to opt_slidescount, and 0 otherwise. The end is
    // the next slide's value, defaulting to the start; for the last slide, or a negative n, the
    // end equals the start.
    double s = (n <= 0 || n > count) ? 0 : main.ReadInteger(SynchKey(n), 0);
    double e = (n < 0 || n >= count) ? s : main.ReadInteger(SynchKey(n + 1), int32_t(std::nearbyint(s)));
    SetOriginTimes(s, din, e, dout);
    ReadBackground(main, slide);
    ReadSettings(slide, false);
}

double TVixSlide::OriginTime(TKeyOrigin origin) {
    switch (origin) {
        case TKeyOrigin::SlideBegin: return m_start;
        case TKeyOrigin::PrevEffectEnd: return m_start + m_din;
        case TKeyOrigin::NextEffectBegin: return m_end;
        case TKeyOrigin::SlideEnd: return m_end + m_dout;
    }
    // Reached only with an origin outside the four handled values.
    return m_start;
}

void TVixSlide::SetTime(double t, bool recursive) {
    m_lastTime = t;
    m_timeOffset = t - m_start;
    TVixObject::SetTime(t, recursive);
}

TPoint TVixSlide::ParentSize() {
    if (!m_host) return {width, height};
    return m_host->SlideSize();
}

TObjectFrame TVixSlide::ParentFrame() {
    TVec2 p = m_host ? m_host->PlacementPoint() : TVec2{};
    return {{p.x, p.y, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, true};
}

bool TVixSlide::Update(bool recursive) {
    float Z = m_host && m_host->HasCamera() ? -m_host->CameraPosition().z : 0;
    // The depth factor is the camera distance over twice the slide height: camera z −1200 and
    // height 600 give 1. Without a camera it is 0.5.
    m_depthFactor = (Z > 0 && height > 0) ? Z * 0.5f / float(height) : 0.5f;
    layer = false;
    return TVixObject::Update(recursive);
}

void TVixSlide::Draw(TDeviceDrawer& drawer) { TVixObject::Draw(drawer); }

void TVixDialog::Draw(TDeviceDrawer& drawer) {
    // A dialog draws no body of its own and draws its children whatever its own visibility.
    for (TVixObject* c : Children()) drawer.DrawItem(*c);
    ResetChanges(false);
}

std::vector<double> TVixSlide::KeyPointTimes() {
    std::vector<double> times;
    ForEach([&](TVixObject& o) {
        TKeyPoints& kps = o.KeyPoints();
        // At most 100000 times are gathered over the whole tree; non-finite times are dropped.
        for (int32_t i = 0; i < kps.Count() && times.size() < 100000; ++i)
            if (std::isfinite(kps.Item(i)->Time())) times.push_back(kps.Item(i)->Time());
    });
    std::sort(times.begin(), times.end());
    // Sorted and without duplicates, so each time is visited once.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

void TVixSlide::PreparationPass() {
    double now = m_lastTime;
    // Infinity as the start of nearestDepth lets the first std::min take any finite depth.
    ForEach([](TVixObject& o) {
        o.maxProjectedWidth = o.maxProjectedHeight = 0;
        o.nearestDepth = std::numeric_limits<float>::infinity();
    });
    m_inPreparation = true;
    std::vector<double> times = KeyPointTimes();
    // A slide without key points still has a size to draw its pictures at: the present one.
    if (times.empty()) times.push_back(now);
    for (double t : times) {
        // When the host stops the pass early, the sizes come only from the times already visited.
        if (m_host && !m_host->MayContinue()) break;
        Advance(t);
        ForEach([](TVixObject& o) { o.RecordProjection(); });
    }
    m_inPreparation = false;
    // Without a camera, −1 is used as the camera z.
    float camZ = m_host && m_host->HasCamera() ? m_host->CameraPosition().z : -1;
    ForEach([&](TVixObject& o) { o.ResolveRequiredSize(camZ); });
    // The slide's own values replace what ResolveRequiredSize gave it.
    requiredWidth = Sane(float(width) * Values().scaleX / 100);
    requiredHeight = Sane(float(height) * Values().scaleY / 100);
    // The tree is returned to the time it had before the pass.
    Advance(now);
}

void TVixSlide::ReadBackground(TIniSection& main, TIniSection& slide) {
    background = TSlideBackground{};
    // A personal background needs both keys to be "1"; its keys are then read without the "opt_"
    // prefix from the slide section.
    bool personal = slide.ReadString(u"UsePersonal", u"") == u"1" &&
                    slide.ReadString(u"Pers_Fon", u"") == u"1";
    TIniIdentList& src = personal ? static_cast<TIniIdentList&>(slide) : main;
    auto key = [&](std::u16string_view k) {
        return personal ? std::u16string(k) : u"opt_" + std::u16string(k);
    };
    TSlideBackground& b = background;
    // bstyle 1 is a solid colour, 2 a picture and 3 a gradient. Anything else, or a gradient style
    // other than 1 or 2, leaves the default background.
    switch (src.ReadInteger(key(u"bstyle"), 0)) {
        case 1:
            b.kind = TBackgroundKind::Solid;
            b.colour1 = TColor3::FromWindows(uint32_t(src.ReadInteger(key(u"bname"), 0)));
            break;
        case 2: {
            b.kind = TBackgroundKind::Picture;
            b.pictureName = src.ReadString(key(u"bname"), u"");
            double size = src.ReadFloat(key(u"bsize"), 100);
            // The size is a percent: non-finite or non-positive values read 100, and larger ones
            // are capped at 10000.
            b.pictureSize = float(std::isfinite(size) && size > 0 ? std::min(size, 10000.0) : 100.0);
            break;
        }
        case 3: {
            int32_t style = src.ReadInteger(key(u"bcolorstyle"), 0);
            if (style != 1 && style != 2) break;
            b.kind = TBackgroundKind::Gradient;
            b.gradientStyle = style;
            b.colour1 = TColor3::FromWindows(uint32_t(src.ReadInteger(key(u"bcolor1"), 0)));
            b.colour2 = TColor3::FromWindows(uint32_t(src.ReadInteger(key(u"bcolor2"), 0)));
            break;
        }
        default: break;
    }
    if (b.kind != TBackgroundKind::Picture || !m_host || width <= 0 || height <= 0) return;
    try {
        // A failure to open the picture leaves the background without one.
        b.picture = m_host->OpenImage(b.pictureName, float(width), float(height));
    } catch (const std::exception&) {
        b.picture = nullptr;
    }
    // The size from the picture's header: the level drawn is decided before any pixel is.
    if (!b.picture || b.picture->Params().width <= 0 || b.picture->Params().height <= 0) return;
    const int32_t width0 = b.picture->Params().width, height0 = b.picture->Params().height;
    double pw = width0, ph = height0;
    double dw, dh;
    // At 100 percent the picture covers the slide. For example, a 1000×500 picture on an 800×600
    // slide fails the test, so dh is 600 and dw is 1200.
    if (double(width) / height >= pw / ph) {
        dw = b.pictureSize / 100.0 * width;
        dh = dw * ph / pw;
    } else {
        dh = b.pictureSize / 100.0 * height;
        dw = dh * pw / ph;
    }
    // Each side is at least 1 and at most 1e6.
    b.drawnSize = {std::max(1, int32_t(std::lround(std::min(dw, 1e6)))),
                   std::max(1, int32_t(std::lround(std::min(dh, 1e6))))};
    // Halve (rounding up) while both sides are at least twice the drawn size.
    int32_t lw = width0, lh = height0;
    // Example: a 4000×3000 picture drawn at 1000×750 halves to 2000×1500 and then to 1000×750,
    // which gives level 2. The level never goes past 16.
    while (b.level < 16 && lw >= 2 * b.drawnSize.x && lh >= 2 * b.drawnSize.y) {
        lw = (lw + 1) / 2;
        lh = (lh + 1) / 2;
        ++b.level;
    }
}

ImageDrawParams TVixSlide::BackgroundDrawParams() {
    ImageDrawParams p;
    p.opacity = Opacity();
    p.level = background.level;
    return p;
}

void TVixSlide::PrepareResources(TDeviceDrawer& drawer) {
    TSlideBackground& b = background;
    if (b.kind == TBackgroundKind::Picture && b.picture && b.drawnSize.x > 0) {
        try {
            drawer.PrepareImage(b.picture.get(), BackgroundDrawParams());
        } catch (const EAbort&) {
            throw;
        } catch (const std::exception& e) {
            // As a background that failed to load: the slide shows without it.
            LogWrite("Background picture \"" + ToUtf8(b.pictureName) +
                     "\" failed to load: " + e.what());
            drawer.ReleaseImage(b.picture.get());
            b.picture = nullptr;
        }
    }
    TVixObject::PrepareResources(drawer);
}

void TVixSlide::ReleaseResources(TDeviceDrawer& drawer) {
    // The drawer keeps its caches by picture: they must go before the picture does.
    if (background.picture) drawer.ReleaseImage(background.picture.get());
    TVixObject::ReleaseResources(drawer);
}

std::vector<TPoint> TVixSlide::BackgroundTiles() const {
    std::vector<TPoint> tiles;
    const TSlideBackground& b = background;
    if (b.kind != TBackgroundKind::Picture || !b.picture || b.drawnSize.x <= 0) return tiles;
    int32_t dw = b.drawnSize.x, dh = b.drawnSize.y;
    // One tile centred on the slide, copies outwards until the slide is covered.
    int32_t x0 = width / 2 - dw / 2, y0 = height / 2 - dh / 2;
    // Steps back whole tiles to the first one that reaches the left edge. For example, width 800
    // and dw 300 give x0 250 and left −50, so tiles sit at −50, 250 and 550.
    int32_t left = x0 - ((x0 + dw - 1) / dw) * dw;
    int32_t top = y0 - ((y0 + dh - 1) / dh) * dh;
    // At most 4096 tiles are made.
    for (int32_t y = top; y < height && tiles.size() < 4096; y += dh)
        for (int32_t x = left; x < width && tiles.size() < 4096; x += dw) tiles.push_back({x, y});
    return tiles;
}

void TVixSlide::DrawSelf(TDeviceDrawer& drawer) {
    const TSlideBackground& b = background;
    const TObjectFrame& f = m_frame;
    auto at = [&](float px, float py) {
        return f.origin + f.x * (px + m_rectOrigin.x) + f.y * (py + m_rectOrigin.y);
    };
    if (b.kind == TBackgroundKind::Picture) {
        if (!b.picture || b.drawnSize.x <= 0) return;
        ImageDrawParams p = BackgroundDrawParams();
        // The axes are scaled from picture pixels to the drawn size.
        TVec3 ax = f.x * (float(b.drawnSize.x) / float(b.picture->Params().width));
        TVec3 ay = f.y * (float(b.drawnSize.y) / float(b.picture->Params().height));
        for (TPoint t : BackgroundTiles())
            drawer.DrawImage(b.picture.get(), at(float(t.x), float(t.y)), p, ay, ax, {0, 0});
        return;
    }
    BoxDrawParams p;
    p.width = width;
    p.height = height;
    p.opacity = Opacity();
    p.colour1 = b.colour1.Opaque();
    p.colour2 = b.colour2.Opaque();
    // Gradient styles 1 and 2: horizontal and vertical.
    p.fillKind = b.kind == TBackgroundKind::Gradient ? (b.gradientStyle == 1 ? 6 : 5) : 8;
    drawer.DrawBox(at(0, 0), {0, 0}, p, f.y, f.x);
}

// ---- factories -------------------------------------------------------------------------------

TObjectFactoryChain TObjectFactoryChain::With(TObjectFactoryLink link) const {
    TObjectFactoryChain chain;
    // The new link takes the old first link as its next, so the link added last is asked first and
    // can fall through to the older ones.
    chain.m_first = [link = std::move(link), next = m_first](const std::u16string& cls,
                                                             TVixObject* parent,
                                                             const std::u16string& id) {
        return link(cls, parent, id, next);
    };
    return chain;
}

TVixObject* TObjectFactoryChain::Create(const std::u16string& cls, TVixObject* parent,
                                        const std::u16string& identity) const {
    // An empty chain creates nothing.
    return m_first ? m_first(cls, parent, identity) : nullptr;
}

}  // namespace vix
