/*
 * Paints the demo pictures from formulas, pixel by pixel, into an RGB canvas, overlays
 * block-letter captions, and saves a canvas as JPEG, as 24-bit BMP, or as a BMP deflated by zlib
 * behind a "KYGF" header. Byte, Blend and Palette are shared by every painter and let formulas
 * overshoot freely. The canvas holds three bytes per pixel in rows laid end to end, as the JPEG
 * writer's row indexing relies on. Every format reaches disk through WriteBytes, which throws when
 * a file cannot be written.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace demo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds to nearest, halves away from zero, then clamps: 127.5 gives 128, -3 gives 0, 300 gives
// 255.
uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// Blends towards a colour with weight a (0..1).
void Blend(TCanvas& c, int x, int y, double a, uint8_t r, uint8_t g, uint8_t b) {
    // Points off the canvas are skipped, so a caption or its outline may run past an edge.
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return;
    uint8_t* p = c.At(x, y);
    // a = 0 keeps the pixel and a = 1 replaces it; a channel at 200 blended towards 0 with 0.7
    // becomes 60.
    p[0] = Byte(p[0] + (r - p[0]) * a);
    p[1] = Byte(p[1] + (g - p[1]) * a);
    p[2] = Byte(p[2] + (b - p[2]) * a);
}

// A smooth palette over t in [0, 1): three phase-shifted cosines.
void Palette(double t, double pr, double pg, double pb, uint8_t* out) {
    // Phases are in whole turns and the cosine repeats each turn, so only the fraction of t
    // matters; t = 0 gives 255 with phase 0 and 0 with phase 0.5.
    out[0] = Byte(127.5 + 127.5 * std::cos(2 * kPi * (t + pr)));
    out[1] = Byte(127.5 + 127.5 * std::cos(2 * kPi * (t + pg)));
    out[2] = Byte(127.5 + 127.5 * std::cos(2 * kPi * (t + pb)));
}

// Five columns by seven rows, one byte per row.
struct TGlyph {
    char c;
    uint8_t rows[7];
};

// Each row: five bits, the leftmost pixel in bit 4.
constexpr TGlyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
};

// Linear search; a character not in the table, such as lower case or space, gives nullptr.
const uint8_t* GlyphRows(char c) {
    for (const TGlyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return nullptr;
}

bool GlyphBit(const uint8_t* rows, int col, int row) {
    // A missing glyph or a cell outside 5 by 7 reads as unset, so callers need no checks of their
    // own.
    if (!rows || col < 0 || col > 4 || row < 0 || row > 6) return false;
    // Column 0 reads bit 4 and column 4 reads bit 0.
    return (rows[row] >> (4 - col)) & 1;
}

}  // namespace

// Every character advances six cells, five of glyph and one of gap, whether it has a glyph or not,
// so the width includes the trailing gap: "VIX" at scale 30 gives 540.
int CaptionWidth(const std::string& text, int scale) { return int(text.size()) * 6 * scale; }

void DrawCaption(TCanvas& c, int x0, int y0, int scale, const std::string& text, uint8_t r,
                 uint8_t g, uint8_t b) {
    // Scale 14 gives a 4-pixel outline; scales below 3 still get 1.
    const int outline = std::max(1, scale / 3);
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* rows = GlyphRows(text[i]);
        // An unknown character draws nothing but keeps its place, since gx comes from i, so a
        // space leaves a gap.
        if (!rows) continue;
        const int gx = x0 + int(i) * 6 * scale;
        // The outline first: every glyph pixel widened by the outline, darkened.
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!GlyphBit(rows, col, row)) continue;
                // Each set cell darkens a square widened by the outline on every side; where
                // squares of neighbouring cells overlap the blend runs again, so a pixel at 200
                // goes to 60, then 18.
                for (int y = -outline; y < scale + outline; ++y)
                    for (int x = -outline; x < scale + outline; ++x)
                        Blend(c, gx + col * scale + x, y0 + row * scale + y, 0.7, 0, 0, 0);
            }
        // The fill runs after this glyph's own outline, so the outline only shows around it; each
        // set cell becomes a solid scale-by-scale block.
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col) {
                if (!GlyphBit(rows, col, row)) continue;
                for (int y = 0; y < scale; ++y)
                    for (int x = 0; x < scale; ++x) c.Put(gx + col * scale + x, y0 + row * scale + y, r, g, b);
            }
    }
}

void PaintSunset(TCanvas& c) {
    // On a 2400 by 1600 canvas the sun is centred at (1488, 928) with radius 256.
    const double sunX = c.width * 0.62, sunY = c.height * 0.58, sunR = c.height * 0.16;
    for (int y = 0; y < c.height; ++y) {
        const double v = double(y) / c.height;
        for (int x = 0; x < c.width; ++x) {
            uint8_t* p = c.At(x, y);
            // The sky runs from (40, 20, 90) at the top to (255, 130, 30) at the bottom; the glow
            // adds up to 120 red at the sun's centre and falls by 1/e every 1.6 radii, Byte
            // clamping the overflow.
            double r = 40 + 215 * v, g = 20 + 110 * v * v, b = 90 - 60 * v;
            const double d = std::hypot(x - sunX, y - sunY);
            const double glow = std::exp(-d / (sunR * 1.6));
            r += 120 * glow, g += 90 * glow, b += 30 * glow;
            // Inside the disc the colour is fixed, overriding sky and glow.
            if (d < sunR) r = 255, g = 236, b = 170;
            // Hills: a sum of waves below which the ground is dark.
            const double hill = c.height * (0.72 + 0.05 * std::sin(x * 0.0021) + 0.03 * std::sin(x * 0.0063 + 1));
            if (y > hill) {
                // The ground hides the sun: its own colour, lit a little from the horizon.
                const double k = 0.8 + 0.2 * std::sin(x * 0.05) * std::sin(y * 0.05);
                // lit is 1 at the horizon and falls by 1/e every 5% of the height downwards; k
                // adds a faint checker of up to 20%.
                const double lit = std::exp(-(y - hill) / (c.height * 0.05));
                r = (40 + 60 * lit) * k, g = (18 + 25 * lit) * k, b = (45 + 20 * lit) * k;
            }
            p[0] = Byte(r), p[1] = Byte(g), p[2] = Byte(b);
        }
    }
}

void PaintPlasma(TCanvas& c) {
    // Scaled by height, so u and v reach 6 at the bottom row whatever the size, and the pattern
    // keeps its proportions.
    const double s = 2.0 / c.height;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double u = x * s * 3, v = y * s * 3;
            const double t = std::sin(u) + std::sin(v * 1.3 + 0.5) + std::sin((u + v) * 0.7) +
                             std::sin(std::hypot(u - 4, v - 3) * 1.7);
            // The four sines sum to between -4 and 4, so t/8 + 0.5 stays within [0, 1].
            Palette(t / 8 + 0.5, 0.0, 0.33, 0.67, c.At(x, y));
        }
}

namespace {
// Escape-time iteration with a smooth count; -1 inside the set.
double Escape(double zr, double zi, double cr, double ci, int limit) {
    // Bails out once |z|² passes 64; the smooth count subtracts log2(log2|z|): with |z|² = 256 at
    // n = 3, log2 256 / 2 = 4, log2 4 = 2, giving 3 + 1 - 2 = 2.
    for (int n = 0; n < limit; ++n) {
        const double rr = zr * zr, ii = zi * zi;
        if (rr + ii > 64) return n + 1 - std::log2(std::log2(rr + ii) / 2);
        zi = 2 * zr * zi + ci;
        zr = rr - ii + cr;
    }
    return -1;
}
}  // namespace

void PaintMandelbrot(TCanvas& c) {
    const double scale = 2.6 / c.height, cx = -0.65, cy = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double re = cx + (x - c.width / 2.0) * scale, im = cy + (y - c.height / 2.0) * scale;
            // z starts at 0 and the pixel is c; the view is 2.6 units tall, centred on (-0.65, 0),
            // with at most 60 iterations.
            const double n = Escape(0, 0, re, im, 60);
            uint8_t* p = c.At(x, y);
            if (n < 0) {
                p[0] = 8, p[1] = 6, p[2] = 24;
            } else {
                // The square root spreads the many low counts over more of the palette: n = 15
                // maps to 0.5.
                Palette(std::sqrt(n / 60), 0.5, 0.6, 0.75, p);
            }
        }
}

void PaintJulia(TCanvas& c) {
    const double scale = 3.0 / c.height;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double re = (x - c.width / 2.0) * scale, im = (y - c.height / 2.0) * scale;
            // Here the pixel is the starting z and c is fixed; the view is 3 units tall around the
            // origin.
            const double n = Escape(re, im, -0.8, 0.156, 60);
            uint8_t* p = c.At(x, y);
            if (n < 0) {
                p[0] = 250, p[1] = 240, p[2] = 200;
            } else {
                // n/30 can exceed 1; Palette uses only the fraction, so the colours cycle.
                Palette(n / 30, 0.0, 0.15, 0.2, p);
            }
        }
}

void PaintTiles(TCanvas& c) {
    // Truchet tiles: quarter arcs in each cell, turned by a hash of the cell.
    const int cell = c.height / 12;
    const double w = cell * 0.09;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const int cx = x / cell, cy = y / cell;
            // The hash only picks each cell's orientation, and the same cell always gets the same
            // choice, so the picture comes out identical every run.
            const uint32_t h = uint32_t(cx) * 73856093u ^ uint32_t(cy) * 19349663u;
            const bool flip = (h >> 7) & 1;
            double u = double(x % cell) / cell, v = double(y % cell) / cell;
            // Mirroring u swaps which pair of opposite corners the two quarter arcs are centred
            // on.
            if (flip) u = 1 - u;
            // d1 is the distance, in cell units, to the quarter circle of radius 0.5 round corner
            // (0, 0), d2 to the one round (1, 1).
            const double d1 = std::fabs(std::hypot(u, v) - 0.5), d2 = std::fabs(std::hypot(1 - u, 1 - v) - 0.5);
            const double d = std::min(d1, d2) * cell;
            // edge is 0 within w pixels of an arc and rises to 1 over the next 1.5 pixels,
            // softening the line's border.
            const double edge = std::clamp(d - w, 0.0, 1.5) / 1.5;
            uint8_t* p = c.At(x, y);
            // The background shade varies from cell to cell; the arcs keep one colour.
            const double shade = 0.5 + 0.5 * std::sin(cx * 0.7 + cy * 0.4);
            p[0] = Byte(240 * (1 - edge) + (30 + 40 * shade) * edge);
            p[1] = Byte(180 * (1 - edge) + (60 + 50 * shade) * edge);
            p[2] = Byte(60 * (1 - edge) + (110 + 60 * shade) * edge);
        }
}

void PaintChart(TCanvas& c) {
    // A sharpness chart: a star of 72 spokes, line pairs of falling width and a grey ramp.
    std::fill(c.pixels.begin(), c.pixels.end(), uint8_t(235));
    const double sx = c.width * 0.3, sy = c.height * 0.45, sr = c.height * 0.38;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double dx = x - sx, dy = y - sy, d = std::hypot(dx, dy);
            uint8_t* p = c.At(x, y);
            if (d < sr) {
                const double a = std::atan2(dy, dx);
                // sin(36a) changes sign 72 times per turn, giving 36 dark and 36 light wedges that
                // narrow towards the centre.
                const uint8_t v = std::sin(a * 36) > 0 ? 20 : 235;
                p[0] = p[1] = p[2] = v;
            }
        }
    const int left = int(c.width * 0.62), top = int(c.height * 0.1);
    for (int band = 0; band < 6; ++band) {
        const int lw = std::max(1, 12 >> band);  // 12, 6, 3, 1, 1, 1 pixels
        // For 1600 rows the bands start every 177 rows and are 133 rows tall, so they never touch;
        // across, they run from 62% to about 95% of the width.
        const int y0 = top + band * c.height / 9;
        for (int y = y0; y < y0 + c.height / 12; ++y)
            for (int x = left; x < left + c.width / 3; ++x) {
                // Stripes alternate every lw pixels, dark first at the band's left edge.
                const uint8_t v = ((x - left) / lw) % 2 ? 235 : 20;
                uint8_t* p = c.At(x, y);
                p[0] = p[1] = p[2] = v;
            }
    }
    const int rampTop = int(c.height * 0.88);
    for (int y = rampTop; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            uint8_t* p = c.At(x, y);
            // Integer division: the ramp is 0 at x = 0, 255 at the last column, and 127 at x =
            // 1200 of 2400.
            p[0] = p[1] = p[2] = uint8_t(x * 255 / (c.width - 1));
        }
}

void PaintRings(TCanvas& c) {
    const double s = 1.0 / c.height;
    // The two ring centres are in height units: 0.35 and 0.7 of the width across, 0.4 and 0.6 of
    // the height down.
    const double ax = 0.35 * c.width * s, ay = 0.4, bx = 0.7 * c.width * s, by = 0.6;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double u = x * s, v = y * s;
            // Each centre gives concentric sine rings at its own frequency; their sum t, within
            // [-2, 2], forms the interference pattern.
            const double t = std::sin(std::hypot(u - ax, v - ay) * 90) + std::sin(std::hypot(u - bx, v - by) * 70);
            uint8_t* p = c.At(x, y);
            p[0] = Byte(40 + 50 * t + 80 * u);
            p[1] = Byte(120 + 60 * t);
            p[2] = Byte(170 + 40 * t - 40 * v);
        }
}

void PaintWaves(TCanvas& c) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            double t = 0;
            // Five harmonics of amplitude 1/k, each phase bent by a sine of y, so t stays within
            // about ±2.28.
            for (int k = 1; k <= 5; ++k)
                t += std::sin(x * 0.003 * k + std::sin(y * 0.002 * k + k) * 2.0) / k;
            const double v = double(y) / c.height;
            uint8_t* p = c.At(x, y);
            p[0] = Byte(10 + 30 * t + 20 * v);
            p[1] = Byte(90 + 70 * t + 60 * v);
            p[2] = Byte(150 + 80 * t);
        }
}

void PaintAurora(TCanvas& c) {
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double u = double(x) / c.height, v = double(y) / c.height;
            // The curtain's centre line, in height units, wavers around 0.35.
            const double curtain = 0.35 + 0.08 * std::sin(u * 5) + 0.04 * std::sin(u * 13 + 2);
            // A Gaussian across the curtain: 1/9 of the height away from the centre line k has
            // fallen to 1/e of its peak; the last factor adds vertical streaks.
            const double k = std::exp(-std::pow((v - curtain) * 9, 2)) * (0.6 + 0.4 * std::sin(u * 40));
            uint8_t* p = c.At(x, y);
            p[0] = Byte(8 + 60 * k * v * 2);
            p[1] = Byte(12 + 220 * k);
            p[2] = Byte(35 + 120 * k + 30 * (1 - v));
            const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
            // Stars appear only in the upper 70% and only where the hash is a multiple of 9973,
            // the same pixels every run, drawn over the aurora.
            if (v < 0.7 && (h % 9973) == 0) p[0] = p[1] = p[2] = 255;  // stars
        }
}

void PaintNight(TCanvas& c) {
    // A city of rectangles under a dark gradient, lit windows on a grid.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            uint8_t* p = c.At(x, y);
            const double v = double(y) / c.height;
            p[0] = Byte(20 + 40 * v), p[1] = Byte(15 + 25 * v), p[2] = Byte(60 + 40 * v);
        }
    // 24 buildings of width/24 pixels, 100 for 2400, each leaving a 4-pixel gap on its right.
    const int bw = c.width / 24;
    for (int i = 0; i < 24; ++i) {
        const uint32_t h = uint32_t(i + 1) * 2246822519u;
        // Each top falls between 35% and 75% of the height, chosen from the building's index
        // alone.
        const int top = int(c.height * (0.35 + 0.4 * double(h % 1000) / 1000));
        for (int y = top; y < c.height; ++y)
            for (int x = i * bw; x < (i + 1) * bw - 4; ++x) {
                uint8_t* p = c.At(x, y);
                // Windows sit on a 24 by 36 pixel grid measured from the building's left edge and
                // top; a window fills the inner columns 7 to 17 and rows 9 to 25.
                const int wx = (x - i * bw) % 24, wy = (y - top) % 36;
                // Residues 0 and 1 of 5 light up, about two windows in five.
                const uint32_t lit = (uint32_t(x / 24) * 97u + uint32_t(y / 36) * 31u + h) % 5;
                if (wx > 6 && wx < 18 && wy > 8 && wy < 26 && lit < 2) {
                    p[0] = 250, p[1] = 210, p[2] = 120;
                } else {
                    p[0] = 25, p[1] = 22, p[2] = 35;
                }
            }
    }
}

void PaintDisc(TCanvas& c) {
    const double cx = c.width / 2.0, cy = c.height / 2.0, r = std::min(c.width, c.height) * 0.45;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // The value ramps over 6 pixels centred on radius r, measured to pixel centres: 128 at
            // d = r, 255 from 3 pixels inside, 0 from 3 outside; r is 230.4 for 512 pixels.
            const uint8_t v = Byte(255 * std::clamp((r - d) / 6 + 0.5, 0.0, 1.0));
            uint8_t* p = c.At(x, y);
            p[0] = p[1] = p[2] = v;
        }
}

void PaintEmblem(TCanvas& c) {
    const double cx = c.width / 2.0, cy = c.height / 2.0, r = std::min(c.width, c.height) * 0.46;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d = std::hypot(dx, dy);
            uint8_t* p = c.At(x, y);
            if (d > r) {
                p[0] = 16, p[1] = 18, p[2] = 30;
                continue;
            }
            const double a = std::atan2(dy, dx);
            // The hue turns once around the circle and shifts by a further 0.3 of a turn out to
            // the rim; beyond 0.92 r a light grey ring is drawn, from 338.56 to 368 for 800
            // pixels.
            Palette(a / (2 * kPi) + d / r * 0.3, 0.0, 0.33, 0.67, p);
            if (d > r * 0.92) p[0] = p[1] = p[2] = 245;
        }
}

// Truncates any existing file; a failure to open, write or close leaves the stream failed, so the
// single check after close covers all three.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    f.close();
    if (!f) throw std::runtime_error("cannot write " + path);
}

void WriteJpeg(const TCanvas& c, const std::string& path, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // libjpeg allocates mem and sets size; both are read after jpeg_finish_compress.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = JDIMENSION(c.width);
    info.image_height = JDIMENSION(c.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space has to be set before it.
    jpeg_set_defaults(&info);
    // TRUE forces baseline quantisation tables; optimize_coding makes libjpeg compute Huffman
    // tables for this image, at the cost of an extra pass.
    jpeg_set_quality(&info, quality, TRUE);
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows go in one at a time straight from the canvas, three bytes per pixel; libjpeg takes
        // a non-const row pointer.
        JSAMPROW row = const_cast<uint8_t*>(&c.pixels[size_t(info.next_scanline) * size_t(c.width) * 3]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(mem), size);
    // The buffer outlives jpeg_destroy_compress and is released with free only after its bytes are
    // copied.
    jpeg_destroy_compress(&info);
    std::free(mem);
    WriteBytes(path, bytes);
}

namespace {
// Little-endian: Put32 of 0x12345678 appends 78 56 34 12.
void Put16(std::string& s, uint32_t v) {
    s += char(v & 255), s += char((v >> 8) & 255);
}
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF), Put16(s, v >> 16);
}
}  // namespace

std::string BmpBytes(const TCanvas& c) {
    // Rows are padded to a multiple of four bytes: a 510-pixel row of 1530 bytes becomes 1532; 512
    // pixels need no padding.
    const uint32_t stride = (uint32_t(c.width) * 3 + 3) / 4 * 4;
    const uint32_t data = stride * uint32_t(c.height);
    std::string s;
    s += "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, so pixel data begins right after
    // them.
    Put32(s, 54 + data), Put32(s, 0), Put32(s, 54);
    Put32(s, 40), Put32(s, uint32_t(c.width)), Put32(s, uint32_t(c.height));
    // One plane, 24 bits per pixel, no compression, then the pixel-data size.
    Put16(s, 1), Put16(s, 24), Put32(s, 0), Put32(s, data);
    // Horizontal and vertical resolution in pixels per metre, then zero palette colours.
    Put32(s, 2835), Put32(s, 2835), Put32(s, 0), Put32(s, 0);
    // A positive height means bottom-up rows, so the last canvas row is written first, each pixel
    // as blue, green, red.
    for (int y = c.height - 1; y >= 0; --y) {
        const size_t start = s.size();
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* p = const_cast<TCanvas&>(c).At(x, y);
            s += char(p[2]), s += char(p[1]), s += char(p[0]);
        }
        // Pads the row with zeros up to the stride.
        s.append(start + stride - s.size(), '\0');
    }
    return s;
}

void WriteBmp(const TCanvas& c, const std::string& path) { WriteBytes(path, BmpBytes(c)); }

void WriteKygf(const TCanvas& c, const std::string& path, const std::string& sourceName) {
    const std::string bmp = BmpBytes(c);
    // compressBound gives the worst-case size; compress2 overwrites packedSize with the real
    // length, which the resize then keeps.
    uLongf packedSize = compressBound(uLong(bmp.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(bmp.data()), uLong(bmp.size()), 9) != Z_OK)
        throw std::runtime_error("cannot deflate " + path);
    packed.resize(packedSize);
    // Written in this order; OriginalSize records the BMP's byte length before deflating.
    const std::pair<std::string, std::string> fields[] = {
        {"File", sourceName},
        {"Width", std::to_string(c.width)},
        {"Height", std::to_string(c.height)},
        {"OriginalSize", std::to_string(bmp.size())},
    };
    // Layout: "KYGF", a 16-bit field count, each key and value as a 16-bit length and its bytes,
    // then the zlib stream running to the end of the file with no length of its own.
    std::string s = "KYGF";
    Put16(s, uint32_t(std::size(fields)));
    for (const auto& [k, v] : fields) {
        Put16(s, uint32_t(k.size())), s += k;
        Put16(s, uint32_t(v.size())), s += v;
    }
    WriteBytes(path, s + packed);
}

}  // namespace demo
