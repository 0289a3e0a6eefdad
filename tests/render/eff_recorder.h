// A tile controller that records what a filter sends to its tiles, and a CPU raster of those
// triangles, so transition geometry can be checked without a graphics device. Shared by the
// tests and the geometry benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/tile_effects.h"

namespace vix::test {

struct RecordedTriangle {
    enum Kind { Value, Solid, Textured };
    Kind kind = Value;
    TEffVertex v[3];
    float u[3] = {}, w[3] = {};  // texture positions (Textured); for Value the positions
    uint32_t argb = 0;
    int column = 0, row = 0;
    bool texturedBatch = true;
};

class RecordingController;

class RecordingTile : public TEffTile {
public:
    RecordingTile(TEffController& c, const TRect& r, int column, int row, bool keep)
        : TEffTile(c, r, column, row), m_keep(keep) {}
    void BeginTriangles(int, bool textured) override {
        if (m_open) ++faults;  // a batch begun twice
        m_open = true;
        m_textured = textured;
        ++batches;
    }
    void AddTriangles(const TEffVertex (&v)[3]) override {
        RecordedTriangle t;
        t.kind = RecordedTriangle::Value;
        for (int i = 0; i < 3; ++i) {
            t.v[i] = v[i];
            t.u[i] = v[i].x;
            t.w[i] = v[i].y;
        }
        Keep(t);
    }
    void AddTriangles2(const TEffVertex (&v)[3], uint32_t argb) override {
        RecordedTriangle t;
        t.kind = RecordedTriangle::Solid;
        t.argb = argb;
        for (int i = 0; i < 3; ++i) t.v[i] = v[i];
        Keep(t);
    }
    void AddTexturedTriangles(const TEffTexVertex (&v)[3]) override {
        RecordedTriangle t;
        t.kind = RecordedTriangle::Textured;
        for (int i = 0; i < 3; ++i) {
            t.v[i] = v[i].pos;
            t.u[i] = v[i].u;
            t.w[i] = v[i].v;
        }
        Keep(t);
    }
    void EndTriangles() override {
        if (!m_open) ++faults;  // ended without a batch
        m_open = false;
    }

    std::vector<RecordedTriangle> triangles;
    int64_t count = 0;
    int batches = 0;
    int faults = 0;

private:
    void Keep(RecordedTriangle& t) {
        if (!m_open) ++faults;  // a triangle outside a batch
        ++count;
        t.column = column;
        t.row = row;
        t.texturedBatch = m_textured;
        if (m_keep) triangles.push_back(t);
    }
    bool m_keep;
    bool m_open = false;
    bool m_textured = true;
};

class RecordingController : public TEffController {
public:
    // keep: store the triangles (the benchmark only counts them).
    RecordingController(const TRect& area, std::vector<float> columns, std::vector<float> rows,
                        bool keep = true)
        : m_area(area), m_keep(keep) {
        SetGrid(std::move(columns), std::move(rows));
    }
    // One tile over the area.
    explicit RecordingController(const TRect& area, bool keep = true)
        : RecordingController(area, {float(area.left), float(area.right)},
                              {float(area.top), float(area.bottom)}, keep) {}

    TRect GetArea() override { return m_area; }

    std::vector<RecordingTile*> tiles;

    std::vector<RecordedTriangle> All() const {
        std::vector<RecordedTriangle> all;
        for (RecordingTile* t : tiles) all.insert(all.end(), t->triangles.begin(), t->triangles.end());
        return all;
    }
    int64_t Count() const {
        int64_t n = 0;
        for (RecordingTile* t : tiles) n += t->count;
        return n;
    }
    int Faults() const {
        int n = 0;
        for (RecordingTile* t : tiles) n += t->faults;
        return n;
    }
    void Clear() {
        for (RecordingTile* t : tiles) {
            t->triangles.clear();
            t->count = 0;
        }
    }

protected:
    OwnPtr<TEffTile> CreateTile(const TRect& rect, int column, int row) override {
        auto tile = MakeOwn<RecordingTile>(*this, rect, column, row, m_keep);
        tiles.push_back(tile.get());
        return tile;
    }

private:
    TRect m_area;
    bool m_keep;
};

// Coverage of the triangles at each pixel centre of the area, 0..1, composed with "over"
// (value triangles: value ÷ 255; textured triangles count as full coverage when
// texturedFull, else their value ÷ 255; solid ones are left out).
class CoverageImage {
public:
    CoverageImage(int width, int height) : width(width), height(height), data(size_t(width) * height, 0.0f) {}
    float At(int x, int y) const { return data[size_t(y) * width + x]; }

    void Add(const RecordedTriangle& t, bool texturedFull = true) {
        if (t.kind == RecordedTriangle::Solid) return;
        const TEffVertex& a = t.v[0];
        const TEffVertex& b = t.v[1];
        const TEffVertex& c = t.v[2];
        const float area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        if (area == 0 || !std::isfinite(area)) return;
        const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(width - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(height - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                // Slightly off the centre, so a pixel on a shared edge falls in exactly one.
                const float px = x + 0.5f + 1.1e-3f, py = y + 0.5f + 0.7e-3f;
                const float wa = ((b.x - px) * (c.y - py) - (c.x - px) * (b.y - py)) / area;
                const float wb = ((c.x - px) * (a.y - py) - (a.x - px) * (c.y - py)) / area;
                const float wc = 1 - wa - wb;
                if (wa < 0 || wb < 0 || wc < 0) continue;
                float alpha = (wa * a.value + wb * b.value + wc * c.value) / 255;
                if (t.kind == RecordedTriangle::Textured && texturedFull) alpha = 1;
                alpha = std::clamp(alpha, 0.0f, 1.0f);
                float& d = data[size_t(y) * width + x];
                d = alpha + d * (1 - alpha);
            }
        }
    }
    void AddAll(const std::vector<RecordedTriangle>& all, bool texturedFull = true) {
        for (const RecordedTriangle& t : all) Add(t, texturedFull);
    }

    int width, height;
    std::vector<float> data;
};

}  // namespace vix::test
