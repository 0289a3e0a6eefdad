/*
 * Loads key point values, origins and offsets from INI sections, and keeps a time-sorted list of
 * key points with up to three speed curves (pan, zoom, rotate), each created on first request.
 * Each curve holds one key time per point, as RoundedTime gives it. Every call that moves a point
 * in time re-sorts the list and re-synchronises the curves through TimesChanged, and
 * DeleteKeyPoint takes the point's time out of each curve before erasing it. SetTime then
 * evaluates every value at a time into Current(): per group either linearly between the
 * neighbouring points or along an eased curve interval, with optional perspective correction for
 * zoom and pan.
 */
#include "show/key_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/strings.h"
#include "project/ini_items.h"

namespace vix {

// ---- Reading ---------------------------------------------------------------------------------

TKeyValues ReadKeyValues(TIniIdentList& s) {
    // Degrees to radians: a stored "Angle" of 90 becomes about 1.5708.
    constexpr double kRad = std::numbers::pi / 180;
    TKeyValues v;
    // Reads one float key; a NaN or infinite value falls back to the key's default, so one bad
    // entry cannot poison the interpolation.
    auto f = [&](std::u16string_view key, double def) {
        double x = s.ReadFloat(key, def);
        return std::isfinite(x) ? float(x) : float(def);
    };
    v.opacity = f(u"Opacity", 100);
    v.angle = float(f(u"Angle", 0) * kRad);
    // Scales are kept at 0.001 or more, so a stored 0 or a negative scale still yields a usable,
    // nonzero size.
    v.scaleX = std::max(f(u"ScaleX", 100), TKeyPoint::kMinScale);
    v.scaleY = std::max(f(u"ScaleY", 100), TKeyPoint::kMinScale);
    // The two point keys are taken as read, without the finiteness check the float keys get.
    TIniPointF pos = s.ReadPointF(u"Position", {0, 0});
    v.posX = float(pos.x);
    v.posY = float(pos.y);
    v.depth = f(u"ZPos", 0);
    TIniPointF centre = s.ReadPointF(u"CenterPos", {0, 0});
    v.centreX = float(centre.x);
    v.centreY = float(centre.y);
    v.angleX = float(f(u"AngleX", 0) * kRad);
    v.angleY = float(f(u"AngleY", 0) * kRad);
    v.blur = f(u"Blur", 0);
    return v;
}

TKeyOrigin ReadKeyOrigin(TIniIdentList& s) {
    static constexpr std::array<std::u16string_view, 4> kNames = {u"SlideBegin", u"PrevEffectEnd",
                                                                  u"NextEffectBegin", u"SlideEnd"};
    // The case-insensitive choice index maps directly onto the enum values 0 to 3; an unknown name
    // gives 0, SlideBegin.
    return TKeyOrigin(s.ReadChoiceCI(u"Origin", kNames, 0));
}

double ReadKeyOffset(TIniIdentList& s) {
    // The offset in milliseconds from the origin time; NaN or infinity become 0.
    double t = s.ReadFloat(u"Time", 0);
    return std::isfinite(t) ? t : 0;
}

// ---- TKeyPoint -------------------------------------------------------------------------------

double TKeyPoint::Time() const { return m_list->OriginTime(m_origin) + m_offset; }

// Computed in long double, then rounded half to even (2.5 gives 2, 3.5 gives 4) and clamped into
// the int32 range; a non-finite time gives 0.
int32_t TKeyPoint::RoundedTime() const {
    long double t = Time();
    if (!std::isfinite(double(t))) return 0;
    return int32_t(std::clamp<int64_t>(RoundHalfEven(t), INT32_MIN, INT32_MAX));
}

// The value is always stored, but the changed flag is raised only for a difference of 0.0001 or
// more, so float noise from a round trip does not mark the point as edited.
void TKeyPoint::Assign(float& field, float v) {
    if (std::fabs(double(field) - double(v)) >= 0.0001) m_changed = true;
    field = v;
}

void TKeyPoint::SetScale(float x, float y) {
    Assign(m_values.scaleX, std::max(x, kMinScale));
    Assign(m_values.scaleY, std::max(y, kMinScale));
}

// Goes through the individual setters, so the scale minimum and the change tolerance apply to each
// field.
void TKeyPoint::SetValues(const TKeyValues& v) {
    SetOpacity(v.opacity);
    SetAngle(v.angle);
    SetScale(v.scaleX, v.scaleY);
    SetPosition(v.posX, v.posY);
    SetDepth(v.depth);
    SetCentre(v.centreX, v.centreY);
    SetAngleX(v.angleX);
    SetAngleY(v.angleY);
    SetBlur(v.blur);
}

void TKeyPoint::SetOrigin(TKeyOrigin origin) {
    // The origin is compared exactly; the list is then re-sorted because the point's absolute time
    // may have moved.
    AssignExact(m_origin, origin);
    m_list->TimesChanged();
}

void TKeyPoint::SetOffset(double offset) {
    // Same 0.0001 tolerance as the value fields; the re-sort runs even when the offset did not
    // change.
    if (std::fabs(m_offset - offset) >= 0.0001) m_changed = true;
    m_offset = offset;
    m_list->TimesChanged();
}

// ---- TKeyPointList ---------------------------------------------------------------------------

TKeyPointList::TKeyPointList() = default;
TKeyPointList::~TKeyPointList() = default;

TKeyPoint* TKeyPointList::AddKeyPoint(TKeyOrigin origin, double offset) {
    // The point starts with a copy of the list's current (last evaluated) values and the next
    // serial, which breaks ties between equal times.
    auto* kp = new TKeyPoint(this, m_current, m_nextSerial++);
    // The origin and offset are not yet assigned here, so this is the time of the default origin
    // with offset 0; TimesChanged below re-sorts by the real time and brings the curves' key times
    // in line.
    int32_t t = kp->RoundedTime();
    for (auto& s : m_speeds)
        if (s) s->AddKeyTime(t);
    // Placed after points of equal or smaller time, as the curves place their key times.
    auto at = std::upper_bound(m_points.begin(), m_points.end(), double(t),
                               [](double v, const auto& p) { return v < p->RoundedTime(); });
    // The list owns the point through its unique_ptr; the returned raw pointer stays valid until
    // the point is deleted.
    m_points.emplace(at, kp);
    kp->m_origin = origin;
    kp->m_offset = offset;
    kp->m_changed = true;
    TimesChanged();
    return kp;
}

// An index outside 0..Count()-1 is ignored.
void TKeyPointList::DeleteKeyPoint(int32_t index) {
    if (index < 0 || index >= Count()) return;
    // The time is taken out of each existing curve before the erase, while the point can still
    // report it; SyncSpeedCurves then rebuilds any curve that no longer matches.
    int32_t t = m_points[size_t(index)]->RoundedTime();
    for (auto& s : m_speeds)
        if (s) s->RemoveKeyTime(t);
    m_points.erase(m_points.begin() + index);
    SyncSpeedCurves();
}

bool TKeyPointList::AnyChanged() const {
    return std::any_of(m_points.begin(), m_points.end(), [](const auto& p) { return p->Changed(); });
}

void TKeyPointList::SetAllChanged(bool changed) {
    for (auto& p : m_points) p->SetChanged(changed);
}

// A curve is created on first request and built from the current rounded times, so it starts with
// one key time per point.
TSpeedStorage& TKeyPointList::Speed(Group g) {
    auto& s = m_speeds[int(g)];
    if (!s) {
        s = std::make_unique<TSpeedStorage>();
        std::vector<int32_t> times;
        for (auto& p : m_points) times.push_back(p->RoundedTime());
        s->Rebuild(times);
    }
    return *s;
}

void TKeyPointList::Sort() {
    // A stable sort by absolute time, with creation serial as the tie-break, so points sharing a
    // time keep a fixed order. Each comparison asks the owner for the origin times again.
    std::stable_sort(m_points.begin(), m_points.end(), [](const auto& a, const auto& b) {
        double ta = a->Time(), tb = b->Time();
        if (ta != tb) return ta < tb;
        return a->m_serial < b->m_serial;
    });
}

void TKeyPointList::TimesChanged() {
    Sort();
    SyncSpeedCurves();
}

// Curves whose key times already equal the points' rounded times are left untouched.
void TKeyPointList::SyncSpeedCurves() {
    std::vector<int32_t> times;
    times.reserve(m_points.size());
    for (auto& p : m_points) times.push_back(p->RoundedTime());
    for (auto& s : m_speeds) {
        if (!s || s->KeyTimes() == times) continue;
        // A curve whose key-time count no longer matches is rebuilt from the key points.
        if (!s->SetKeyTimes(times)) s->Rebuild(times);
    }
}

void TKeyPointList::LoadSpeedCurves(TIniIdentList& section) {
    // Only curves whose key is present in the section are created and loaded; the others stay
    // absent and are evaluated linearly.
    static constexpr std::pair<Group, std::u16string_view> kKeys[] = {
        {Group::Pan, u"PanSpeed"}, {Group::Zoom, u"ZoomSpeed"}, {Group::Rotate, u"RotateSpeed"}};
    std::vector<int32_t> times;
    for (auto& p : m_points) times.push_back(p->RoundedTime());
    for (auto [g, key] : kKeys) {
        if (!section.FindIdent(key)) continue;
        TSpeedStorage& s = Speed(g);
        s.LoadFromText(ToUtf8(section.ReadString(key, u"")));
        // A loaded curve must have exactly one key time per point. If the counts differ, or
        // SetKeyTimes refuses the times, the curve is rebuilt from the points and the loaded shape
        // is replaced.
        if (s.KeyTimes().size() != times.size()) s.Rebuild(times);
        else if (!s.SetKeyTimes(times)) s.Rebuild(times);
    }
}

// Walks the curve's intervals in order and returns false at the first interval that starts after
// t, so intervals are expected in ascending time. An interval whose end index is out of range of
// the curve or the point list also ends the search.
bool TKeyPointList::FindEased(Group g, double t, Eased& out) const {
    const TSpeedStorage* s = m_speeds[int(g)].get();
    if (!s) return false;
    const auto& times = s->KeyTimes();
    for (const auto& iv : s->Intervals()) {
        if (iv.to >= int32_t(times.size()) || iv.to >= Count()) return false;
        double from = times[size_t(iv.from)], to = times[size_t(iv.to)];
        if (from > t) return false;
        if (t > to) continue;
        // The first interval containing t decides: eased, or plain (linear).
        bool eased = RoundHalfEven(100 * iv.a) != 0 || RoundHalfEven(100 * (1 - iv.d)) != 0;
        if (!eased) return false;
        out = {&iv, from, to - from};
        return true;
    }
    return false;
}

// Remaps the linear fraction f by the ratio of the scales, f·k / (1 − f·(1 − k)) with k = earlier
// scaleX / later scaleX. Zooming from 50 to 100 gives k = 0.5, and f = 0.5 becomes 0.333, so the
// motion starts slower while the near end grows. The endpoints 0 and 1 map to themselves.
double TKeyPointList::PerspectiveFraction(double f, const TKeyValues& earlier,
                                          const TKeyValues& later) const {
    // Disabled correction, a zero later scale, or f at or outside the ends leave f as it is.
    if (!perspectiveCorrection || later.scaleX == 0 || f <= 0 || f >= 1) return f;
    double k = double(earlier.scaleX) / double(later.scaleX);
    return f * k / (1 - f * (1 - k));
}

void TKeyPointList::SetTime(double t) {
    m_time = t;
    // Whether t lies within the slide's own time span, both ends included.
    m_inside = OriginTime(TKeyOrigin::SlideBegin) <= t && t <= OriginTime(TKeyOrigin::SlideEnd);
    if (m_points.empty()) return;

    // n ends at the first point strictly later than t, so a point exactly at t counts as already
    // reached.
    size_t n = 0;
    while (n < m_points.size() && !(m_points[n]->Time() > t)) ++n;
    // Before the first point the first point's values hold, and at or after the last point the
    // last point's values hold, with no interpolation.
    if (n == 0 || n == m_points.size()) {
        m_current = m_points[n == 0 ? 0 : n - 1]->m_values;
        return;
    }
    const TKeyPoint& P = *m_points[n - 1];
    const TKeyPoint& N = *m_points[n];
    double tp = P.Time(), tn = N.Time();
    // Two points at the same time give fraction 0, so the earlier point's values win instead of
    // dividing by zero.
    double f = tn == tp ? 0 : (t - tp) / (tn - tp);
    const TKeyValues& a = P.m_values;
    const TKeyValues& b = N.m_values;
    auto lerp = [](float x, float y, double k) { return float(x + (double(y) - x) * k); };

    TKeyValues& c = m_current;
    // Opacity, blur and centre have no speed curve and are always linear.
    c.opacity = lerp(a.opacity, b.opacity, f);
    c.blur = lerp(a.blur, b.blur, f);
    c.centreX = lerp(a.centreX, b.centreX, f);
    c.centreY = lerp(a.centreY, b.centreY, f);

    Eased e;
    if (FindEased(Group::Rotate, t, e)) {
        // An eased interval may span several key points; it interpolates between the points at its
        // own ends, not between the neighbours P and N.
        const TKeyValues& s = Item(e.interval->from)->m_values;
        const TKeyValues& z = Item(e.interval->to)->m_values;
        // The smoother is shared by all groups, so it is set up again before each use.
        m_smoother.Setup(e.duration, e.interval->a, e.interval->d);
        double x = t - e.fromTime;
        c.angle = float(m_smoother.Value(s.angle, z.angle, x));
        c.angleX = float(m_smoother.Value(s.angleX, z.angleX, x));
        c.angleY = float(m_smoother.Value(s.angleY, z.angleY, x));
    } else {
        c.angle = lerp(a.angle, b.angle, f);
        c.angleX = lerp(a.angleX, b.angleX, f);
        c.angleY = lerp(a.angleY, b.angleY, f);
    }

    // Zoom and pan: eased over their interval at the corrected time, or linear with the
    // corrected fraction.
    for (Group g : {Group::Zoom, Group::Pan}) {
        if (FindEased(g, t, e)) {
            const TKeyValues& s = Item(e.interval->from)->m_values;
            const TKeyValues& z = Item(e.interval->to)->m_values;
            // The eased elapsed time is the perspective-corrected fraction of the interval scaled
            // back to milliseconds; at the interval's ends, or for a zero duration, the plain
            // elapsed time is used instead.
            double cfrac = e.duration > 0 ? (t - e.fromTime) / e.duration : 0;
            double x = PerspectiveFraction(cfrac, s, z) * e.duration;
            if (!(cfrac > 0 && cfrac < 1)) x = t - e.fromTime;
            m_smoother.Setup(e.duration, e.interval->a, e.interval->d);
            if (g == Group::Zoom) {
                c.scaleX = float(m_smoother.Value(s.scaleX, z.scaleX, x));
                c.scaleY = float(m_smoother.Value(s.scaleY, z.scaleY, x));
            } else {
                c.posX = float(m_smoother.Value(s.posX, z.posX, x));
                c.posY = float(m_smoother.Value(s.posY, z.posY, x));
                c.depth = float(m_smoother.Value(s.depth, z.depth, x));
            }
        } else {
            double fc = PerspectiveFraction(f, a, b);
            if (g == Group::Zoom) {
                c.scaleX = lerp(a.scaleX, b.scaleX, fc);
                c.scaleY = lerp(a.scaleY, b.scaleY, fc);
            } else {
                c.posX = lerp(a.posX, b.posX, fc);
                c.posY = lerp(a.posY, b.posY, fc);
                c.depth = lerp(a.depth, b.depth, fc);
            }
        }
    }
}

}  // namespace vix
