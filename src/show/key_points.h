// Key points: at given times a slide object has given opacity, rotation, scale, position, centre,
// depth and blur; in between the values are interpolated, linearly or along the eased speed
// curves of the pan, zoom and rotate groups, optionally with perspective correction.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/object.h"
#include "show/speed_curve.h"

namespace vix {

enum class TKeyOrigin : uint8_t { SlideBegin = 0, PrevEffectEnd = 1, NextEffectBegin = 2, SlideEnd = 3 };

// The animated values, in their stored order. Angles in radians, scales and opacity in percent.
struct TKeyValues {
    float opacity = 100;
    float angle = 0;
    float scaleX = 100;
    float scaleY = 100;
    float posX = 0;
    float posY = 0;
    float depth = 0;
    float centreX = 0;
    float centreY = 0;
    float angleX = 0;
    float angleY = 0;
    float blur = 0;
};

// The eased motion of one interval (see SmoothValue).
class TSmoother {
public:
    void Setup(double duration, long double a, long double d) {
        m_duration = duration, m_a = a, m_d = d;
    }
    double Value(double start, double end, double elapsed) const {
        return SmoothValue(m_duration, start, end, m_a, m_d, elapsed);
    }

private:
    double m_duration = 0;
    long double m_a = 0, m_d = 1;
};

class TKeyPointList;
class TIniIdentList;

// Reads the key point keys of a section ("Opacity", "Angle", "ScaleX", "ScaleY", "Position",
// "ZPos", "CenterPos", "AngleX", "AngleY", "Blur"): angles from degrees to radians, scales raised
// to at least 0.001; missing or unparsable keys take the table defaults.
TKeyValues ReadKeyValues(TIniIdentList& section);
// "Origin" ("SlideBegin", "PrevEffectEnd", "NextEffectBegin", "SlideEnd", any letter case) and
// "Time" (milliseconds).
TKeyOrigin ReadKeyOrigin(TIniIdentList& section);
double ReadKeyOffset(TIniIdentList& section);

class TKeyPoint : public TCommonObject {
public:
    static constexpr float kMinScale = 0.001f;

    const TKeyValues& Values() const { return m_values; }
    TKeyOrigin Origin() const { return m_origin; }
    double Offset() const { return m_offset; }
    // Origin time + offset.
    double Time() const;
    // Rounded half to even, as the speed curves hold it.
    int32_t RoundedTime() const;
    bool Changed() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }

    // Re-sort the owning list and re-synchronise its speed curves.
    void SetOrigin(TKeyOrigin origin);
    void SetOffset(double offset);

    void SetOpacity(float v) { Assign(m_values.opacity, v); }
    void SetAngle(float radians) { Assign(m_values.angle, radians); }
    void SetScale(float x, float y);
    void SetPosition(float x, float y) {
        Assign(m_values.posX, x);
        Assign(m_values.posY, y);
    }
    void SetDepth(float v) { Assign(m_values.depth, v); }
    void SetCentre(float x, float y) {
        Assign(m_values.centreX, x);
        Assign(m_values.centreY, y);
    }
    void SetAngleX(float radians) { Assign(m_values.angleX, radians); }
    void SetAngleY(float radians) { Assign(m_values.angleY, radians); }
    void SetBlur(float v) { Assign(m_values.blur, v); }
    // All values at once (each compared for the changed flag).
    void SetValues(const TKeyValues& v);

private:
    friend class TKeyPointList;
    TKeyPoint(TKeyPointList* list, const TKeyValues& values, uint64_t serial)
        : m_list(list), m_values(values), m_serial(serial) {}
    void Assign(float& field, float v);
    template <class T>
    void AssignExact(T& field, T v) {
        if (field != v) m_changed = true;
        field = v;
    }

    bool m_changed = false;
    TKeyPointList* m_list;
    double m_offset = 0;
    TKeyOrigin m_origin = TKeyOrigin::SlideBegin;
    TKeyValues m_values;
    uint64_t m_serial;  // creation order: the tie-break of equal times
};

class TKeyPointList : public TCommonObject {
public:
    enum class Group { Pan, Zoom, Rotate };

    TKeyPointList();
    ~TKeyPointList() override;

    // The absolute time of an origin, asked from the owning object.
    virtual double OriginTime(TKeyOrigin origin) = 0;
    // Evaluates every value at time t (milliseconds) into Current().
    virtual void SetTime(double t);

    // A key point with the list's current values, placed at origin + offset.
    TKeyPoint* AddKeyPoint(TKeyOrigin origin, double offset);
    void DeleteKeyPoint(int32_t index);
    int32_t Count() const { return int32_t(m_points.size()); }
    TKeyPoint* Item(int32_t index) const { return m_points[size_t(index)].get(); }
    bool AnyChanged() const;
    void SetAllChanged(bool changed);

    // Created on first request: one key time per key point and, with two or more, one
    // interval from the first to the last.
    TSpeedStorage& PanSpeed() { return Speed(Group::Pan); }
    TSpeedStorage& ZoomSpeed() { return Speed(Group::Zoom); }
    TSpeedStorage& RotateSpeed() { return Speed(Group::Rotate); }
    TSpeedStorage& Speed(Group g);
    TSpeedStorage* FindSpeed(Group g) const { return m_speeds[int(g)].get(); }

    // After the origin times changed (the owner moved): re-sort and re-synchronise.
    void TimesChanged();
    // Reads "PanSpeed", "ZoomSpeed" and "RotateSpeed" of an object section. A curve whose
    // key-time count differs from the key points is rebuilt from them.
    void LoadSpeedCurves(TIniIdentList& section);
    void SetCurrent(const TKeyValues& v) { m_current = v; }

    const TKeyValues& Current() const { return m_current; }
    bool InsideSlide() const { return m_inside; }
    double CurrentTime() const { return m_time; }
    bool perspectiveCorrection = false;

private:
    friend class TKeyPoint;
    struct Eased {
        const TInterval* interval;
        double fromTime;
        double duration;
    };
    void Sort();
    void SyncSpeedCurves();
    bool FindEased(Group g, double t, Eased& out) const;
    double PerspectiveFraction(double f, const TKeyValues& earlier, const TKeyValues& later) const;

    double m_time = 0;
    bool m_inside = false;
    std::vector<std::unique_ptr<TKeyPoint>> m_points;
    std::unique_ptr<TSpeedStorage> m_speeds[3];
    TKeyValues m_current;
    uint64_t m_nextSerial = 0;
    TSmoother m_smoother;
};

}  // namespace vix
